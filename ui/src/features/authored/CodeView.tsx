import { Component, lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText } from "../../bridge";
import { Callout } from "../../shared/Callout";
import { Dialog } from "../../shared/Dialog";
import { EmptyState } from "../../shared/EmptyState";
import { Icon } from "../../shared/Icon";
import { editorOptions, tabHint, tabHintShort } from "../../shared/monacoSetup";
import { Skeleton } from "../../shared/Status";
import { useAlive } from "../../shared/useAlive";
import { loadEditor } from "./editorLoader";
import { buildTree, isDirty, languageOf, modelPath, type Buffer, type TreeNode } from "./files";
import type { FileSnapshot, FileState } from "./fileState";
import { useOperations } from "./operations";
import { useEditors } from "./ProjectFolderPanel";
import { preferredEditor } from "./setup";
import { useRunner } from "./useRunner";

const CodeEditor = lazy(loadEditor);

const lastSegment = (path: string) => path.slice(path.lastIndexOf("/") + 1);

function Dot() {
  return <span className="aw-dot" role="img" aria-label="Unsaved changes" title="Unsaved changes" />;
}

function Tree({
  nodes,
  level,
  files,
  onOpen,
}: {
  nodes: TreeNode[];
  level: number;
  files: FileSnapshot;
  onOpen: (path: string) => void;
}) {
  return (
    <ul className="aw-tree" role={level === 0 ? "tree" : "group"} aria-label={level === 0 ? "Project files" : undefined}>
      {nodes.map((node) =>
        node.kind === "folder" ? (
          <Folder key={node.path} node={node} level={level} files={files} onOpen={onOpen} />
        ) : (
          <li key={node.path} role="treeitem" aria-selected={files.active === node.path}>
            <button
              type="button"
              className={files.active === node.path ? "aw-tree-row active" : "aw-tree-row"}
              style={{ paddingLeft: 22 + 14 * level }}
              title={node.path}
              onClick={() => onOpen(node.path)}
            >
              <span className="aw-tree-name">{node.name}</span>
              {files.buffers.get(node.path) && isDirty(files.buffers.get(node.path)!) ? <Dot /> : null}
            </button>
          </li>
        ),
      )}
    </ul>
  );
}

// Folders start open; what lies inside a folder is forgotten when the folder closes,
// because its rows go away with it.
function Folder({
  node,
  level,
  files,
  onOpen,
}: {
  node: Extract<TreeNode, { kind: "folder" }>;
  level: number;
  files: FileSnapshot;
  onOpen: (path: string) => void;
}) {
  const [open, setOpen] = useState(true);
  return (
    <li role="treeitem" aria-expanded={open} aria-selected={false}>
      <button
        type="button"
        className="aw-tree-row folder"
        style={{ paddingLeft: 8 + 14 * level }}
        onClick={() => setOpen((o) => !o)}
      >
        <span className={open ? "aw-caret open" : "aw-caret"} aria-hidden="true">
          ▸
        </span>
        <span className="aw-tree-name">{node.name}</span>
      </button>
      {open ? <Tree nodes={node.children} level={level + 1} files={files} onOpen={onOpen} /> : null}
    </li>
  );
}

function FilesPane({ files, engine }: { files: FileSnapshot; engine: FileState }) {
  const tree = useMemo(() => (files.files ? buildTree(files.files) : []), [files.files]);
  let body: ReactNode;
  if (!files.files && files.listError) {
    body = (
      <EmptyState
        icon="folder"
        title="The project folder could not be read"
        body={files.listError}
        actionLabel="Try again"
        onAction={() => void engine.refresh()}
      />
    );
  } else if (!files.files) {
    body = (
      <div className="aw-skeletons" role="status" aria-label="Loading files">
        <Skeleton />
        <Skeleton width="80%" />
        <Skeleton width="60%" />
      </div>
    );
  } else if (files.files.length === 0) {
    body = (
      <EmptyState
        icon="folder"
        title="The project folder is empty"
        body="Files you create in your own editor appear here within a few seconds."
      />
    );
  } else {
    body = (
      <>
        <Tree nodes={tree} level={0} files={files} onOpen={(p) => void engine.open(p)} />
        {files.truncated ? <p className="muted aw-meta">Only the first 2,000 files are listed.</p> : null}
      </>
    );
  }
  return (
    <section className="aw-files" aria-label="Files">
      <div className="aw-pane-head">
        <span>Files</span>
        <button
          type="button"
          className="btn quiet sm"
          aria-label="Refresh the file list"
          title="Refresh the file list"
          onClick={() => void engine.refresh()}
        >
          <Icon name="refresh" />
        </button>
      </div>
      <div className="aw-files-body">
        {body}
        {files.files && files.listError ? (
          <p className="error aw-meta">Could not check the folder for changes: {files.listError}</p>
        ) : null}
      </div>
    </section>
  );
}

