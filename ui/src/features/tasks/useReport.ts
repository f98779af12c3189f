import { useCallback, useEffect, useState } from "react";
import { engClient, errorText } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import { decodeReport, type Report } from "./report";

export type ReportLoad =
  | { status: "loading" }
  | { status: "ready"; report: Report | null }
  | { status: "failed"; error: string };

// Loaded on opening and whenever the receipt's processing moves, so a report released
// while the page is open appears by itself.
export function useReport(attemptId: string, processing: string | null) {
  const [load, setLoad] = useState<ReportLoad>({ status: "loading" });
  const alive = useAlive();
  const fetchReport = useCallback(() => {
    engClient.getReport(attemptId).then(
      (answer) => alive.current && setLoad({ status: "ready", report: decodeReport(answer) }),
      (failure: unknown) => alive.current && setLoad({ status: "failed", error: errorText(failure) }),
    );
  }, [attemptId, alive]);
  useEffect(() => {
    fetchReport();
  }, [fetchReport, processing]);
  return { load, reload: fetchReport };
}
