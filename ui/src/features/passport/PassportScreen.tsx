import { Callout } from "../../shared/Callout";
import { platformWebHost } from "../../shared/constants";
import { EmptyState } from "../../shared/EmptyState";
import { shortDate } from "../../shared/format";
import { Icon } from "../../shared/Icon";
import { Skeleton, StatusChip } from "../../shared/Status";
import {
  activityDetail,
  atAGlance,
  capabilitiesEmptyText,
  capabilityDetail,
  capabilityTone,
  evaluationDetail,
  evaluationsLabel,
  identityLine,
  initials,
  languagesLine,
  platformTone,
  SHOWN_EVALUATIONS,
  workSampleDetail,
  type Overview,
} from "./logic";
import { ProjectCard } from "./ProjectCard";
import { usePassport } from "./usePassport";
import { WebLinkText } from "./WebLinkText";

export type PassportProps = {
  onShowProjects: () => void;
  onOpenReport: (projectId: string, reportId?: string) => void;
  onOpenAttemptReport: (attemptId: string) => void;
};

export function PassportScreen(props: PassportProps) {
  const p = usePassport();
  return (
    <div className="page pp-page">
      <header className="page-head">
        <div>
          <h1 className="page-title">Quorin Passport</h1>
          <p className="page-sub">
            What employers see of your work: projects, cited capabilities, and evaluations. Edit your introduction and sharing on{" "}
            {platformWebHost}.
          </p>
        </div>
        <span className="spacer" />
        <div className="pp-web-actions">
          <button type="button" className="btn ghost" onClick={() => p.openWeb("applications")}>
            <Icon name="external" /> Applications on {platformWebHost}
          </button>
          <button type="button" className="btn ghost" onClick={() => p.openWeb("share")}>
            <Icon name="external" /> Choose what to share
          </button>
          <button type="button" className="btn" onClick={() => p.openWeb("profile")}>
            <Icon name="external" /> Edit on {platformWebHost}
          </button>
        </div>
      </header>
      {p.webError ? (
        <p className="pj-inline-error mb-4" role="alert">
          {p.webError}
        </p>
      ) : null}
      {p.loaded && !p.overview && p.error ? (
        <Callout
          tone="error"
          title="Your Quorin Passport could not be loaded"
          actions={
            <button type="button" className="btn ghost sm" onClick={p.retry}>
              <Icon name="refresh" /> Try again
            </button>
          }
        >
          <p>{p.error}</p>
        </Callout>
      ) : !p.loaded || !p.overview ? (
        <div className="pp-loading" role="status" aria-busy="true" aria-label="Loading Quorin Passport">
          <p className="muted">Loading your passport…</p>
          <div className="row mt-3">
            <Skeleton width={56} height={56} />
            <div className="pp-loading-lines">
              <Skeleton width="55%" height={16} />
              <Skeleton width="80%" height={12} />
            </div>
          </div>
        </div>
      ) : (
        <Body overview={p.overview} {...props} />
      )}
    </div>
  );
}

