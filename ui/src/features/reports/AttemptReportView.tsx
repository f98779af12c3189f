import { useState } from "react";
import { errorText, reportClient } from "../../bridge";
import { Icon } from "../../shared/Icon";
import { StatusChip } from "../../shared/Status";
import { BulletList } from "../../shared/TaskWidgets";
import { useAlive } from "../../shared/useAlive";
import { useOnline } from "../../shared/useOnline";
import {
  isCodeSource,
  outcomeIcon,
  outcomeLabel,
  sourcesCount,
  statusChip,
  toneChip,
  underscoresToSpaces as unscored,
  type AttemptReport,
} from "./attempt";
import { reportTime } from "./report";
import { BackBar, ReportNotReady } from "./ReportView";
import { Section } from "./Sections";
import { SplitLayout, type SidePanel } from "./SplitLayout";
import { useAttemptReport } from "./useAttemptReport";

// The report of a submitted engineering task, either kind.
export function AttemptReportView({ attemptId, onBack }: { attemptId: string; onBack: () => void }) {
  const { load, reload } = useAttemptReport(attemptId);
  const online = useOnline();
  const alive = useAlive();
  const [selected, setSelected] = useState<string | null>(null);
  const [webError, setWebError] = useState<string | null>(null);

  if (load.status !== "ready") {
    return <ReportNotReady error={load.status === "error" ? load.error : null} of="attempt" onRetry={reload} onBack={onBack} />;
  }

  const r = load.report;
  const openWeb = () => {
    setWebError(null);
    reportClient.openWeb("attempt", attemptId).catch((e: unknown) => {
      if (alive.current) setWebError(errorText(e));
    });
  };
  const finding = r.findings.find((f) => f.id === selected) ?? null;
  const side: SidePanel | null = finding
    ? {
        name: "Evidence panel",
        id: `evidence:${finding.id}`,
        content: (
          <div className="rp-side">
            <div className="rp-side-head">
              <span className="rp-kicker">Evidence</span>
              <span className="spacer" />
              <button type="button" className="btn quiet sm" aria-label="Close evidence panel" onClick={() => setSelected(null)}>
                <Icon name="x" />
              </button>
            </div>
            <p className="rp-claim">{finding.statement}</p>
            <div className="chip-row">
              <span className="chip">{unscored(finding.basis)}</span>
            </div>
            <h3 className="eng-h3">Sources the reviewer cited</h3>
            {finding.sources.length > 0 ? (
              <ul className="eng-bullets">
                {finding.sources.map((s, i) => (
                  <li key={i} className={isCodeSource(s) ? "mono" : undefined}>
                    {s}
                  </li>
                ))}
              </ul>
            ) : (
              <p className="muted">No sources were cited for this finding.</p>
            )}
            <p className="muted mt-3">
              The submitted files are kept by Quorin exactly as sent. Evaluation check contents are not shown to candidates.
            </p>
          </div>
        ),
      }
    : null;
  const chip = statusChip(r);

  return (
    <SplitLayout panel={side}>
      <div className="page rp-page">
        <BackBar onBack={onBack} />
        <article className="rp-document">
          <header className="page-head rp-head">
            <div>
              <h1 className="page-title">{r.title}</h1>
              <p className="page-sub">
                Simulation report · {r.organization}
                {r.submittedAt ? ` · submitted ${reportTime(r.submittedAt)}` : ""}
                {r.late ? " · late" : ""}
              </p>
            </div>
            <span className="spacer" />
            <button type="button" className="btn ghost" disabled={!online} onClick={openWeb}>
              <Icon name="external" /> Open on the web
            </button>
          </header>
          {webError ? (
            <p className="pj-inline-error mb-4" role="alert">
              {webError}
            </p>
          ) : null}

          <Section title="Status">
            <p className="row">
              <StatusChip tone={chip.tone} label={chip.label} />
              <span>{r.statusNote}</span>
            </p>
            {r.receipt ? (
              <p className="muted">
                Receipt <span className="mono">{r.receipt.submissionId}</span> · archive{" "}
                <span className="mono">{r.receipt.archiveSha256.slice(0, 7)}</span>. Submitted results are fixed; nothing here can change them.
              </p>
            ) : null}
            {r.summary ? <p>{r.summary}</p> : null}
          </Section>

          <Outcomes report={r} />

          {r.verifiedRuns.length > 0 || r.reportedResults.length > 0 ? (
            <Section title="Results and where they came from">
              <ul className="rp-plain">
                {r.verifiedRuns.map((v, i) => (
                  <li key={v.id || i}>
                    <span className="tag tag-observed">Quorin-verified</span> <strong>{v.label}</strong> {v.result}
                    <p className="muted">{[v.runner, reportTime(v.at)].filter(Boolean).join(" · ")}</p>
                    {v.failedPublicTests.length > 0 ? <p>Failed public tests: {v.failedPublicTests.join(", ")}</p> : null}
                  </li>
                ))}
                {r.reportedResults.map((x, i) => (
                  <li key={x.id || `r${i}`}>
                    <span className="tag tag-attention">Reported by you</span> {x.summary}{" "}
                    <span className="muted">
                      via {x.via}
                      {x.at ? ` · ${reportTime(x.at)}` : ""}. Quorin did not run this.
                    </span>
                  </li>
                ))}
              </ul>
            </Section>
          ) : null}

          {r.criteria.length > 0 ? (
            <Section title="Reviewed criteria">
              <ul className="rp-plain">
                {r.criteria.map((c, i) => (
                  <li key={c.id || i}>
                    <p className="row">
                      <strong>{c.label}</strong>
                      <StatusChip tone={toneChip(c.tone)} label={c.stateLabel} />
                    </p>
                    {c.explanation ? <p>{c.explanation}</p> : null}
                    {c.limit ? <p className="muted">Not covered: {c.limit}</p> : null}
                  </li>
                ))}
              </ul>
            </Section>
          ) : null}

          {r.findings.length > 0 ? (
            <Section title="Findings">
              <ul className="rp-findings">
                {r.findings.map((f, i) => (
                  <li key={f.id || i}>
                    <button
                      type="button"
                      className={selected === f.id ? "rp-finding selected" : "rp-finding"}
                      aria-pressed={selected === f.id}
                      onClick={() => setSelected(f.id)}
                    >
                      <span className="rp-finding-claim">{f.statement}</span>
                      <span className="rp-finding-meta">
                        <span>{unscored(f.basis)}</span>
                        <span>{sourcesCount(f.sources.length)}</span>
                      </span>
                    </button>
                  </li>
                ))}
              </ul>
            </Section>
          ) : null}

          <Section title="Your handoff">
            {r.handoff.length > 0 ? (
              <div className="rp-statement">
                <p className="rp-statement-label">
                  Your answers <span className="muted">· {r.handoffSource}</span>
                </p>
                <dl className="eng-facts">
                  {r.handoff.map((h, i) => (
                    <div className="eng-fact" key={i}>
                      <dt>{h.label}</dt>
                      <dd className="rp-note-text">{h.text}</dd>
                    </div>
                  ))}
                </dl>
              </div>
            ) : (
              <p className="muted">No handoff answers are stored on this computer for this task. The employer has the copy you submitted.</p>
            )}
          </Section>

          {r.proves.length > 0 || r.doesNotProve.length > 0 ? (
            <Section title="What the receipt proves">
              <BulletList items={r.proves} />
              {r.doesNotProve.length > 0 ? (
                <>
                  <h3 className="eng-h3">What it does not prove</h3>
                  <BulletList items={r.doesNotProve} />
                </>
              ) : null}
            </Section>
          ) : null}

          {r.notAssessed.length > 0 || r.limitations.length > 0 || r.runner ? (
            <Section title="Not evaluated and limits">
              <BulletList items={[...r.notAssessed.map((t) => `Not assessed: ${t}`), ...r.limitations]} />
              {r.runner ? <p className="muted mt-2">Tests ran on {r.runner}.</p> : null}
            </Section>
          ) : null}

          {r.improvements.length > 0 ? (
            <Section title="What to improve next">
              <ol className="rp-steps">
                {r.improvements.map((m, i) => (
                  <li key={m.id || i}>
                    <div className="rp-step">
                      <p>
                        <strong>{m.label}</strong>
                      </p>
                      {m.observation ? <p>{m.observation}</p> : null}
                      {m.nextStep ? <p>{m.nextStep}</p> : null}
                      {m.recheck ? <p>How it would be checked again: {m.recheck}</p> : null}
                      {m.limit ? <p className="muted">{m.limit}</p> : null}
                    </div>
                  </li>
                ))}
              </ol>
            </Section>
          ) : null}

          <Section title="Questions from the employer">
            <p>
              If the employer has a question about this result, the thread is on the website. Replies there are added beside the report, never
              into it.
            </p>
            <div className="eng-actions">
              <button type="button" className="btn ghost sm" disabled={!online} onClick={openWeb}>
                <Icon name="external" /> Open the thread on the web
              </button>
            </div>
          </Section>
        </article>
      </div>
    </SplitLayout>
  );
}

