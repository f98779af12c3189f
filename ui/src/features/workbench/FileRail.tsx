import { useMemo, useState } from "react";
import { EmptyState } from "../../shared/EmptyState";
import { baseName, fileIcon, groupByFolder, renderBriefMarkdown } from "./logic";
import type { RailTab, WorkbenchState } from "./useWorkbench";

const RAIL_TABS: RailTab[] = ["brief", "files", "changes"];

// The brief, the file tree and the local changes.
export function FileRail({ wb }: { wb: WorkbenchState }) {
  const { railTab, setRailTab } = wb.layout;
  return (
    <aside className="wb-rail">
      <div className="wb-tabs" role="tablist" aria-label="Brief and files">
        {RAIL_TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={railTab === id}
            className={railTab === id ? "wb-tab active" : "wb-tab"}
            onClick={() => setRailTab(id)}
          >
            {id}
          </button>
        ))}
      </div>
      <div className="wb-rail-body">
        {railTab === "brief" ? <Brief wb={wb} /> : railTab === "files" ? <FileTree wb={wb} /> : <Changes wb={wb} />}
      </div>
    </aside>
  );
}

function Brief({ wb }: { wb: WorkbenchState }) {
  const html = useMemo(() => (wb.brief?.text != null ? renderBriefMarkdown(wb.brief.text) : null), [wb.brief]);
  return (
    <section>
      <h2 className="wb-rail-title">Candidate brief</h2>
      {wb.brief && html === null ? <p className="muted">No brief found.</p> : null}
      {/* Built from escaped text only; nothing of the brief is interpreted as markup. */}
      {html !== null ? <div className="wb-prose" dangerouslySetInnerHTML={{ __html: html }} /> : null}
    </section>
  );
}

function FileTree({ wb }: { wb: WorkbenchState }) {
  const [collapsed, setCollapsed] = useState<Set<string>>(() => new Set());
  const groups = useMemo(() => groupByFolder(wb.files), [wb.files]);
  if (wb.files.length === 0) {
    return (
      <EmptyState
        icon="file"
        title="No files yet"
        body="The workspace hasn't synced any files. Check your connection and try again."
        actionLabel="Refresh"
        onAction={() => void wb.loadFiles()}
      />
    );
  }
  const toggle = (folder: string) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (!next.delete(folder)) next.add(folder);
      return next;
    });
  return (
    <div className="wb-tree">
      {groups.map((g) => {
        const open = !collapsed.has(g.folder);
        return (
          <div key={g.folder} className="wb-tree-group">
            {g.folder !== "" ? (
              <button type="button" className="wb-tree-folder" aria-expanded={open} onClick={() => toggle(g.folder)}>
                {open ? "▾" : "▸"} {g.folder}/
              </button>
            ) : null}
            {open
              ? g.files.map((f) => (
                  <button
                    key={f.path}
                    type="button"
                    className={f.path === wb.active ? "wb-tree-file active" : "wb-tree-file"}
                    title={f.path}
                    onClick={() => void wb.openFile(f.path)}
                  >
                    <span aria-hidden="true">{fileIcon(f.path)}</span> {baseName(f.path)}
                  </button>
                ))
              : null}
          </div>
        );
      })}
    </div>
  );
}

function Changes({ wb }: { wb: WorkbenchState }) {
  const unsynced = wb.sync?.dirty_paths ?? [];
  return (
    <section>
      <h2 className="wb-rail-title">Local changes</h2>
      {wb.tabs
        .filter((t) => t.dirty)
        .map((t) => (
          <button key={t.path} type="button" className="wb-tree-file" onClick={() => wb.setActive(t.path)}>
            {t.path} · unsaved
          </button>
        ))}
      <p className="muted wb-rail-note">{unsynced.length} saved files awaiting server acknowledgement.</p>
      {unsynced.map((path) => (
        <button key={path} type="button" className="wb-tree-file" onClick={() => void wb.openFile(path)}>
          {path}
        </button>
      ))}
    </section>
  );
}
