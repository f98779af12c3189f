import { useState } from "react";
import { engClient, errorText } from "../bridge";
import { normaliseAssignmentCode, redeemed, sanitiseCodeInput, type OpenAttempt } from "./attempts";
import { useAlive } from "./useAlive";

// An assignment-code field (the shell's bar, the invitations panel's box): what is
// typed, and redeeming it.
export function useRedeem(onOpened: (attempt: OpenAttempt) => void) {
  const [field, setFieldText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const alive = useAlive();
  const code = normaliseAssignmentCode(field);

  const setField = (typed: string) => {
    setFieldText(sanitiseCodeInput(typed));
    setError(null);
  };

  const redeem = () => {
    if (!code || busy) return;
    setBusy(true);
    engClient
      .redeemCode(code)
      .then(
        (outcome) => {
          if (!alive.current) return;
          const attempt = redeemed(outcome);
          if (!attempt) {
            setError("Quorin did not return an assignment for this code.");
            return;
          }
          setFieldText("");
          onOpened(attempt);
        },
        (failure: unknown) => alive.current && setError(errorText(failure)),
      )
      .finally(() => alive.current && setBusy(false));
  };

  return { field, setField, code, error, busy, redeem };
}
