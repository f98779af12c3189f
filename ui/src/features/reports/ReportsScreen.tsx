import { useState } from "react";
import { EmptyState } from "../../shared/EmptyState";
import { Icon } from "../../shared/Icon";
import { relativeTime, type ProjectsData } from "../../shared/projects";
import { openedReports, readyReportsText, readyToReview } from "../../shared/reports";
import { StatusChip } from "../../shared/Status";
import { localStore } from "../../shared/storage";
import { reportRows } from "./list";

export function ReportsScreen({
  projects,
  onShowProjects,
  onOpenReport,
}: {
  projects: ProjectsData;
  onShowProjects: () => void;
  onOpenReport: (projectId: string, reportId?: string) => void;
}) {
  const server = projects.server;
  const [now] = useState(Date.now);
  // Read afresh on every draw, so a report opened elsewhere loses its mark at once.
  const ready = server ? readyToReview(server, openedReports(localStore()), now) : [];
  const readyIds = new Set(ready.map((r) => r.reportId));
  const rows = server ? reportRows(server) : [];

  return (
    <div className="page">
      <header className="page-head">
        <div>
          <h1 className="page-title">Reports</h1>
          <p className="page-sub">Builder reports from analysed projects on Quorin.</p>
          {ready.length > 0 ? <p className="page-stamp mt-2">{readyReportsText(ready.length)}</p> : null}
        </div>
      </header>
      {projects.loading && server === null ? (
        <p className="muted" aria-busy="true">
          Loading reports…
        </p>
      ) : rows.length === 0 ? (
        <EmptyState
          icon="file"
          title="No reports yet"
          body="Analyse a project on Quorin to generate a Builder report."
          actionLabel="Open projects"
          onAction={onShowProjects}
        />
      ) : (
        <ul className="task-list" aria-label="Reports">
          {rows.map((r) => (
            <li className="task-row" key={`${r.projectId}:${r.reportId}`}>
              <div className="task-row-main">
                <p className="task-row-title">{r.title}</p>
                <p className="task-row-meta">
                  Version {r.version ?? ""} · {relativeTime(r.createdAt)}
                </p>
              </div>
              <div className="task-row-status row">
                {readyIds.has(r.reportId) ? <StatusChip tone="ready" label="Ready to review" /> : null}
                <button type="button" className="btn ghost sm" onClick={() => onOpenReport(r.projectId, r.reportId)}>
                  Open <Icon name="arrow-right" />
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
