import { Callout } from "../../shared/Callout";
import { Icon } from "../../shared/Icon";
import { StatusChip } from "../../shared/Status";
import { BulletList } from "../../shared/TaskWidgets";
import {
  activeNotes,
  assessedRequirements,
  groupFindings,
  lineRange,
  notesTag,
  reportByline,
  reportTime,
  requirementTone,
  type Finding,
  type NextStep,
  type ProjectReport,
} from "./report";
import { Section } from "./Sections";
import { VersionHistory } from "./VersionHistory";

export type DocumentActions = {
  online: boolean;
  questionsOpen: boolean;
  selectedFinding: string | null;
  expandedStep: string | null;
  webError: string | null;
  onAsk: () => void;
  onOpenWeb: (target: "project" | "profile_preview") => void;
  onOpenVersion: (id: string) => void;
  onOpenFinding: (id: string) => void;
  onToggleStep: (id: string) => void;
};

export function ReportDocument({ report, ...a }: { report: ProjectReport } & DocumentActions) {
  const { project } = report;
  const requirements = assessedRequirements(report);
  const limits = [...report.limitations, ...report.execution.notes];
  return (
    <article className="rp-document">
      <header className="page-head rp-head">
        <div>
          <h1 className="page-title">{project.repoFullName}</h1>
          <p className="page-sub">{reportByline(project)}</p>
        </div>
        <span className="spacer" />
        <div className="row">
          <button type="button" className="btn ghost" aria-pressed={a.questionsOpen} onClick={a.onAsk}>
            Ask about this report
          </button>
          <button type="button" className="btn ghost" disabled={!a.online} onClick={() => a.onOpenWeb("project")}>
            <Icon name="external" /> Open on the web
          </button>
        </div>
      </header>

      {!project.isLatest ? (
        <Callout
          tone="attention"
          className="mb-4"
          actions={
            <button type="button" className="btn ghost sm" onClick={() => a.onOpenVersion(project.latestId)}>
              Open the latest version
            </button>
          }
        >
          <p>This is an older version of the report, kept exactly as it was analysed.</p>
        </Callout>
      ) : null}
      {a.webError ? (
        <p className="pj-inline-error mb-4" role="alert">
          {a.webError}
        </p>
      ) : null}

      <Section title="What this report establishes">
        {report.overview.length > 0 ? (
          report.overview.map((p, i) => <p key={i}>{p}</p>)
        ) : (
          <p>{report.findings.length} findings from reading the code.</p>
        )}
        {project.coverageLine ? <p className="muted">{project.coverageLine}</p> : null}
        <p>
          Every finding below was <strong>inspected by Quorin</strong> from the stored snapshot. Results here are fixed; your notes sit beside
          findings, labelled as yours, and never change them.
        </p>
      </Section>

      <Section title="Findings by capability">
        {report.groups.length === 0 ? (
          <p className="muted">The analysis made no findings in this snapshot. See what was not evaluated below.</p>
        ) : (
          report.groups.map((g, i) => (
            <div className="rp-group" key={g.key || i}>
              <h3 className="eng-h3">
                {g.label} <span className="muted">{g.findingIds.length}</span>
              </h3>
              <ul className="rp-findings">
                {groupFindings(report, g.findingIds).map((f) => (
                  <li key={f.id}>
                    <FindingRow
                      finding={f}
                      notes={activeNotes(report.notes, f.id).length}
                      selected={a.selectedFinding === f.id}
                      onOpen={() => a.onOpenFinding(f.id)}
                    />
                  </li>
                ))}
              </ul>
            </div>
          ))
        )}
      </Section>

      <Section title="Not evaluated">
        <BulletList items={report.notEvaluated} />
      </Section>

      {limits.length > 0 || report.execution.reported.length > 0 ? (
        <Section title="Limits of this report">
          <BulletList items={limits} />
          {report.execution.reported.length > 0 ? (
            <>
              <h3 className="eng-h3">Results you reported</h3>
              <p className="muted">Reported by you. Quorin did not run these, so they are shown as your account, not as verified results.</p>
              <ul className="rp-plain">
                {report.execution.reported.map((r, i) => (
                  <li key={r.id || i}>
                    <span className="tag tag-attention">Reported by you</span> {r.summary} <span className="muted">via</span> {r.via}
                    {r.at ? ` · ${reportTime(r.at)}` : ""}
                  </li>
                ))}
              </ul>
            </>
          ) : null}
        </Section>
      ) : null}

      <Section title="Your contribution">
        {report.contribution.stated ? (
          <div className="rp-statement">
            <p className="rp-statement-label">
              Engineer statement <span className="muted">· your account, not verified by Quorin</span>
            </p>
            <p>{[report.contribution.relationship, report.contribution.collaboration].filter(Boolean).join(" · ")}</p>
            {report.contribution.lines.length > 0 ? (
              <dl className="eng-facts">
                {report.contribution.lines.map((l, i) => (
                  <div className="eng-fact" key={i}>
                    <dt>{l.label}</dt>
                    <dd>{l.text}</dd>
                  </div>
                ))}
              </dl>
            ) : null}
          </div>
        ) : (
          <p className="muted">
            Not stated. The report shows what the code contains; it cannot show which parts you wrote. Your statement is shown labelled as
            yours.
          </p>
        )}
        {report.decisions.length > 0 ? (
          <>
            <h3 className="eng-h3">Decisions you recorded</h3>
            <ul className="rp-plain">
              {report.decisions.map((d, i) => (
                <li key={d.id || i}>
                  <strong>{d.title}</strong> {d.choice}
                </li>
              ))}
            </ul>
          </>
        ) : null}
      </Section>

      {requirements.length > 0 ? (
        <Section title="Against role requirements">
          <ul className="rp-plain rp-requirements">
            {requirements.map((r, i) => (
              <li key={r.id || i}>
                <p className="row">
                  <strong>{r.label}</strong>
                  <StatusChip tone={requirementTone(r.coverage)} label={r.coverageLabel} />
                </p>
                <p className="muted">{r.role}</p>
                {r.why ? <p>{r.why}</p> : null}
                {r.coverage !== "supports" && r.whatWouldCount ? <p>What would count: {r.whatWouldCount}</p> : null}
              </li>
            ))}
          </ul>
        </Section>
      ) : null}

      {report.nextSteps.length > 0 ? (
        <Section title="What to improve next">
          <p className="muted">Only items this report has evidence for. None of them is a judgment of ability.</p>
          <ol className="rp-steps">
            {report.nextSteps.map((s, i) => (
              <li key={s.id || i}>
                <Step step={s} report={report} {...a} />
              </li>
            ))}
          </ol>
        </Section>
      ) : null}

      <VersionHistory
        key={[project.id, ...report.versions.map((v) => `${v.id}@${v.analyzedAt}`)].join(" ")}
        report={report} online={a.online} onOpenVersion={a.onOpenVersion} onOpenFinding={a.onOpenFinding} />

      <Section title="Sharing">
        <p>Employers see this report only when you share it from your passport, with your notes beside the findings they concern.</p>
        <div className="eng-actions">
          <button type="button" className="btn ghost sm" disabled={!a.online} onClick={() => a.onOpenWeb("profile_preview")}>
            <Icon name="external" /> Preview your shareable profile
          </button>
        </div>
      </Section>
    </article>
  );
}


