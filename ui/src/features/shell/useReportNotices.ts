import { useMemo, useState } from "react";
import {
  markReportToastsNoticed,
  noticedReportToasts,
  openedReports,
  readyToReview,
  type ReadyReport,
} from "../../shared/reports";
import { localStore } from "../../shared/storage";

// The reports ready to review (the badge) and those the toast has not announced yet.
export function useReportNotices(server: unknown[] | null, openReportId: string | null) {
  const [noticed, setNoticed] = useState(() => noticedReportToasts(localStore()));
  // The 14-day window is counted from when the shell was shown.
  const [now] = useState(() => Date.now());
  const ready: ReadyReport[] = useMemo(() => {
    if (!server) return [];
    const opened = openedReports(localStore());
    if (openReportId) opened.add(openReportId);
    return readyToReview(server, opened, now);
  }, [server, openReportId, now]);
  const toast = ready.filter((r) => !noticed.has(r.reportId));

  const announce = () => {
    const ids = toast.map((r) => r.reportId);
    markReportToastsNoticed(localStore(), ids);
    setNoticed((set) => new Set([...set, ...ids]));
  };

  return { ready, toast, announce };
}
