import { useCallback, useEffect, useRef, useState } from "react";
import { authoredClient, engClient } from "../../bridge";
import { isRecord } from "../../shared/decode";
import { useAlive } from "../../shared/useAlive";
import { draftBodies, normaliseAuthored, normaliseStandard, type AttemptReport } from "./attempt";
import type { LoadError } from "./report";
import { loadError } from "./useProjectReport";

export type AttemptLoad =
  | { status: "loading" }
  | { status: "ready"; report: AttemptReport }
  | { status: "error"; error: LoadError };

const value = <T,>(r: PromiseSettledResult<T>) => (r.status === "fulfilled" ? r.value : null);

// Reads a submitted task of either kind: the authored commands first; when they do not
// describe an authored task, the standard ones. Only a failed standard attempt fails.
export async function readAttemptReport(attemptId: string): Promise<AttemptReport> {
  const [view, report, frozen] = await Promise.allSettled([
    authoredClient.view(attemptId),
    authoredClient.report(attemptId),
    authoredClient.frozen(attemptId),
  ]);
  if (view.status === "fulfilled" && isRecord(view.value) && view.value.kind === "authored") {
    return normaliseAuthored(view.value, value(report), value(frozen));
  }
  const [detail, standard, drafts] = await Promise.allSettled([
    engClient.openAttempt(attemptId),
    engClient.getReport(attemptId),
    engClient.localDrafts(attemptId),
  ]);
  if (detail.status === "rejected") throw detail.reason;
  return normaliseStandard(detail.value, value(standard), draftBodies(value(drafts)));
}

export function useAttemptReport(attemptId: string) {
  const [load, setLoad] = useState<AttemptLoad>({ status: "loading" });
  const alive = useAlive();
  const latest = useRef(0);

  const fetch = useCallback(
    () => {
      const call = ++latest.current;
      const current = () => alive.current && call === latest.current;
      readAttemptReport(attemptId).then(
        (report) => current() && setLoad({ status: "ready", report }),
        (e: unknown) => current() && setLoad({ status: "error", error: loadError(e) }),
      );
    },
    [attemptId, alive],
  );

  // The first load starts in the loading state; another attempt mounts the view anew.
  useEffect(fetch, [fetch]);

  const reload = () => {
    setLoad({ status: "loading" });
    fetch();
  };
  return { load, reload };
}