export function OwnEditorButton({ attemptId }: { attemptId: string }) {
  const ops = useOperations();
  const editors = useEditors(ops.editors);
  const { busy, error, run } = useRunner();
  const editor = preferredEditor(editors);
  return (
    <span className="aw-own-editor">
      {editor ? (
        <button
          type="button"
          className="btn ghost sm"
          disabled={busy}
          title={`Open the project folder in ${editor.name}`}
          onClick={() => run(() => ops.openInEditor(attemptId, editor.id))}
        >
          Open in my own editor
        </button>
      ) : (
        <button
          type="button"
          className="btn ghost sm"
          disabled={busy || editors === null}
          onClick={() => run(() => ops.openFolder(attemptId))}
        >
          {editors === null ? "Looking for editors…" : "Open folder"}
        </button>
      )}
      {error ? <span className="error-text">{error}</span> : null}
    </span>
  );
}

function ConflictCallout({ buffer, engine }: { buffer: Buffer; engine: FileState }) {
  const deleted = buffer.conflict?.kind === "deleted";
  return (
    <Callout
      tone="attention"
      icon="alert"
      className="aw-conflict"
      title={deleted ? `${buffer.path} was deleted outside Quorin` : `${buffer.path} changed outside Quorin`}
      actions={
        <>
          <button type="button" className="btn sm" onClick={() => engine.resolve(buffer.path, "keep_mine")}>
            {deleted ? "Keep mine (recreate on save)" : "Keep mine"}
          </button>
          <button type="button" className="btn ghost sm" onClick={() => engine.resolve(buffer.path, "load_disk")}>
            {deleted ? "Close the file" : "Load disk version"}
          </button>
        </>
      }
    >
      <p>
        {deleted
          ? "The file is no longer in the project folder, but you have unsaved edits to it here. Nothing has been written."
          : "Another editor or tool saved this file while you had unsaved edits here. Neither version has been overwritten."}
      </p>
    </Callout>
  );
}

type Boundary = { error: unknown };

// Shows a failed editor load with a way to try again.
class EditorBoundary extends Component<{ children: ReactNode; onRetry: () => void }, Boundary> {
  state: Boundary = { error: null };
  static getDerivedStateFromError(error: unknown): Boundary {
    return { error };
  }
  render() {
    if (this.state.error === null) return this.props.children;
    return (
      <EmptyState
        icon="file"
        title="The editor could not load"
        body={errorText(this.state.error)}
        actionLabel="Retry editor"
        onAction={() => {
          this.setState({ error: null });
          this.props.onRetry();
        }}
      />
    );
  }
}

function EditorArea({ attemptId, buffer, engine, onCursor }: { attemptId: string; buffer: Buffer; engine: FileState; onCursor: (line: number, column: number) => void }) {
  const [attempt, setAttempt] = useState(0);
  return (
    <EditorBoundary key={attempt} onRetry={() => setAttempt((n) => n + 1)}>
      <Suspense fallback={<p className="muted aw-editor-loading">Loading the editor…</p>}>
        <CodeEditor
          path={modelPath(attemptId, buffer.path)}
          language={languageOf(buffer.path)}
          value={buffer.content}
          options={editorOptions(13, buffer.conflict !== null)}
          onChange={(text) => engine.edit(buffer.path, text)}
          onCursor={onCursor}
        />
      </Suspense>
    </EditorBoundary>
  );
}

