import { useEffect, useState } from "react";
import { authoredClient, engClient } from "../../bridge";
import { Callout } from "../../shared/Callout";
import { Skeleton, Spinner } from "../../shared/Status";
import { CopyCommand } from "../../shared/TaskWidgets";
import { useAlive } from "../../shared/useAlive";
import { CURSOR, decodeEditors, decodeLocal, missingFolderBackup, preferredEditor, VS_CODE, type AuthoredLocal, type Editors } from "./setup";
import { useRunner } from "./useRunner";

// Which editor launchers this computer has; none when the question fails.
export function useEditors(ask: () => Promise<unknown> = authoredClient.editors): Editors | null {
  const alive = useAlive();
  const [editors, setEditors] = useState<Editors | null>(null);
  useEffect(() => {
    ask().then(
      (v) => alive.current && setEditors(decodeEditors(v)),
      () => alive.current && setEditors({ vscode: false, cursor: false }),
    );
  }, [ask, alive]);
  return editors;
}

// The project folder before the timer starts: create it, find it again when it went
// missing, and open it.
export function ProjectFolderPanel({
  attemptId,
  local,
  onLocal,
}: {
  attemptId: string;
  local: AuthoredLocal | null;
  onLocal: (local: AuthoredLocal) => void;
}) {
  const editors = useEditors();
  const { busy, error, setError, run } = useRunner();
  const readLocal = async () => onLocal(decodeLocal(await authoredClient.local(attemptId)));

  const create = () =>
    run(async () => {
      await authoredClient.prepare(attemptId);
      await readLocal();
    });
  const open = (call: () => Promise<unknown>) =>
    run(async () => {
      try {
        await call();
      } catch (e) {
        await readLocal().catch(() => {});
        throw e;
      }
    });

  if (!local) {
    return (
      <div className="aw-folder" aria-label="Project folder">
        <Skeleton height={48} />
      </div>
    );
  }
  const errorLine = error ? <p className="error" role="alert">{error}</p> : null;

  if (local.folderState === "missing") {
    return (
      <div className="aw-folder">
        <Callout tone="error" icon="alert" title="The project folder is missing">
          <p>
            It was deleted or moved. If you moved it, put it back at the path below and check again. Your work is not lost
            while the folder is somewhere on this computer.
          </p>
          <p className="mono aw-path">{local.plannedProjectDir}</p>
          <p>{missingFolderBackup(local.lastAccepted)}</p>
        </Callout>
        {errorLine}
        <div className="eng-actions">
          <button type="button" className="btn ghost" disabled={busy} onClick={() => run(readLocal)}>
            Check again
          </button>
          <button type="button" className="btn" disabled={busy} onClick={create}>
            {busy ? "Recreating…" : "Recreate from Quorin's copy"}
          </button>
        </div>
      </div>
    );
  }

  if (!local.local) {
    return (
      <div className="aw-folder">
        <p className="eng-h3">Project folder</p>
        <p className="muted">The published starter files will be written to:</p>
        <p className="mono aw-path">{local.plannedProjectDir}</p>
        {errorLine}
        <div className="eng-actions">
          <button type="button" className="btn" disabled={busy} onClick={create}>
            {busy ? (
              <>
                <Spinner /> Creating…
              </>
            ) : (
              "Create project"
            )}
          </button>
        </div>
      </div>
    );
  }

  const preferred = preferredEditor(editors);
  const choices = [VS_CODE, CURSOR].filter((e) => editors?.[e.id]);
  return (
    <div className="aw-folder">
      <p className="eng-h3">Project folder</p>
      <p className="muted">
        {local.local.starterFiles.length} starter files from the published task{" "}
        <span className="mono">{local.local.starterSha256.slice(0, 12)}…</span>
      </p>
      <CopyCommand text={local.local.projectDir} label="Project folder path" />
      {errorLine}
      <div className="eng-actions">
        {choices.map((choice) => (
          <button
            key={choice.id}
            type="button"
            className={choice.id === preferred?.id ? "btn" : "btn ghost"}
            disabled={busy}
            onClick={() => open(() => authoredClient.openInEditor(attemptId, choice.id))}
          >
            Open in {choice.name}
          </button>
        ))}
        <button
          type="button"
          className={preferred ? "btn ghost" : "btn"}
          disabled={busy}
          onClick={() => {
            setError(null);
            void open(() => engClient.openWorkspace(attemptId));
          }}
        >
          Open folder
        </button>
      </div>
      {editors === null ? <p className="muted aw-meta">Looking for VS Code and Cursor…</p> : null}
      {editors && !preferred ? (
        <p className="muted aw-meta">No VS Code or Cursor install was detected. Open the folder in any editor.</p>
      ) : null}
    </div>
  );
}
