import { useCallback, useState } from "react";
import { errorText, sampleClient } from "../../bridge";
import { isRecord, text } from "../../shared/decode";
import { useAlive } from "../../shared/useAlive";

export type Readiness = { runtime: boolean; storage: boolean; version: string | null };

export function decodeReadiness(value: unknown): Readiness {
  const r = isRecord(value) ? value : {};
  return { runtime: r.runtime === true, storage: r.storage === true, version: text(r.version) };
}

// The sample's environment check: Node.js and the sample folder.
export function useEnvironmentCheck() {
  const alive = useAlive();
  const [result, setResult] = useState<Readiness | null>(null);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const check = useCallback(async () => {
    setChecking(true);
    setError(null);
    try {
      const answer = decodeReadiness(await sampleClient.checks());
      if (alive.current) setResult(answer);
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setChecking(false);
    }
  }, [alive]);
  return { result, checking, error, check, ready: result !== null && result.runtime && result.storage };
}
