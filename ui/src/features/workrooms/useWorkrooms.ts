import { useEffect, useRef, useState } from "react";
import { engClient, isAuthRequired, workroomClient } from "../../bridge";
import { attemptKind, type OpenAttempt } from "../../shared/attempts";
import { useAlive } from "../../shared/useAlive";
import { decodeWorkrooms, failureText, LOAD_FAILED, OPEN_FAILED, openedAttemptId, type WorkroomRow } from "./logic";

export function useWorkrooms(onOpenAttempt: (attempt: OpenAttempt) => void, onSignInExpired: () => void) {
  const [rows, setRows] = useState<WorkroomRow[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [code, setCode] = useState("");
  const [opening, setOpening] = useState(false);
  const [openError, setOpenError] = useState<string | null>(null);
  const alive = useAlive();
  const expired = useRef(onSignInExpired);
  useEffect(() => {
    expired.current = onSignInExpired;
  });

  // Loads once, when the screen is shown.
  useEffect(() => {
    workroomClient.list().then(
      (answer) => alive.current && setRows(decodeWorkrooms(answer)),
      (failure: unknown) => {
        if (!alive.current) return;
        // Only the error code says the sign-in expired, never a message's wording.
        if (isAuthRequired(failure)) expired.current();
        setLoadError(failureText(failure, LOAD_FAILED));
      },
    );
  }, [alive]);

  const openAttempt = async (attemptId: string) => {
    const tasks = await engClient.listTasks().catch(() => null);
    if (alive.current) onOpenAttempt({ id: attemptId, kind: attemptKind(tasks, attemptId) });
  };

  const open = () => {
    const trimmed = code.trim();
    if (trimmed === "" || opening) return;
    setOpening(true);
    setOpenError(null);
    void (async () => {
      try {
        const answer = await workroomClient.open(trimmed);
        await openAttempt(openedAttemptId(answer));
      } catch (failure) {
        if (alive.current) setOpenError(failureText(failure, OPEN_FAILED));
      } finally {
        if (alive.current) setOpening(false);
      }
    })();
  };

  return {
    rows,
    loadError,
    code,
    setCode,
    opening,
    openError,
    open,
    continueAttempt: (attemptId: string) => void openAttempt(attemptId),
  };
}
