import type { ReactNode } from "react";
import { EmptyState } from "../../shared/EmptyState";
import { dateTime } from "../../shared/format";
import { EvidenceTag, Skeleton } from "../../shared/Status";
import { BulletList } from "../../shared/TaskWidgets";
import { checkOutcomeLabel, citationLabel, underscoresAsSpaces } from "./logic";
import type { Report } from "./report";
import { useReport } from "./useReport";

export function ReportPanel({ attemptId, processing }: { attemptId: string; processing: string | null }) {
  const { load, reload } = useReport(attemptId, processing);
  if (load.status === "loading") {
    return (
      <section className="eng-panel eng-report" aria-busy="true">
        <Skeleton width="40%" height={16} />
        <Skeleton height={12} />
      </section>
    );
  }
  if (load.status === "failed") {
    return (
      <section className="eng-panel eng-report">
        <p className="error" role="alert">
          {load.error}
        </p>
        <button type="button" className="btn ghost sm mt-3" onClick={reload}>
          Try again
        </button>
      </section>
    );
  }
  if (!load.report) {
    return (
      <section className="eng-report">
        <EmptyState
          icon="file"
          title="Report not released yet"
          body="The hiring team releases your report after they review it. It will appear here, and on the web, once they do."
          actionLabel="Check again"
          onAction={reload}
        />
      </section>
    );
  }
  return <ReportBody report={load.report} />;
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="eng-report-section">
      <h3 className="eng-h3">{title}</h3>
      {children}
    </section>
  );
}

const chipFor = (ok: boolean, warn: boolean) => (ok ? "chip chip-ok" : warn ? "chip chip-warn" : "chip");

function ReportBody({ report: r }: { report: Report }) {
  const meta =
    `Version ${r.version ?? ""}` +
    (r.releasedAt ? ` · released ${dateTime(r.releasedAt)}` : "") +
    ` · rubric ${r.rubricVersion}` +
    (r.changeReason ? ` · ${r.changeReason}` : "");
  return (
    <section className="eng-panel eng-report" aria-labelledby="eng-report-title">
      <div className="row">
        <h2 className="eng-panel-title" id="eng-report-title">
          Your report
        </h2>
        <EvidenceTag kind="observed" />
      </div>
      <p className="muted">{meta}</p>
      <p className="eng-pre mt-3">{r.summary}</p>
      {r.dimensions.length > 0 ? (
        <Section title="Dimensions">
          <ul className="eng-report-list">
            {r.dimensions.map((d, i) => (
              <li key={i}>
                <span className="strong">{d.label}</span> <span className="chip">{d.level}</span>
                <p className="muted">{d.rationale}</p>
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      {r.criteria.length > 0 ? (
        <Section title="Criteria">
          <ul className="eng-report-list">
            {r.criteria.map((c) => (
              <li key={c.id}>
                <span className="strong">{c.label}</span>{" "}
                <span className={chipFor(c.stateKey === "met", c.stateKey === "not_met")}>{c.state}</span>
                <p className="muted">{c.requirement}</p>
                {c.observed ? <p>Observed: {c.observed}</p> : null}
                <p>{c.rationale}</p>
                {c.notCovered ? <p className="muted">Not covered: {c.notCovered}</p> : null}
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      {r.strengths.length > 0 ? (
        <Section title="Strengths">
          <BulletList items={r.strengths} />
        </Section>
      ) : null}
      {r.gaps.length > 0 ? (
        <Section title="Gaps">
          <BulletList items={r.gaps} />
        </Section>
      ) : null}
      {r.findings.length > 0 ? (
        <Section title="Findings">
          <ul className="eng-report-list">
            {r.findings.map((f) => (
              <li key={f.id}>
                <span className="chip">{f.dimension}</span>{" "}
                <span className="muted">{f.basis === "observed" ? "Observed" : "Inference"}</span>
                <p>{f.statement}</p>
                {f.citations.length > 0 ? (
                  <p className="eng-citations">
                    {f.citations.map((c, i) => (
                      <code key={i}>{citationLabel(c)}</code>
                    ))}
                  </p>
                ) : null}
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      {r.publicChecks.length > 0 || r.hiddenChecks ? (
        <Section title="Checks">
          <ul className="eng-report-list">
            {r.publicChecks.map((c) => (
              <li key={c.id}>
                {c.title} <span className={chipFor(c.outcome === "passed", c.outcome !== "passed")}>{checkOutcomeLabel(c.outcome)}</span>
              </li>
            ))}
            {r.hiddenChecks ? (
              <li>
                Hidden checks{" "}
                <span className="chip">
                  {r.hiddenChecks.passed} of {r.hiddenChecks.total} passed
                </span>
              </li>
            ) : null}
          </ul>
        </Section>
      ) : null}
      {r.improvements.length > 0 ? (
        <Section title="What to improve">
          <ul className="eng-report-list">
            {r.improvements.map((i, n) => (
              <li key={n}>
                <p className="strong">{i.label}</p>
                <p>{i.observation}</p>
                <p className="muted">Why it matters: {i.whyItMatters}</p>
                <p>Next step: {i.nextStep}</p>
                {i.recheck ? <p className="muted">To check yourself: {i.recheck}</p> : null}
                {i.limit ? <p className="muted">{i.limit}</p> : null}
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      {r.limitations.length > 0 ? (
        <Section title="Limitations">
          <BulletList items={r.limitations} />
        </Section>
      ) : null}
      {r.notAssessed.length > 0 ? (
        <Section title="Not assessed">
          <BulletList items={r.notAssessed} />
        </Section>
      ) : null}
      {r.responses.length > 0 ? (
        <Section title="Your responses">
          <ul className="eng-report-list">
            {r.responses.map((x) => (
              <li key={x.id}>
                <span className="chip">{underscoresAsSpaces(x.kind)}</span>{" "}
                <span className="muted">{underscoresAsSpaces(x.status)}</span>
                <p className="eng-pre">{x.body}</p>
                {x.resolution ? <p className="muted">Resolution: {x.resolution}</p> : null}
              </li>
            ))}
          </ul>
        </Section>
      ) : null}
      {r.versionCount > 1 ? (
        <p className="muted mt-3">
          {r.versionCount} versions of this report exist; this is version {r.version ?? ""}.
        </p>
      ) : null}
      <p className="muted mt-3">To question or correct something in this report, respond from the report page on the web.</p>
    </section>
  );
}
