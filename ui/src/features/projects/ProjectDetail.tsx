import { useState } from "react";
import { projectsClient } from "../../bridge";
import { Callout } from "../../shared/Callout";
import { Dialog } from "../../shared/Dialog";
import { Icon } from "../../shared/Icon";
import { platformWebHost } from "../../shared/constants";
import { relativeTime, type ProjectRow, type ProjectsData } from "../../shared/projects";
import { Spinner } from "../../shared/Status";
import { changesSinceUpload, isChangedSinceUpload, SHOWN_CHANGED } from "./changeCheck";
import { AboutProject, AnalyzedRevision, EvidenceSent, FolderFacts, ReportsPanel } from "./DetailPanels";
import { changeText } from "./manifest";
import { ReviewPanel } from "./ReviewPanel";
import { useChangeCheck } from "./useChangeCheck";
import { useBaseline, useDetailActions, useDetailSetup } from "./useProjectDetail";

export type ProjectDetailProps = {
  rowKey: string;
  projects: ProjectsData;
  onBack: () => void;
  onOpenReport: (projectId: string, reportId?: string) => void;
};

export function ProjectDetail({ rowKey, projects, onBack, onOpenReport }: ProjectDetailProps) {
  const row = projects.rows.find((r) => r.key === rowKey) ?? null;
  if (!row) {
    return (
      <div className="page">
        <div className="task-bar">
          <BackButton onClick={onBack} />
        </div>
        {projects.loading ? (
          <p className="row mt-4 muted">
            <Spinner /> Loading the project…
          </p>
        ) : (
          <div className="state-block mt-4">
            <p className="state-title">This project is no longer listed</p>
            <p className="state-body">It may have been unlinked on this computer or removed on {platformWebHost}.</p>
            <button type="button" className="btn ghost" onClick={onBack}>
              Back to projects
            </button>
          </div>
        )}
      </div>
    );
  }
  return <RowDetail row={row} projects={projects} onBack={onBack} onOpenReport={onOpenReport} />;
}

function BackButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="btn quiet sm" onClick={onClick}>
      <Icon name="arrow-left" /> Projects
    </button>
  );
}