// Ctrl+S or Cmd+S anywhere in the window saves the active file while the view shows.
function useSaveKey(save: () => void) {
  const alive = useAlive();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "s" || e.altKey) return;
      e.preventDefault();
      if (alive.current) save();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [save, alive]);
}

export function CodeView({ attemptId, files, engine }: { attemptId: string; files: FileSnapshot; engine: FileState }) {
  const [closing, setClosing] = useState<string | null>(null);
  const [cursor, setCursor] = useState<{ path: string; line: number; column: number } | null>(null);
  const active = files.active ? (files.buffers.get(files.active) ?? null) : null;
  const activePath = active?.path ?? null;
  const save = useMemo(() => () => (activePath ? void engine.save(activePath) : undefined), [engine, activePath]);
  useSaveKey(save);

  const askClose = (path: string) => {
    const buffer = files.buffers.get(path);
    if (buffer && isDirty(buffer)) setClosing(path);
    else engine.close(path);
  };
  // The editor keeps the first callback it was given, so the path comes from a ref.
  const activeRef = useRef(activePath);
  useEffect(() => {
    activeRef.current = activePath;
  }, [activePath]);
  const onCursor = useCallback((line: number, column: number) => {
    const path = activeRef.current;
    if (path) setCursor({ path, line, column });
  }, []);

  return (
    <div className="aw-code">
      <FilesPane files={files} engine={engine} />
      <section className="aw-editor" aria-label="Editor">
        <div className="aw-tabs-bar">
          <div className="aw-tabs" role="tablist" aria-label="Open files">
            {files.tabs.map((path) => {
              const buffer = files.buffers.get(path);
              return (
                <div key={path} className={path === files.active ? "aw-tab active" : "aw-tab"}>
                  <button
                    type="button"
                    role="tab"
                    aria-selected={path === files.active}
                    title={path}
                    onClick={() => engine.activate(path)}
                  >
                    {buffer?.conflict ? <Icon name="alert" className="aw-tab-alert" /> : null}
                    {lastSegment(path)}
                    {buffer && isDirty(buffer) ? <Dot /> : null}
                  </button>
                  <button type="button" className="aw-tab-close" aria-label={`Close ${path}`} onClick={() => askClose(path)}>
                    <Icon name="x" size={12} />
                  </button>
                </div>
              );
            })}
          </div>
          <OwnEditorButton attemptId={attemptId} />
        </div>
        {files.openError ? (
          <p className="error aw-open-error" role="alert">
            {files.openError}
          </p>
        ) : null}
        {active?.conflict ? <ConflictCallout buffer={active} engine={engine} /> : null}
        <div className="aw-editor-area">
          {active ? (
            <EditorArea attemptId={attemptId} buffer={active} engine={engine} onCursor={onCursor} />
          ) : (
            <EmptyState
              icon="file"
              title="No file open"
              body="Choose a file on the left. Edits are saved to the project folder when you press Ctrl+S."
            />
          )}
        </div>
        {active ? (
          <div className="aw-status-line" role="status">
            <span className="mono">{active.path}</span>
            <span>{languageOf(active.path)}</span>
            {cursor && cursor.path === active.path ? (
              <span>
                Ln {cursor.line}, Col {cursor.column}
              </span>
            ) : null}
            <span className="spacer" />
            {active.conflict ? null : <span title={tabHint()}>{tabHintShort()}</span>}
            <span>
              {active.conflict
                ? "Read-only until you choose a version"
                : isDirty(active)
                  ? "Unsaved · Ctrl+S to save"
                  : "Saved to disk"}
            </span>
          </div>
        ) : null}
      </section>
      {closing ? (
        <Dialog
          title="Discard unsaved changes?"
          onClose={() => setClosing(null)}
          actions={[
            { label: "Keep editing", kind: "ghost", onClick: () => setClosing(null) },
            {
              label: "Discard and close",
              kind: "danger",
              onClick: () => {
                engine.close(closing);
                setClosing(null);
              },
            },
          ]}
        >
          <p>{closing} has changes that are not saved to the project folder. Closing it discards them.</p>
        </Dialog>
      ) : null}
    </div>
  );
}
