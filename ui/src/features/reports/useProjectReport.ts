import { useCallback, useEffect, useRef, useState } from "react";
import { errorCode, errorText, reportClient } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import { decodeReport, type LoadError, type ProjectReport } from "./report";

export type ReportLoad =
  | { status: "loading" }
  | { status: "ready"; report: ProjectReport }
  | { status: "error"; error: LoadError };

const NOT_FOUND: LoadError = { message: "", notFound: true };

export function loadError(e: unknown): LoadError {
  return { message: errorText(e), notFound: errorCode(e) === "not_found" };
}

// One version of a Builder Report, read from Quorin each time it is shown (the view
// mounts anew for another version). Only the answer of the latest request counts.
export function useProjectReport(versionId: string) {
  const [load, setLoad] = useState<ReportLoad>({ status: "loading" });
  const alive = useAlive();
  const latest = useRef(0);

  const fetch = useCallback(
    (quiet: boolean) => {
      const call = ++latest.current;
      const current = () => alive.current && call === latest.current;
      return reportClient.project(versionId).then(
        (value) => {
          if (!current()) return;
          setLoad(value === null ? { status: "error", error: NOT_FOUND } : { status: "ready", report: decodeReport(value) });
        },
        (e: unknown) => {
          // A quiet refresh that fails keeps the record on screen.
          if (!current()) return;
          setLoad((l) => (quiet && l.status === "ready" ? l : { status: "error", error: loadError(e) }));
        },
      );
    },
    [versionId, alive],
  );

  // The first load starts in the loading state.
  useEffect(() => {
    void fetch(true);
  }, [fetch]);

  const reload = () => {
    setLoad({ status: "loading" });
    void fetch(false);
  };
  return { load, reload, refresh: () => fetch(true) };
}