function FindingRow({ finding: f, notes, selected, onOpen }: { finding: Finding; notes: number; selected: boolean; onOpen: () => void }) {
  const tag = notesTag(notes);
  return (
    <button type="button" className={selected ? "rp-finding selected" : "rp-finding"} aria-pressed={selected} onClick={onOpen}>
      <span className="rp-finding-claim">{f.claim}</span>
      <span className="rp-finding-meta">
        <span className="mono">{lineRange(f)}</span>
        {f.methodLabel ? <span className="chip">{f.methodLabel}</span> : null}
        {f.status === "narrowed" ? <span className="tag tag-attention">Narrowed</span> : null}
        {tag ? <span className="tag tag-generated">{tag}</span> : null}
      </span>
    </button>
  );
}

function Step({ step: s, report, ...a }: { step: NextStep; report: ProjectReport } & DocumentActions) {
  const evidence = s.evidenceIds.map((id) => report.findings.find((f) => f.id === id)).filter((f): f is Finding => f !== undefined);
  const action = s.action;
  const expanded = a.expandedStep === s.id;
  return (
    <div className="rp-step">
      <p>
        <strong>{s.title}</strong>
      </p>
      {s.observation ? <p>{s.observation}</p> : null}
      {s.nextStep ? <p>{s.nextStep}</p> : null}
      {evidence.length > 0 ? (
        <p className="muted">
          Based on{" "}
          {evidence.map((f, i) => (
            <span key={f.id}>
              {i > 0 ? ", " : ""}
              <button type="button" className="link-btn mono" onClick={() => a.onOpenFinding(f.id)}>
                {lineRange(f)}
              </button>
            </span>
          ))}
        </p>
      ) : null}
      {s.limit ? <p className="muted">{s.limit}</p> : null}
      {action?.kind === "open_finding" && report.findings.some((f) => f.id === action.findingId) ? (
        <button type="button" className="btn ghost sm" onClick={() => a.onOpenFinding(action.findingId)}>
          {action.label}
        </button>
      ) : null}
      {action?.kind === "add_statement" ? (
        <button type="button" className="btn ghost sm" disabled={!a.online} onClick={() => a.onOpenWeb("project")}>
          <Icon name="external" /> {action.label} on the web
        </button>
      ) : null}
      {action?.kind === "measure" ? (
        <>
          <button type="button" className="btn ghost sm" aria-expanded={expanded} onClick={() => a.onToggleStep(s.id)}>
            {expanded ? "Hide" : action.label}
          </button>
          {expanded ? <p className="rp-step-detail">{action.detail}</p> : null}
        </>
      ) : null}
    </div>
  );
}