function RowDetail({ row, projects, onBack, onOpenReport }: { row: ProjectRow } & Omit<ProjectDetailProps, "rowKey">) {
  const folder = row.link;
  const [panelOpen, setPanelOpen] = useState(false);
  const [unlinking, setUnlinking] = useState(false);
  const baseline = useBaseline(folder);
  const { editors, serverUrl } = useDetailSetup();
  const { actionError, act } = useDetailActions();
  const { check, checkAgain } = useChangeCheck(folder, baseline, panelOpen, projects.reload);
  const current = row.current;
  const snapshotsUnavailable = projects.server === null;

  const since = folder && check.state === "done" ? changesSinceUpload(check, folder) : null;
  const openPanel = () => setPanelOpen(true);
  const closePanel = () => {
    setPanelOpen(false);
    projects.reload();
  };
  const unlink = async () => {
    if (!folder) return;
    setUnlinking(false);
    if (await act(() => projectsClient.unlink(folder.id))) {
      // Back to the list only once it no longer holds the folder.
      await projects.reload();
      onBack();
    }
  };

  return (
    <div className="page pj-detail">
      <div className="task-bar">
        <BackButton onClick={onBack} />
        <span className="spacer" />
        {folder ? (
          check.state === "checking" ? (
            <span className="page-stamp row">
              <Spinner /> Checking for changes…
            </span>
          ) : check.state === "done" ? (
            <span className="page-stamp">Checked {relativeTime(new Date(check.at).toISOString())}</span>
          ) : null
        ) : null}
      </div>

      <header className="page-head task-head">
        <div>
          <h1 className="page-title">{row.name}</h1>
          <p className={folder ? "page-sub mono" : "page-sub"}>
            {folder
              ? folder.folder
              : row.source === "github"
                ? `GitHub · ${current?.repoFullName ?? row.name}`
                : "Uploaded folder, not connected on this computer"}
          </p>
        </div>
        <span className="spacer" />
        {folder ? (
          <button type="button" className="btn" onClick={openPanel} disabled={panelOpen || !folder.folderExists}>
            {folder.lastUpload ? "Analyze this revision" : "Review and analyze"}
          </button>
        ) : current ? (
          <button type="button" className="btn ghost" onClick={() => void act(() => projectsClient.openWeb("project", current.id))}>
            <Icon name="external" /> Open on {platformWebHost}
          </button>
        ) : null}
      </header>

      {actionError ? (
        <Callout tone="error" className="mb-4" title="That did not work">
          <p>{actionError}</p>
        </Callout>
      ) : null}

      {folder && !folder.folderExists ? (
        <Callout
          tone="attention"
          icon="alert"
          className="mb-4"
          title={
            <>
              The connected folder is not at <span className="mono">{folder.folder}</span> any more.
            </>
          }
          actions={
            <>
              <button type="button" className="btn sm" onClick={() => void projects.reload()}>
                Check again
              </button>
              <button type="button" className="btn ghost sm" onClick={() => setUnlinking(true)}>
                Unlink folder
              </button>
            </>
          }
        >
          <p>Move it back, or unlink it and connect the new location. Analyzed versions stay on Quorin.</p>
        </Callout>
      ) : null}

      {folder?.pending?.error && !panelOpen ? (
        <Callout
          tone="error"
          icon="alert"
          className="mb-4"
          title="The last upload was interrupted"
          actions={
            <>
              <button type="button" className="btn sm" onClick={openPanel}>
                Review and retry
              </button>
              <button
                type="button"
                className="btn ghost sm"
                onClick={() =>
                  void act(async () => {
                    await projectsClient.clearPending(folder.id);
                    await projects.reload();
                  })
                }
              >
                Dismiss
              </button>
            </>
          }
        >
          <p>{folder.pending.error}</p>
          <p className="mt-2">
            Started {relativeTime(folder.pending.startedAt)}. Retrying re-reads the folder so you can review it again; saving the same files
            twice never creates a duplicate.
          </p>
        </Callout>
      ) : null}

      {folder && !panelOpen && isChangedSinceUpload(since) ? (
        <Callout
          tone="attention"
          icon="alert"
          className="mb-4"
          title="Your project has changed since the last report. Review changes before analyzing again."
          actions={
            <button type="button" className="btn sm" onClick={openPanel}>
              Review changes
            </button>
          }
        >
          {since?.kind === "summary" ? (
              <>
                <p>{changeText(since.summary)}</p>
                <ul className="pj-paths">
                  {since.summary.files.slice(0, SHOWN_CHANGED).map((c) => (
                    <li key={c.path}>
                      <span className="pj-change">{c.kind}</span> <span className="mono">{c.path}</span>
                    </li>
                  ))}
                </ul>
                {since.summary.files.length > SHOWN_CHANGED ? (
                  <p className="muted">and {since.summary.files.length - SHOWN_CHANGED} more</p>
                ) : null}
              </>
            ) : (
            <p>The file list of the last upload is not cached on this computer any more, so only the content digest can be compared.</p>
          )}
        </Callout>
      ) : null}

      {folder && !panelOpen && check.state === "error" ? (
        <Callout
          tone="error"
          className="mb-4"
          title="Could not check the folder for changes"
          actions={
            <button type="button" className="btn sm" onClick={checkAgain}>
              Check again
            </button>
          }
        >
          <p>{check.message}</p>
        </Callout>
      ) : null}

      {folder && panelOpen ? (
        <ReviewPanel
          folder={folder}
          baseline={baseline === "unknown" ? null : baseline}
          serverUrl={serverUrl}
          onClose={closePanel}
          onFinished={projects.reload}
          onOpenReport={onOpenReport}
        />
      ) : (
        <div className="pj-panels">
          {current ? (
            <AboutProject key={current.id} projectId={current.id} />
          ) : (
            <section className="eng-panel">
              <h2 className="eng-panel-title">About this project</h2>
              <p className="muted mt-2">After the first analysis you can describe the project and your part in it here.</p>
            </section>
          )}
          {folder ? (
            <FolderFacts
              folder={folder}
              editors={editors}
              localChanges={{ checking: check.state === "checking", since }}
              onOpen={(how) => void act(() => projectsClient.openFolder(folder.id, how))}
              onUnlink={() => setUnlinking(true)}
            />
          ) : null}
          <AnalyzedRevision
            row={row}
            baseline={baseline === "unknown" ? null : baseline}
            unavailable={snapshotsUnavailable}
            onWeb={(target, id) => void act(() => projectsClient.openWeb(target, id))}
          />
          {folder && baseline && baseline !== "unknown" ? <EvidenceSent baseline={baseline} exclusions={folder.exclusions} /> : null}
          <ReportsPanel row={row} onOpenReport={onOpenReport} />
        </div>
      )}

      {unlinking && folder ? (
        <Dialog
          title="Unlink this folder?"
          onClose={() => setUnlinking(false)}
          actions={[
            { label: "Keep", kind: "ghost", onClick: () => setUnlinking(false) },
            { label: "Unlink", kind: "danger", onClick: () => void unlink() },
          ]}
        >
          <p>
            Quorin forgets <span className="mono">{folder.folder}</span> on this computer. The folder itself is not touched, and analyzed
            versions and reports stay on Quorin.
          </p>
        </Dialog>
      ) : null}
    </div>
  );
}
