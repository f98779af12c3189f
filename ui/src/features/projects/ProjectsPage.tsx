import { useState } from "react";
import { errorText, projectsClient } from "../../bridge";
import { Callout } from "../../shared/Callout";
import { EmptyState } from "../../shared/EmptyState";
import { Icon } from "../../shared/Icon";
import { platformWebHost } from "../../shared/constants";
import {
  attentionImportJobs,
  decodeFolders,
  decodeJobs,
  importJobAction,
  interruptedFolders,
  locationText,
  projectRowStatus,
  relativeTime,
  revisionLabel,
  type ImportJob,
  type ProjectRow,
  type ProjectsData,
} from "../../shared/projects";
import { Skeleton, Spinner, StatusChip } from "../../shared/Status";
import { useAlive } from "../../shared/useAlive";
import { useConnectForm } from "../../shared/useConnectForm";

export type ProjectsPageProps = { projects: ProjectsData; onOpenRow: (key: string) => void };

export function ProjectsPage({ projects, onOpenRow }: ProjectsPageProps) {
  const connect = useConnectForm((folder) => {
    void projects.reload();
    onOpenRow(`link:${folder.id}`);
  });
  const folders = decodeFolders(projects.links);
  const interrupted = interruptedFolders(folders);
  const jobs = attentionImportJobs(decodeJobs(projects.jobs));

  return (
    <div className="page">
      <header className="page-head">
        <div>
          <h1 className="page-title">Projects</h1>
          <p className="page-sub">
            Folders you connected on this computer and the versions Quorin has analyzed. Nothing is uploaded until you review it.
          </p>
        </div>
        <span className="spacer" />
        <button
          type="button"
          className="btn ghost"
          aria-label="Refresh projects"
          onClick={() => void projects.reload()}
          disabled={projects.loading}
        >
          {projects.loading ? <Spinner /> : <Icon name="refresh" />}
        </button>
        <button type="button" className="btn" onClick={connect.start} disabled={connect.picking}>
          {connect.picking ? (
            <>
              <Spinner /> Choose a folder…
            </>
          ) : (
            <>
              <Icon name="folder" /> Connect a local project
            </>
          )}
        </button>
      </header>

      {connect.dialog}

      {connect.error ? (
        <Callout tone="error" className="mb-4" title="The folder picker could not open">
          <p>{connect.error}</p>
        </Callout>
      ) : null}

      {projects.serverError && projects.links !== null ? (
        <Callout
          tone="attention"
          icon="alert"
          className="mb-4"
          title="Analyzed versions could not be loaded"
          actions={
            <button type="button" className="btn sm" onClick={() => void projects.reload()}>
              Try again
            </button>
          }
        >
          <p>{projects.serverError}</p>
          <p className="mt-2">Folders connected on this computer are still listed. Report dates and analysis status need Quorin.</p>
        </Callout>
      ) : null}

      {interrupted.length > 0 || jobs.length > 0 ? (
        <section className="pj-attention mb-4" aria-label="Needs attention">
          <h2 className="list-title">Needs attention</h2>
          <ul className="task-list">
            {interrupted.map((f) => (
              <li key={f.id} className="task-row">
                <div className="task-row-main">
                  <p className="task-row-title">{f.name}</p>
                  <p className="task-row-meta">Upload interrupted: {f.pending?.error}</p>
                </div>
                <button type="button" className="btn ghost sm" onClick={() => onOpenRow(`link:${f.id}`)}>
                  Review and retry
                </button>
              </li>
            ))}
            {jobs.map((job) => (
              <ImportJobRow key={job.id} job={job} onDone={() => void projects.reload()} />
            ))}
          </ul>
        </section>
      ) : null}

      <Body projects={projects} onOpenRow={onOpenRow} onConnect={connect.start} />
    </div>
  );
}

function ImportJobRow({ job, onDone }: { job: ImportJob; onDone: () => void }) {
  const alive = useAlive();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const action = importJobAction(job);
  const run = () => {
    if (!action) return;
    setBusy(true);
    setError(null);
    projectsClient
      .importAction(job.id, action.action)
      .then(
        () => onDone(),
        (e: unknown) => {
          if (alive.current) setError(errorText(e));
        },
      )
      .finally(() => {
        if (alive.current) setBusy(false);
      });
  };
  return (
    <li className="task-row">
      <div className="task-row-main">
        <p className="task-row-title">{job.repository}</p>
        <p className="task-row-meta">
          {job.state === "failed" ? `Import failed${job.error ? `: ${job.error}` : ""}` : "Import stopped before it finished"} · started{" "}
          {relativeTime(job.createdAt)}
        </p>
        {error ? (
          <p className="pj-inline-error" role="alert">
            {error}
          </p>
        ) : null}
      </div>
      {action ? (
        <button type="button" className="btn ghost sm" onClick={run} disabled={busy}>
          {busy ? (
            <>
              <Spinner /> Starting…
            </>
          ) : (
            <>
              <Icon name="refresh" /> {action.label}
            </>
          )}
        </button>
      ) : (
        <p className="muted">Cannot be retried; add the repository again on {platformWebHost}</p>
      )}
    </li>
  );
}

function Body({ projects, onOpenRow, onConnect }: { projects: ProjectsData; onOpenRow: (key: string) => void; onConnect: () => void }) {
  if (projects.linksError && projects.links === null) {
    return (
      <div className="state-block" role="alert">
        <p className="state-title">Projects could not be loaded</p>
        <p className="state-body">{projects.linksError}</p>
        <button type="button" className="btn ghost" onClick={() => void projects.reload()}>
          Try again
        </button>
      </div>
    );
  }
  if (projects.links === null && projects.loading) {
    return (
      <ul className="task-list" aria-label="Loading projects">
        {[0, 1, 2].map((i) => (
          <li key={i} className="task-row">
            <Skeleton width="40%" height={14} />
          </li>
        ))}
      </ul>
    );
  }
  if (projects.rows.length === 0) {
    return (
      <EmptyState
        icon="folder"
        title="No projects yet"
        body="Connect a folder from this computer. You will see every file Quorin would read, and what it leaves out, before anything is uploaded."
        actionLabel="Connect a local project"
        onAction={onConnect}
      />
    );
  }
  return (
    <ul className="task-list pj-rows">
      {projects.rows.map((row) => (
        <li key={row.key}>
          <RowButton row={row} unavailable={projects.server === null} onOpen={() => onOpenRow(row.key)} />
        </li>
      ))}
    </ul>
  );
}

function RowButton({ row, unavailable, onOpen }: { row: ProjectRow; unavailable: boolean; onOpen: () => void }) {
  const status = projectRowStatus(row);
  const report = row.current?.latestReport;
  return (
    <button type="button" className="task-row pj-row" onClick={onOpen}>
      <Icon name={row.link ? "folder" : "browser"} />
      <span className="task-row-main">
        <span className="task-row-title">{row.name}</span>
        <span className={row.link ? "task-row-meta mono" : "task-row-meta"}>{locationText(row)}</span>
        {row.current ? (
          <span className="task-row-meta">
            Analyzed {revisionLabel(row.current)} · {report ? `Report ${relativeTime(report.createdAt)}` : "No report yet"}
          </span>
        ) : unavailable ? (
          <span className="task-row-meta">Analysis status unavailable</span>
        ) : null}
      </span>
      <span className="task-row-status">
        <StatusChip tone={status.tone} label={status.label} />
      </span>
      <Icon name="arrow-right" />
    </button>
  );
}
