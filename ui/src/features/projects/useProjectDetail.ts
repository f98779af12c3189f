import { useEffect, useState } from "react";
import { engClient, errorText, projectsClient, settingsClient } from "../../bridge";
import { isRecord, num, text } from "../../shared/decode";
import type { ConnectedFolder } from "../../shared/projects";
import { useAlive } from "../../shared/useAlive";
import type { Baseline, BaselineState } from "./changeCheck";
import { decodeFiles } from "./manifest";

export function decodeBaseline(value: unknown): Baseline | null {
  if (!isRecord(value) || text(value.digest) === null) return null;
  return {
    digest: text(value.digest)!,
    files: decodeFiles(value.files),
    skipped: value.skipped,
    skippedTotal: num(value.skippedTotal),
    git: value.git,
  };
}

// The baseline of the folder's last upload, asked again whenever the folder or the
// digest of its last upload changes; a failed load counts as none.
export function useBaseline(folder: ConnectedFolder | null): BaselineState {
  const alive = useAlive();
  const id = folder?.id ?? null;
  const digest = folder?.lastUpload?.digest ?? null;
  const [state, setState] = useState<{ key: string; baseline: BaselineState }>({ key: "", baseline: "unknown" });
  const key = JSON.stringify([id, digest]);
  useEffect(() => {
    if (id === null) return;
    projectsClient.baseline(id).then(
      (value) => {
        if (alive.current) setState({ key, baseline: decodeBaseline(value) });
      },
      () => {
        if (alive.current) setState({ key, baseline: null });
      },
    );
  }, [alive, id, key]);
  if (id === null) return null;
  return state.key === key ? state.baseline : "unknown";
}

export type Editors = { vscode: boolean; cursor: boolean };

// What the page asks once on opening: the editors on this computer and the platform address.
export function useDetailSetup() {
  const alive = useAlive();
  const [editors, setEditors] = useState<Editors>({ vscode: false, cursor: false });
  const [serverUrl, setServerUrl] = useState<string | null>(null);
  useEffect(() => {
    engClient.editors().then(
      (e) => {
        if (alive.current && isRecord(e)) setEditors({ vscode: e.vscode === true, cursor: e.cursor === true });
      },
      () => {},
    );
    settingsClient.info().then(
      (info) => {
        if (alive.current && isRecord(info)) setServerUrl(text(info.serverUrl));
      },
      () => {},
    );
  }, [alive]);
  return { editors, serverUrl };
}

// The page's actions: each clears the last action error first and shows its own failure.
export function useDetailActions() {
  const alive = useAlive();
  const [actionError, setActionError] = useState<string | null>(null);
  const act = async (action: () => Promise<unknown>): Promise<boolean> => {
    setActionError(null);
    try {
      await action();
      return true;
    } catch (e) {
      if (alive.current) setActionError(errorText(e));
      return false;
    }
  };
  return { actionError, act };
}
