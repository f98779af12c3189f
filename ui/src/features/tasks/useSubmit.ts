import { useState } from "react";
import { engClient, errorText, isAuthRequired } from "../../bridge";
import { useAlive } from "../../shared/useAlive";

// Submitting the accepted upload with the answers. Once the platform has taken the
// submission it is never shown as failed or offered again: a failing reload after it
// is the page's refresh failure, not the submit's.
export function useSubmit(
  attemptId: string,
  reload: () => Promise<void>,
  onSignInExpired: () => void,
) {
  const [open, setOpen] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [delivered, setDelivered] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  const submit = async (uploadId: string, answers: Record<string, string>) => {
    setSubmitting(true);
    setError(null);
    try {
      try {
        await engClient.submit(attemptId, uploadId, answers);
      } catch (failure) {
        if (!alive.current) return;
        if (isAuthRequired(failure)) {
          onSignInExpired();
          return;
        }
        setError(errorText(failure));
        setOpen(false);
        // A submission that did reach the platform shows up as submitted.
        await reload();
        return;
      }
      if (!alive.current) return;
      setDelivered(true);
      setOpen(false);
      // The page installs the new detail, or shows its own refresh failure.
      await reload();
    } finally {
      if (alive.current) setSubmitting(false);
    }
  };

  return {
    open,
    submitting,
    delivered,
    error,
    openDialog: () => setOpen(true),
    closeDialog: () => {
      if (!submitting) setOpen(false);
    },
    submit,
  };
}
