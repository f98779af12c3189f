import { StatusChip } from "../../shared/Status";
import { contributionText, platformTone, reportButtonLabel, revisionTail, type Project } from "./logic";
import { WebLinkText } from "./WebLinkText";

export function ProjectCard({
  project: p,
  onOpenReport,
}: {
  project: Project;
  onOpenReport: (projectId: string, reportId?: string) => void;
}) {
  const contribution = contributionText(p.contribution);
  return (
    <article className="pp-card" aria-label={p.title}>
      <h3 className="pp-card-title">{p.title}</h3>
      <div className="chip-row pp-card-tags">
        {p.language ? <span className="chip">{p.language}</span> : null}
        {p.status ? <StatusChip tone={platformTone(p.status.tone)} label={p.status.label} /> : null}
        {p.draft ? <StatusChip tone="muted" label="Draft" /> : null}
        {p.attribution ? <span className="muted">{p.attribution}</span> : null}
      </div>
      {p.meta.length > 0 ? <p className="muted">{p.meta.join(" · ")}</p> : null}
      {p.summary ? <p>{p.summary}</p> : null}
      {p.relationship ? <p className="muted">{p.relationship}</p> : null}
      {contribution ? <p className="pp-quote">{contribution}</p> : null}
      {p.top.length > 0 ? (
        <ul className="pp-top">
          {p.top.map((t, i) => (
            <li key={t.findingId || i}>
              {t.methodLabel ? <span className="chip">{t.methodLabel}</span> : null} <span>{t.title}</span>
            </li>
          ))}
        </ul>
      ) : null}
      {p.narrowedNote ? <p className="muted">{p.narrowedNote}</p> : null}
      {p.revision ? (
        <p className="muted">
          Revision <span className="mono">{p.revision.shortSha}</span>
          {revisionTail(p)}
        </p>
      ) : null}
      {p.snapshotId || p.url ? (
        <div className="row pp-card-actions">
          {p.snapshotId ? (
            <button type="button" className="btn ghost sm" onClick={() => onOpenReport(p.snapshotId, p.latestReport?.id || undefined)}>
              {reportButtonLabel(p)}
            </button>
          ) : null}
          {p.url ? <WebLinkText url={p.url} /> : null}
        </div>
      ) : null}
    </article>
  );
}
