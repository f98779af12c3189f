import { useCallback, useRef, useState } from "react";
import { errorText } from "../../bridge";
import type { WorkspaceOperations } from "./operations";
import { runCounts, type RunCounts } from "./runs";
import { decodeRun, type PublicRun, type PublicRuns } from "./view";

export type PublicTests = RunCounts & {
  latest: PublicRun | null;
  limit: number;
  busy: boolean;
  error: string | null;
  run(): Promise<PublicRun | null>;
};

// The public test runs of one page: the latest workspace run it saw, the runs it
// counted before the view caught up, and one run at a time.
export function usePublicTests(
  ops: WorkspaceOperations,
  attemptId: string,
  runs: PublicRuns,
  serverNow: number,
  reloadView: () => void,
): PublicTests {
  const [latest, setLatest] = useState<PublicRun | null>(() =>
    runs.latest?.purpose === "workspace" ? runs.latest : null,
  );
  const [count, setCount] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const counts = runCounts(runs, { count, latest }, serverNow);
  const used = counts.used;

  const run = useCallback(async () => {
    if (running.current) return null;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      const answer = decodeRun(await ops.runTests(attemptId));
      if (!answer) throw new Error("The test runner gave no run.");
      setLatest(answer);
      setCount(used + 1);
      reloadView();
      return answer;
    } catch (e) {
      setError(errorText(e));
      return null;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [ops, attemptId, used, reloadView]);

  return { ...counts, latest, limit: runs.limit, busy, error, run };
}
