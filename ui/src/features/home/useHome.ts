import { useCallback, useEffect, useState } from "react";
import { captureClient, engClient, errorText, sessionClient } from "../../bridge";
import { captureSessions, pendingCaptureEvents } from "../../shared/capture";
import { openedReports } from "../../shared/reports";
import { localStore } from "../../shared/storage";
import { decodeTaskList, type TaskList } from "../../shared/taskList";
import { useAlive } from "../../shared/useAlive";
import { decodeSyncView, type SyncView } from "./logic";

// The Home screen's own load: tasks, the simulation's sync state and the capture
// outbox, settled together. A failed part keeps what the last load gave.
export function useHome() {
  const [tasks, setTasks] = useState<TaskList | null>(null);
  const [sync, setSync] = useState<SyncView | null>(null);
  const [captureWaiting, setCaptureWaiting] = useState(0);
  const [loadErrors, setLoadErrors] = useState<string[]>([]);
  const [loading, setLoading] = useState(true);
  const [opened] = useState(() => openedReports(localStore()));
  const alive = useAlive();

  const fetchAll = useCallback(() => {
    void Promise.allSettled([engClient.listTasks(), sessionClient.syncStatus(), captureClient.listSessions()]).then(
      ([list, status, capture]) => {
        if (!alive.current) return;
        if (list.status === "fulfilled") {
          setTasks(decodeTaskList(list.value));
          setLoadErrors([]);
        } else {
          setLoadErrors([`Engineering tasks: ${errorText(list.reason)}`]);
        }
        if (status.status === "fulfilled") setSync((last) => decodeSyncView(status.value) ?? last);
        setCaptureWaiting(capture.status === "fulfilled" ? pendingCaptureEvents(captureSessions(capture.value)) : 0);
        setLoading(false);
      },
    );
  }, [alive]);

  // The first load runs with `loading` already set.
  useEffect(fetchAll, [fetchAll]);

  const load = useCallback(() => {
    setLoading(true);
    fetchAll();
  }, [fetchAll]);

  return { tasks, sync, captureWaiting, loadErrors, loading, opened, load };
}
