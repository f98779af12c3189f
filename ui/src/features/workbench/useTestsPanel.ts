import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, sessionClient } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import { decodeTestRun, isStale, problems, testStatus, verdict, type Problem, type TestRunResult, type Verdict } from "./testRun";
import type { TestStatus } from "./useWorkbench";

export const STALE_CHECK_MS = 3_000;

type Props = {
  onStatus: (status: TestStatus) => void;
  onRan: () => void;
  beforeRun: () => Promise<void>;
  requests: number;
};

// Runs the scenario's tests on request (the button, or a raised request count), keeps
// the last result with its problems, and marks it stale once the files change.
export function useTestsPanel({ onStatus, onRan, beforeRun, requests }: Props) {
  const alive = useAlive();
  const [result, setResult] = useState<{ run: TestRunResult; verdict: Verdict; problems: Problem[] } | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const inFlight = useRef(false);
  const served = useRef(0);
  const latest = useRef({ onStatus, onRan, beforeRun });
  useEffect(() => {
    latest.current = { onStatus, onRan, beforeRun };
  });

  const run = useCallback(async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setRunning(true);
    setError(null);
    latest.current.onStatus("running");
    try {
      await latest.current.beforeRun();
      const answer = decodeTestRun(await sessionClient.runTests());
      if (!alive.current) return;
      // The panel and the status bar show the same decision.
      const decided = verdict(answer);
      setResult({ run: answer, verdict: decided, problems: problems(answer.stdout, answer.stderr) });
      latest.current.onStatus(testStatus(decided));
      latest.current.onRan();
    } catch (e) {
      if (!alive.current) return;
      setError(errorText(e));
      latest.current.onStatus("failed");
    } finally {
      inFlight.current = false;
      if (alive.current) setRunning(false);
    }
  }, [alive]);

  useEffect(() => {
    if (requests <= served.current) return;
    served.current = requests;
    void run();
  }, [requests, run]);

  const fingerprint = result?.run.workspace_fingerprint ?? "";
  const current = useQuery({
    queryKey: ["workspace-fingerprint", fingerprint],
    queryFn: async () => String(await sessionClient.workspaceFingerprint()),
    enabled: fingerprint !== "",
    refetchInterval: STALE_CHECK_MS,
    refetchIntervalInBackground: true,
    gcTime: 0,
  });
  // A failed check keeps what the last answer said.
  const stale = current.data !== undefined && isStale(fingerprint, current.data);

  return { result, running, error, stale, run };
}
