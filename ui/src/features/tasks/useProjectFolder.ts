import { useEffect, useState } from "react";
import { engClient, errorText } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import type { LocalState } from "./detail";
import { decodeEditors, isMissingFolder, type Editor, type Editors } from "./logic";

// The project folder's actions: download or recreate the starter, open it, and the
// recovery state when the folder turned out to be gone.
export function useProjectFolder(attemptId: string, local: LocalState | null, onLocal: (raw: unknown) => void) {
  const [preparing, setPreparing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [missing, setMissing] = useState(false);
  const [editors, setEditors] = useState<Editors | null>(null);
  const alive = useAlive();

  // A new folder (another path or a fresh starter) starts without the old marks.
  const folderKey = local ? `${local.projectDir}\n${local.materializedAt}` : "";
  const [seenKey, setSeenKey] = useState(folderKey);
  if (seenKey !== folderKey) {
    setSeenKey(folderKey);
    setError(null);
    setMissing(false);
  }

  useEffect(() => {
    engClient.editors().then(
      (answer) => alive.current && setEditors(decodeEditors(answer)),
      () => alive.current && setEditors({ vscode: false, cursor: false }),
    );
  }, [alive]);

  const prepare = () => {
    setPreparing(true);
    setError(null);
    engClient
      .prepareWorkspace(attemptId)
      .then(
        (record) => {
          if (!alive.current) return;
          onLocal(record);
          setMissing(false);
        },
        (failure: unknown) => alive.current && setError(errorText(failure)),
      )
      .finally(() => alive.current && setPreparing(false));
  };

  const opened = (call: () => Promise<unknown>) => {
    setError(null);
    call().then(
      () => alive.current && setMissing(false),
      (failure: unknown) => {
        if (!alive.current) return;
        const message = errorText(failure);
        setError(message);
        if (isMissingFolder(message)) setMissing(true);
      },
    );
  };

  return {
    preparing,
    error,
    missing,
    editors,
    prepare,
    openFolder: () => opened(() => engClient.openWorkspace(attemptId)),
    openInEditor: (editor: Editor) => opened(() => engClient.openInEditor(attemptId, editor)),
  };
}
