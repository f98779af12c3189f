import { useState } from "react";
import { errorText, sessionClient } from "../bridge";
import { useAlive } from "./useAlive";

// Opens the platform's inbox page in the browser, where the candidate confirms their
// e-mail address; a failure is kept as text.
export function useInboxWeb() {
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();
  const open = () => {
    setError(null);
    sessionClient.openInboxWeb().catch((failure: unknown) => alive.current && setError(errorText(failure)));
  };
  return { error, open };
}
