import { useCallback, useEffect, useState } from "react";
import { engClient, errorText, isAuthRequired, useAppEvent, workroomClient } from "../../bridge";
import { attemptKind, linkTaken, workroomAttemptId, type OpenAttempt, type PageId, type PendingLink } from "./logic";
import { useAlive } from "../../shared/useAlive";

// Assignment and workroom deep links. A link's sender is unknown, so nothing is
// accepted or opened until the candidate confirms what the link asks for.
export function useDeepLinks(open: (attempt: OpenAttempt, page: PageId) => void, onExpired: () => void) {
  const [pending, setPending] = useState<PendingLink | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  const takeAssignment = useCallback(() => {
    engClient.takeAssignmentLink().then(
      (taken) => {
        const link = linkTaken("assignment", taken);
        if (link && alive.current) setPending(link);
      },
      () => {},
    );
  }, [alive]);
  const takeWorkroom = useCallback(() => {
    workroomClient.takeOpenLink().then(
      (taken) => {
        const link = linkTaken("workroom", taken);
        if (link && alive.current) setPending(link);
      },
      () => {},
    );
  }, [alive]);

  useEffect(() => {
    takeAssignment();
    takeWorkroom();
  }, [takeAssignment, takeWorkroom]);
  useAppEvent("assignment-link", takeAssignment);
  useAppEvent("workroom-open-link", takeWorkroom);

  // A link that arrived while this one was being opened waits for its own answer.
  const settle = (link: PendingLink) => setPending((shown) => (shown === link ? null : shown));

  const confirm = () => {
    if (!pending) return;
    const link = pending;
    setBusy(true);
    setError(null);
    void (async () => {
      try {
        const attemptId =
          link.kind === "assignment"
            ? String(await engClient.acceptInvitation(link.id))
            : workroomAttemptId(await workroomClient.open(link.code));
        const tasks = await engClient.listTasks().catch(() => null);
        if (!alive.current) return;
        settle(link);
        open({ id: attemptId, kind: attemptKind(tasks, attemptId) }, link.kind === "assignment" ? "simulations" : "workrooms");
      } catch (failure) {
        if (!alive.current) return;
        settle(link);
        if (isAuthRequired(failure)) onExpired();
        else setError(errorText(failure));
      } finally {
        if (alive.current) setBusy(false);
      }
    })();
  };

  const cancel = () => {
    if (!busy) setPending(null);
  };

  return { pending, busy, confirm, cancel, error, dismissError: () => setError(null) };
}
