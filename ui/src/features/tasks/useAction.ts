import { useCallback, useState } from "react";
import { engClient, errorText } from "../../bridge";
import { useAlive } from "../../shared/useAlive";

// One command of a panel at a time: busy while it runs, its failure as text after.
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();
  const run = useCallback(
    <T>(call: () => Promise<T>, done: (value: T) => void) => {
      setBusy(true);
      setError(null);
      call()
        .then(
          (value) => alive.current && done(value),
          (failure: unknown) => alive.current && setError(errorText(failure)),
        )
        .finally(() => alive.current && setBusy(false));
    },
    [alive],
  );
  return { busy, error, setError, run };
}

// The commands that move an attempt to its next stage; each answers the new detail.
export function useStageCommand(attemptId: string, onDetail: (raw: unknown) => void) {
  const action = useAction();
  const { run } = action;
  return {
    busy: action.busy,
    error: action.error,
    consent: () => run(() => engClient.recordConsent(attemptId), onDetail),
    confirmSetup: (code: string) => run(() => engClient.confirmSetup(attemptId, code), onDetail),
    start: () => run(() => engClient.start(attemptId), onDetail),
  };
}
