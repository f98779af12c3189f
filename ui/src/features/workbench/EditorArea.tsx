import { useEffect, useRef, useState, type PointerEvent } from "react";
import { errorText } from "../../bridge";
import type { EditorInstance } from "../../shared/CodeEditor";
import { EmptyState } from "../../shared/EmptyState";
import { editorOptions, workbenchLanguage } from "../../shared/monacoSetup";
import { useCodeEditor } from "../../shared/useCodeEditor";
import { baseName, isReadOnly } from "./logic";
import { TestsPanel } from "./TestsPanel";
import { modelPath, type WorkbenchState } from "./useWorkbench";

const DOCK_MIN = 130;
const DOCK_MAX_SHARE = 0.55;

// The open tabs, the editor and the test dock below them.
export function EditorArea({ wb }: { wb: WorkbenchState }) {
  return (
    <section className="wb-editor-area">
      <TabStrip wb={wb} />
      <EditorHost wb={wb} />
      <TestDock wb={wb} />
    </section>
  );
}

// Inside a tab list only the tabs are controls, so the keyboard closes a tab with Delete
// (as tab lists do) and the "×" beside each tab is for the pointer alone.
function TabStrip({ wb }: { wb: WorkbenchState }) {
  const strip = useRef<HTMLDivElement>(null);
  const [closedByKey, setClosedByKey] = useState(0);
  // A tab closed from the keyboard took the focus with it: it goes to the tab now shown.
  useEffect(() => {
    if (closedByKey === 0 || (document.activeElement && document.activeElement !== document.body)) return;
    strip.current?.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]')?.focus();
  }, [closedByKey]);
  return (
    <div className="wb-tabstrip" role="tablist" aria-label="Open files" ref={strip}>
      {wb.tabs.map((t) => (
        <div key={t.path} className={t.path === wb.active ? "wb-file-tab active" : "wb-file-tab"} title={t.path}>
          <button
            type="button"
            role="tab"
            aria-selected={t.path === wb.active}
            aria-keyshortcuts="Delete"
            className="wb-file-tab-name"
            onClick={() => wb.setActive(t.path)}
            onKeyDown={(e) => {
              if (e.key !== "Delete") return;
              e.preventDefault();
              void wb.closeTab(t.path).then(() => setClosedByKey((n) => n + 1));
            }}
          >
            {t.dirty ? <span className="wb-dirty" aria-label="unsaved">●</span> : null}
            <span>{baseName(t.path)}</span>
          </button>
          <button
            type="button"
            className="wb-tab-close"
            tabIndex={-1}
            aria-hidden="true"
            title={`Close ${t.path} (Delete)`}
            onClick={() => void wb.closeTab(t.path)}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}

function EditorHost({ wb }: { wb: WorkbenchState }) {
  const { load, retry } = useCodeEditor();
  const host = useRef<HTMLDivElement>(null);
  const sized = useRef<ResizeObserver | null>(null);
  const tab = wb.activeTab;
  useEffect(() => () => sized.current?.disconnect(), []);

  if (!tab) {
    return (
      <div className="wb-editor-host">
        <EmptyState
          icon="file"
          title="No file open"
          body="Open a file from the tree to start working. The brief describes your assignment."
          actionLabel="Open BRIEF.md"
          onAction={() => void wb.openFile("BRIEF.md")}
        />
      </div>
    );
  }
  if (load.status === "failed") {
    return (
      <div className="wb-editor-host">
        <EmptyState icon="file" title="Editor could not load" body={errorText(load.error)} actionLabel="Retry editor" onAction={retry} />
      </div>
    );
  }
  if (load.status === "loading") {
    return (
      <div className="wb-editor-host">
        <p className="muted wb-editor-loading">Loading the bundled editor… Your drafts are preserved.</p>
      </div>
    );
  }
  const Editor = load.editor.default;
  const mounted = (editor: EditorInstance) => {
    wb.attachEditor(editor);
    // Wheel turns inside the editor scroll the editor only.
    editor.getDomNode()?.addEventListener("wheel", (e) => e.stopPropagation());
    void document.fonts?.ready.then(() => editor.layout());
    window.setTimeout(() => editor.layout(), 0);
    sized.current?.disconnect();
    sized.current = new ResizeObserver(() => editor.layout());
    if (host.current) sized.current.observe(host.current);
  };
  return (
    <div className="wb-editor-host" ref={host}>
      <Editor
        path={modelPath(wb.sessionId, tab.path)}
        language={workbenchLanguage(tab.path)}
        value={tab.content}
        options={editorOptions(wb.layout.fontSize, isReadOnly(wb.sessionId, tab.path))}
        onChange={wb.edit}
        onMount={mounted}
        onCursor={wb.showCursor}
      />
    </div>
  );
}

function TestDock({ wb }: { wb: WorkbenchState }) {
  const dock = useRef<HTMLElement>(null);
  const resize = (e: PointerEvent) => {
    const node = dock.current;
    if (!node) return;
    const startY = e.clientY;
    const startHeight = node.getBoundingClientRect().height;
    const move = (m: globalThis.PointerEvent) => {
      const max = window.innerHeight * DOCK_MAX_SHARE;
      node.style.height = `${Math.min(max, Math.max(DOCK_MIN, startHeight + startY - m.clientY))}px`;
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    // Hidden, not removed, when collapsed: the panel keeps its result and its runs.
    <section className="wb-dock" ref={dock} aria-label="Tests and output" hidden={!wb.layout.dockOpen}>
      <div className="wb-dock-grip" onPointerDown={resize} aria-hidden="true" />
      <div className="wb-dock-head">
        <span className="strong">Tests & output</span>
        <span className="spacer" />
        <button type="button" className="btn quiet sm" onClick={() => wb.layout.setDockOpen(false)}>
          Collapse
        </button>
      </div>
      <div className="wb-dock-body">
        <TestsPanel
          onStatus={wb.setTestStatus}
          onRan={wb.testsRan}
          beforeRun={wb.flushEdits}
          requests={wb.layout.runRequests}
        />
      </div>
    </section>
  );
}
