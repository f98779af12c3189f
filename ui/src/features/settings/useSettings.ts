import { useCallback, useEffect, useState } from "react";
import { errorText, projectsClient, settingsClient } from "../../bridge";
import type { ConnectedFolder } from "../../shared/projects";
import { useAlive } from "../../shared/useAlive";
import { decodeInfo, decodeLinks, decodeStorage, firstError, type AppInfo, type StorageReport } from "./logic";

export type SettingsDialog = { kind: "unlink"; folder: ConnectedFolder } | { kind: "clear" } | null;

export function useSettings() {
  const alive = useAlive();
  const [links, setLinks] = useState<ConnectedFolder[] | null>(null);
  const [storage, setStorage] = useState<StorageReport | null>(null);
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState<SettingsDialog>(null);
  const [busy, setBusy] = useState(false);
  const [freed, setFreed] = useState<number | null>(null);

  const reload = useCallback(
    () =>
      Promise.allSettled([projectsClient.links(), settingsClient.storage(), settingsClient.info()]).then((results) => {
        if (!alive.current) return;
        const [l, s, i] = results;
        if (l.status === "fulfilled") setLinks(decodeLinks(l.value));
        if (s.status === "fulfilled") setStorage(decodeStorage(s.value));
        if (i.status === "fulfilled") setInfo(decodeInfo(i.value));
        setError(firstError(results, errorText));
      }),
    [alive],
  );

  useEffect(() => {
    void reload();
  }, [reload]);

  // "Put back" and "Unlink": a failure is shown and nothing is reloaded.
  const change = async (command: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await command();
      await reload();
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) {
        setBusy(false);
        setDialog(null);
      }
    }
  };

  const clearCollections = async () => {
    setBusy(true);
    let failure: string | null = null;
    let bytes: unknown = null;
    try {
      bytes = await settingsClient.clearCollections();
    } catch (e) {
      failure = errorText(e);
    }
    if (!alive.current) return;
    // Busy until the new sizes are in, so the button never offers a removal of what is gone.
    await reload();
    if (!alive.current) return;
    if (failure === null) setFreed(typeof bytes === "number" ? bytes : 0);
    setBusy(false);
    setDialog(null);
    // The reload reports only its own loads; a failed removal stays on screen after it.
    if (failure) setError(failure);
  };

  return {
    links,
    storage,
    info,
    error,
    dialog,
    setDialog,
    busy,
    freed,
    reload: () => void reload(),
    unlink: (folder: ConnectedFolder) => void change(() => projectsClient.unlink(folder.id)),
    putBack: (folder: ConnectedFolder, path: string) =>
      void change(() => projectsClient.setExclusions(folder.id, folder.exclusions.filter((e) => e !== path))),
    clearCollections: () => void clearCollections(),
    openDataPage: () => {
      projectsClient.openWeb("settings", null).catch((e: unknown) => {
        if (alive.current) setError(errorText(e));
      });
    },
  };
}