function Body({ overview: o, onShowProjects, onOpenReport, onOpenAttemptReport }: { overview: Overview } & PassportProps) {
  const { identity } = o;
  const languages = languagesLine(o);
  return (
    <div className="pp-sections">
      <section className="eng-panel pp-identity" aria-label="Identity">
        <div className="pp-who">
          <span className="pp-avatar" aria-hidden="true">
            {initials(identity.displayName)}
          </span>
          <div>
            <h2 className="pp-name">{identity.displayName || "Unnamed profile"}</h2>
            {identity.headline ? <p className="pp-headline">{identity.headline}</p> : null}
            <p className="muted">{identityLine(identity)}</p>
            {identity.chips.length > 0 ? (
              <div className="chip-row mt-2">
                {identity.chips.map((c, i) => (
                  <span className="chip" key={i}>
                    {c.label}
                  </span>
                ))}
                {identity.focusBasisLabel ? <span className="muted">{identity.focusBasisLabel}</span> : null}
              </div>
            ) : (
              <p className="muted mt-2">
                No specialty selected yet. Choose one on {platformWebHost} to say what kind of engineering work you do.
              </p>
            )}
          </div>
        </div>
        <div className="pp-glance">
          <h3 className="eng-h3">At a glance</h3>
          <ul className="consent-list">
            {atAGlance(o).map((item, i) => (
              <li key={i}>
                <span className="step-glyph yes" aria-hidden="true">
                  <Icon name="check" size={12} />
                </span>
                <span>
                  {item.count !== null ? <strong>{item.count}</strong> : null}
                  {item.text}
                </span>
              </li>
            ))}
          </ul>
          {languages ? <p className="muted mt-2">{languages}</p> : null}
        </div>
      </section>

      {identity.bio ? (
        <section className="eng-panel" aria-label="About">
          <h2 className="eng-panel-title">About</h2>
          <p className="mt-2 pp-bio">{identity.bio}</p>
          {identity.links.length > 0 || identity.accounts.length > 0 ? (
            <div className="chip-row mt-3">
              {identity.links.map((l, i) => (
                <WebLinkText key={i} url={l.url} label={l.label} />
              ))}
              {identity.accounts.map((a, i) => (
                <span className="chip" key={`a${i}`}>
                  {a}
                </span>
              ))}
            </div>
          ) : null}
        </section>
      ) : null}

      <section aria-label="Projects">
        <div className="row mb-3">
          <h2 className="section-label">Projects · {o.projects.length}</h2>
          <span className="spacer" />
          <button type="button" className="btn ghost sm" onClick={onShowProjects}>
            Manage in Projects
          </button>
        </div>
        {o.projects.length === 0 ? (
          <EmptyState
            icon="file"
            title="No projects yet"
            body="Connect a project folder and Quorin cites what the code shows. Simulations need no project history."
          />
        ) : (
          <div className="pp-grid">
            {o.projects.map((project, i) => (
              <ProjectCard key={project.key || i} project={project} onOpenReport={onOpenReport} />
            ))}
          </div>
        )}
      </section>

      <section className="eng-panel" aria-label="Capabilities">
        <h2 className="eng-panel-title">Capabilities · {o.capabilities.length}</h2>
        {o.capabilities.length === 0 ? (
          <p className="muted mt-2">{capabilitiesEmptyText(o.stats.projects)}</p>
        ) : (
          <ul className="pp-rows">
            {o.capabilities.map((c, i) => (
              <li key={c.id || i}>
                <StatusChip tone={capabilityTone(c.coverage)} label={c.coverageLabel} />
                <p>
                  <strong>{c.label}</strong>
                  {capabilityDetail(c)}
                </p>
              </li>
            ))}
          </ul>
        )}
      </section>

      {o.workSamples.length > 0 ? (
        <section className="eng-panel" aria-label="Work samples">
          <h2 className="eng-panel-title">Work samples · {o.workSamples.length}</h2>
          <ul className="pp-rows">
            {o.workSamples.map((w, i) => (
              <li key={w.id || i}>
                <StatusChip tone={platformTone(w.tone)} label={w.status} />
                <p>
                  <strong>{w.title}</strong>
                  {workSampleDetail(w)}
                </p>
                <span className="spacer" />
                <button type="button" className="btn ghost sm" onClick={() => onOpenAttemptReport(w.attemptId)} disabled={!w.attemptId}>
                  Open report
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}

      <section className="eng-panel" aria-label="Evaluations">
        <h2 className="eng-panel-title">{evaluationsLabel(o.evaluations)}</h2>
        <p className="eng-panel-lead">
          Only you see this section. Results belong to the company that invited you and are never shown on a shared passport.
        </p>
        {o.evaluations.items.length === 0 ? (
          <p className="muted mt-2">When a hiring team invites you to a simulation and you submit it, it appears here with its receipt.</p>
        ) : (
          <ul className="pp-rows">
            {o.evaluations.items.slice(0, SHOWN_EVALUATIONS).map((e, i) => (
              <li key={e.id || i}>
                <StatusChip tone={platformTone(e.tone)} label={e.status} />
                <p>
                  <strong>{e.title}</strong>
                  {evaluationDetail(e)}
                </p>
              </li>
            ))}
          </ul>
        )}
      </section>

      {o.activity.length > 0 ? (
        <section className="eng-panel" aria-label="Activity">
          <h2 className="eng-panel-title">Activity</h2>
          <ul className="pp-rows">
            {o.activity.map((a, i) => (
              <li key={a.id || i}>
                <span className="muted pp-date">{shortDate(a.occurredAt)}</span>
                <p>
                  <strong>{a.title}</strong>
                  {activityDetail(a)}
                </p>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </div>
  );
}
