import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import type { WorkspaceOperations } from "./operations";
import { decodeThread, type Thread } from "./thread";

export type ThreadState = {
  thread: Thread | null;
  error: string | null;
  reload(): void;
  setThread(thread: Thread): void;
};

const POLL_MS = 30_000;

// The coworkers' thread, loaded now and every 30 s while the workspace is open. A
// failure keeps the thread already shown.
export function useThread(ops: WorkspaceOperations, attemptId: string): ThreadState {
  const alive = useAlive();
  const [thread, setThread] = useState<Thread | null>(null);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(() => {
    ops.collaboration(attemptId).then(
      (value) => {
        if (!alive.current) return;
        setThread(decodeThread(value));
        setError(null);
      },
      (e: unknown) => {
        if (alive.current) setError(errorText(e));
      },
    );
  }, [ops, attemptId, alive]);

  useEffect(() => {
    reload();
    const timer = window.setInterval(reload, POLL_MS);
    return () => window.clearInterval(timer);
  }, [reload]);

  return { thread, error, reload, setThread };
}
