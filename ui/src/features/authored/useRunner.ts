import { useCallback, useRef, useState } from "react";
import { errorText } from "../../bridge";
import { useAlive } from "../../shared/useAlive";

// One action at a time with its busy flag and the error text of its last failure.
export function useRunner() {
  const alive = useAlive();
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(
    async <T,>(action: () => Promise<T>): Promise<T | undefined> => {
      if (running.current) return undefined;
      running.current = true;
      setBusy(true);
      setError(null);
      try {
        return await action();
      } catch (e) {
        if (alive.current) setError(errorText(e));
        return undefined;
      } finally {
        running.current = false;
        if (alive.current) setBusy(false);
      }
    },
    [alive],
  );
  return { busy, error, setError, run };
}
