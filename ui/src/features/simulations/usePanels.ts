import { useCallback, useEffect, useState } from "react";
import { authoredClient, engClient, errorText, isAuthRequired, sessionClient } from "../../bridge";
import type { OpenAttempt } from "../../shared/attempts";
import { useAlive } from "../../shared/useAlive";
import { decodeSimInvitations, decodeTaskList, type SimInvitation, type TaskList } from "../../shared/taskList";
import { decodeLocalReceipts, kindAfterAccept, type LocalReceipt } from "./logic";

export type Paths = {
  onOpenAttempt: (attempt: OpenAttempt) => void;
  onSignInExpired: () => void;
};

// Accepting an engineering invitation opens its new attempt.
function useAcceptInvitation({ onOpenAttempt, onSignInExpired }: Paths, setError: (text: string | null) => void) {
  const [accepting, setAccepting] = useState<string | null>(null);
  const alive = useAlive();
  const accept = (invitationId: string) => {
    setAccepting(invitationId);
    setError(null);
    void (async () => {
      try {
        const attemptId = String(await engClient.acceptInvitation(invitationId));
        const tasks = await engClient.listTasks().then(decodeTaskList, () => null);
        if (alive.current) onOpenAttempt({ id: attemptId, kind: kindAfterAccept(tasks, attemptId) });
      } catch (failure) {
        if (!alive.current) return;
        if (isAuthRequired(failure)) onSignInExpired();
        else setError(errorText(failure));
      } finally {
        if (alive.current) setAccepting(null);
      }
    })();
  };
  return { accepting, setAccepting, accept };
}

export function useTasksPanel(paths: Paths) {
  const [tasks, setTasks] = useState<TaskList | null>(null);
  const [loadedAt, setLoadedAt] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [receipts, setReceipts] = useState<LocalReceipt[]>([]);
  const alive = useAlive();
  const { onSignInExpired } = paths;

  const load = useCallback(() => {
    authoredClient.localReceipts().then(
      (answer) => alive.current && setReceipts(decodeLocalReceipts(answer)),
      () => {},
    );
    return engClient.listTasks().then(
      (answer) => {
        if (!alive.current) return;
        setTasks(decodeTaskList(answer));
        setLoadedAt(Date.now());
      },
      (failure: unknown) => {
        if (!alive.current) return;
        if (isAuthRequired(failure)) onSignInExpired();
        else setError(errorText(failure));
      },
    );
  }, [alive, onSignInExpired]);

  useEffect(() => {
    void load();
  }, [load]);

  const refresh = () => {
    setRefreshing(true);
    setError(null);
    void load().finally(() => alive.current && setRefreshing(false));
  };

  const acceptance = useAcceptInvitation(paths, setError);
  return { tasks, loadedAt, error, refreshing, receipts, refresh, accepting: acceptance.accepting, accept: acceptance.accept };
}

export function useInvitationsPanel(paths: Paths & { onAcceptSimulation: (invitation: SimInvitation) => Promise<string | null> }) {
  const [simulations, setSimulations] = useState<SimInvitation[] | null>(null);
  const [tasks, setTasks] = useState<TaskList | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const alive = useAlive();
  const { onSignInExpired, onAcceptSimulation } = paths;

  const load = useCallback(() => {
    setRefreshing(true);
    setError(null);
    void Promise.allSettled([sessionClient.listInvitations(), engClient.listTasks()])
      .then(([sims, list]) => {
        if (!alive.current) return;
        if (list.status === "rejected" && isAuthRequired(list.reason)) {
          onSignInExpired();
          return;
        }
        if (sims.status === "fulfilled" && list.status === "fulfilled") {
          setSimulations(decodeSimInvitations(sims.value));
          setTasks(decodeTaskList(list.value));
          return;
        }
        const failure = sims.status === "rejected" ? sims.reason : list.status === "rejected" ? list.reason : null;
        if (isAuthRequired(failure)) onSignInExpired();
        else setError(errorText(failure));
      })
      .finally(() => alive.current && setRefreshing(false));
  }, [alive, onSignInExpired]);

  // The first load waits for the next microtask, as the panel is being shown.
  useEffect(() => {
    queueMicrotask(load);
  }, [load]);

  const acceptance = useAcceptInvitation(paths, setError);
  const acceptSimulation = (invitation: SimInvitation) => {
    acceptance.setAccepting(invitation.id);
    setError(null);
    // The machine takes over on success; a failure comes back here as text.
    void onAcceptSimulation(invitation).then((failure) => {
      if (!alive.current || failure === null) return;
      setError(failure);
      acceptance.setAccepting(null);
    });
  };

  return {
    simulations,
    engInvitations: tasks?.invitations ?? null,
    inboxVerified: tasks ? tasks.inboxVerified : null,
    error,
    setError,
    refreshing,
    refresh: load,
    accepting: acceptance.accepting,
    accept: acceptance.accept,
    acceptSimulation,
  };
}
