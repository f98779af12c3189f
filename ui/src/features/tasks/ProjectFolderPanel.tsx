import { Icon } from "../../shared/Icon";
import { Spinner } from "../../shared/Status";
import { CopyCommand } from "../../shared/TaskWidgets";
import type { Detail } from "./detail";
import { preferredEditor, type Editor } from "./logic";
import { useProjectFolder } from "./useProjectFolder";

const EDITOR_NAMES: Record<Editor, string> = { vscode: "VS Code", cursor: "Cursor" };

// Where the task's project folder is, and the way back when it has gone.
export function ProjectFolderPanel({
  attemptId,
  detail,
  onLocal,
}: {
  attemptId: string;
  detail: Pick<Detail, "local" | "plannedProjectDir">;
  onLocal: (raw: unknown) => void;
}) {
  const { local, plannedProjectDir } = detail;
  const folder = useProjectFolder(attemptId, local, onLocal);
  const errorLine = folder.error ? (
    <p className="error" role="alert">
      {folder.error}
    </p>
  ) : null;

  if (local && folder.missing) {
    return (
      <div className="callout callout-error eng-folder" role="alert">
        <Icon name="alert" className="callout-icon" />
        <div className="callout-body">
          <p className="callout-title">The project folder is missing</p>
          <p>
            It was deleted or moved. If you moved it, put it back at the path below and try Open folder again. Recreating
            downloads a fresh starter; changes that were never uploaded are not restored.
          </p>
          <p className="mono eng-path">{local.projectDir}</p>
          {folder.error ? <p className="mt-2">{folder.error}</p> : null}
          <div className="callout-actions">
            <button type="button" className="btn ghost sm" disabled={folder.preparing} onClick={folder.openFolder}>
              Check again
            </button>
            <button type="button" className="btn sm" disabled={folder.preparing} onClick={folder.prepare}>
              {folder.preparing ? "Recreating…" : "Recreate starter"}
            </button>
          </div>
        </div>
      </div>
    );
  }

  if (!local) {
    return (
      <div className="eng-folder">
        <div className="eng-folder-row">
          <div className="eng-folder-text">
            <p className="section-label">Project folder</p>
            <p>The starter project will be downloaded, checked against the hash Quorin sends, and extracted to:</p>
            <p className="mono eng-path">{plannedProjectDir}</p>
          </div>
          <button type="button" className="btn" disabled={folder.preparing} onClick={folder.prepare}>
            {folder.preparing ? (
              <>
                <Spinner /> Preparing…
              </>
            ) : (
              "Download starter"
            )}
          </button>
        </div>
        {errorLine}
      </div>
    );
  }

  const preferred = preferredEditor(folder.editors);
  const editorButton = (editor: Editor) => (
    <button
      type="button"
      className={preferred === editor ? "btn sm" : "btn ghost sm"}
      disabled={folder.preparing}
      onClick={() => folder.openInEditor(editor)}
    >
      Open in {EDITOR_NAMES[editor]}
    </button>
  );
  return (
    <div className="eng-folder">
      <div className="eng-folder-head">
        <Icon name="folder" />
        <span className="section-label">Project folder</span>
      </div>
      <p className="muted">
        {local.starterFileCount} starter files · verified against SHA-256 {local.starterSha256.slice(0, 12)}…
      </p>
      <CopyCommand text={local.projectDir} label="Project folder path" />
      <div className="eng-actions">
        {folder.editors?.vscode ? editorButton("vscode") : null}
        {folder.editors?.cursor ? editorButton("cursor") : null}
        <button type="button" className="btn ghost sm" disabled={folder.preparing} onClick={folder.openFolder}>
          Open folder
        </button>
        {folder.editors === null ? (
          <span className="muted">Looking for VS Code and Cursor…</span>
        ) : !folder.editors.vscode && !folder.editors.cursor ? (
          <span className="muted">No VS Code or Cursor install was detected. Open the folder in any editor.</span>
        ) : null}
      </div>
      {errorLine}
    </div>
  );
}