function Outcomes({ report: r }: { report: AttemptReport }) {
  if (r.outcomes.length === 0 && r.publicChecks.length === 0 && !r.hiddenChecks) return null;
  return (
    <Section title="What passed and what did not">
      {r.outcomes.length > 0 ? (
        <ul className="rp-plain">
          {r.outcomes.map((o, i) => (
            <li key={o.id || i}>
              <p className="row">
                <span>{o.text}</span>
                <StatusChip tone={toneChip(o.tone)} label={o.stateLabel} />
              </p>
              {o.publicTests.length > 0 ? (
                <ul className="rp-tests">
                  {o.publicTests.map((t, j) => (
                    <li key={j}>
                      <Icon name={outcomeIcon(t.outcome)} /> <span className="mono">{t.name}</span>{" "}
                      <span className="muted">{outcomeLabel(t.outcome)} · public test</span>
                    </li>
                  ))}
                </ul>
              ) : null}
              {o.hiddenChecks ? (
                <p className="muted">
                  Evaluation checks: {o.hiddenChecks.passed} of {o.hiddenChecks.total} passed. Their contents are not shown to candidates.
                </p>
              ) : null}
            </li>
          ))}
        </ul>
      ) : null}
      {r.kind === "standard" && r.publicChecks.length > 0 ? (
        <>
          <h3 className="eng-h3">Public checks</h3>
          <ul className="rp-tests">
            {r.publicChecks.map((t, i) => (
              <li key={i}>
                <Icon name={outcomeIcon(t.outcome)} /> <span>{t.name}</span> <span className="muted">{outcomeLabel(t.outcome)}</span>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {r.hiddenChecks ? (
        <p className="muted mt-2">
          All evaluation checks: {r.hiddenChecks.passed} of {r.hiddenChecks.total} passed. Quorin does not show their contents to candidates.
        </p>
      ) : null}
    </Section>
  );
}
