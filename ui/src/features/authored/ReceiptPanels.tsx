import { useEffect, useState } from "react";
import { authoredClient, errorText } from "../../bridge";
import { platformWebHost } from "../../shared/constants";
import { Icon } from "../../shared/Icon";
import { StatusChip } from "../../shared/Status";
import { byteSize } from "../../shared/tasks";
import { BulletList } from "../../shared/TaskWidgets";
import { useAlive } from "../../shared/useAlive";
import { frozenFacts, type Frozen } from "./handoff";
import { acceptanceChip, decodeReport, evaluationOf, receiptFacts, type Report } from "./receipt";
import { useRunner } from "./useRunner";
import { decodeReceipt, type AuthoredView, type Receipt } from "./view";

function Facts({ rows }: { rows: { label: string; value: string; mono?: boolean; note?: string }[] }) {
  return (
    <dl className="eng-facts">
      {rows.map((row) => (
        <div className="eng-fact" key={row.label}>
          <dt>{row.label}</dt>
          <dd>
            <span className={row.mono ? "mono aw-hash" : undefined}>{row.value}</span>
            {row.note ? <span className="aw-fact-note">{row.note}</span> : null}
          </dd>
        </div>
      ))}
    </dl>
  );
}

export function ReceiptFacts({ receipt, title, frozen }: { receipt: Receipt; title: string; frozen: Frozen | null }) {
  return <Facts rows={receiptFacts(receipt, title, frozen)} />;
}

export function FrozenFacts({ frozen }: { frozen: Frozen }) {
  return <Facts rows={frozenFacts(frozen)} />;
}

function ReportPanel({ report }: { report: Report }) {
  return (
    <section className="eng-panel mt-4">
      <h2 className="eng-panel-title">Your report</h2>
      <p className="aw-pre mt-2">{report.summary}</p>
      {report.reviewerNote !== "" ? (
        <>
          <h3 className="eng-h3">Note from the reviewer</h3>
          <p className="aw-pre">{report.reviewerNote}</p>
        </>
      ) : null}
      {report.acceptance.length > 0 ? (
        <>
          <h3 className="eng-h3">Acceptance criteria</h3>
          <ul className="aw-criteria">
            {report.acceptance.map((a) => {
              const chip = acceptanceChip(a.state);
              return (
                <li key={a.id}>
                  <code>{a.id}</code>
                  <span>{a.text}</span>
                  <StatusChip tone={chip.tone} label={chip.label} />
                </li>
              );
            })}
          </ul>
        </>
      ) : null}
      {report.criteria.length > 0 ? (
        <>
          <h3 className="eng-h3">Assessment</h3>
          {report.criteria.map((c) => (
            <div key={c.id} className="aw-assessment">
              <p>
                <strong>
                  {c.label} · {c.stateLabel}
                </strong>
              </p>
              <p className="muted">{c.rationale}</p>
            </div>
          ))}
        </>
      ) : null}
      {report.limitations.length > 0 ? (
        <details className="eng-disclosure mt-3">
          <summary>Limitations</summary>
          <BulletList items={report.limitations} />
        </details>
      ) : null}
    </section>
  );
}

// The released report, loaded whenever the evaluation reads released.
function useReport(attemptId: string, released: boolean) {
  const alive = useAlive();
  const [report, setReport] = useState<Report | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!released) return;
    authoredClient.report(attemptId).then(
      (value) => {
        if (!alive.current) return;
        setReport(decodeReport(value));
        setError(null);
      },
      (e: unknown) => alive.current && setError(errorText(e)),
    );
  }, [attemptId, released, alive]);
  return { report, error };
}

export function ReceiptPanel({ view, frozen }: { view: AuthoredView; frozen: Frozen | null }) {
  const receipt = view.receipt;
  const evaluation = evaluationOf(view.evaluation);
  const { report, error } = useReport(view.attempt.id, view.evaluation === "released");
  const web = useRunner();
  return (
    <>
      <section className="eng-panel">
        <div className="chip-row">
          <StatusChip tone={receipt ? "success" : "neutral"} label={receipt ? "Received by Quorin" : "Submitted"} />
          {receipt?.late ? <StatusChip tone="attention" label="Late" /> : null}
        </div>
        <h2 className="eng-panel-title mt-3">Submission receipt</h2>
        {receipt ? (
          <>
            <p className="eng-panel-lead">What Quorin recorded when it received your files.</p>
            <ReceiptFacts receipt={receipt} title={view.task.title} frozen={frozen} />
          </>
        ) : (
          <p className="eng-panel-lead">
            Quorin recorded the submission but has no receipt for it. Contact the employer if you need one.
          </p>
        )}
        <h3 className="eng-h3">Evaluation</h3>
        <div className="aw-row">
          <StatusChip tone={evaluation.tone} label={evaluation.label} />
          <span className="muted">{evaluation.explanation}</span>
        </div>
        {receipt && receipt.files.length > 0 ? (
          <details className="eng-disclosure mt-3">
            <summary>Files received ({receipt.files.length})</summary>
            <ul className="aw-file-list">
              {receipt.files.map((f) => (
                <li key={f.path}>
                  <code>{f.path}</code> <span className="muted">{byteSize(f.bytes)}</span>
                </li>
              ))}
            </ul>
          </details>
        ) : null}
        {receipt && receipt.proves.length > 0 ? (
          <details className="eng-disclosure mt-3">
            <summary>What this receipt proves</summary>
            <BulletList items={receipt.proves} />
          </details>
        ) : null}
        {receipt && receipt.doesNotProve.length > 0 ? (
          <details className="eng-disclosure mt-3">
            <summary>What it does not prove</summary>
            <BulletList items={receipt.doesNotProve} />
          </details>
        ) : null}
        {web.error ? <p className="error" role="alert">{web.error}</p> : null}
        <div className="eng-actions">
          <button
            type="button"
            className="btn ghost"
            disabled={web.busy}
            onClick={() => web.run(() => authoredClient.openOnWeb(view.attempt.id))}
          >
            Open on {platformWebHost}
            <Icon name="external" />
          </button>
        </div>
      </section>
      {error ? <p className="error" role="alert">{error}</p> : report ? <ReportPanel report={report} /> : null}
    </>
  );
}

// When Quorin cannot be reached but this computer holds the accepted submission.
export function SavedReceiptPanel({ frozen, error, onRetry }: { frozen: Frozen; error: string; onRetry: () => void }) {
  const receipt = decodeReceipt(frozen.receipt);
  return (
    <section className="eng-panel">
      <div className="chip-row">
        <StatusChip tone="success" label="Received by Quorin" />
        <StatusChip tone="muted" label="Copy saved on this computer" />
      </div>
      <h2 className="eng-panel-title mt-3">Submission receipt</h2>
      <p className="eng-panel-lead">
        Quorin cannot be reached right now. This is the receipt Quorin returned when it accepted your submission. {error}
      </p>
      {receipt ? <ReceiptFacts receipt={receipt} title="This task" frozen={frozen} /> : <FrozenFacts frozen={frozen} />}
      <div className="eng-actions">
        <button type="button" className="btn ghost" onClick={onRetry}>
          Try again
        </button>
      </div>
    </section>
  );
}
