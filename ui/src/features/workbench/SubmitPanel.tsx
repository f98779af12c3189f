import { Dialog } from "../../shared/Dialog";
import type { Receipt } from "../../shared/receipt";
import { EvidenceTag } from "../../shared/Status";
import { useSubmitPanel, type Answers } from "./useSubmitPanel";

const FIELDS: { key: keyof Answers; label: string }[] = [
  { key: "summary", label: "What did you change, in one paragraph?" },
  { key: "approach", label: "Approach & key decisions" },
  { key: "tradeoffs", label: "Tradeoffs / what you’d do with more time" },
];

// The handoff notes, the AI-use disclosure and the session's one submission.
export function SubmitPanel({
  sessionId,
  beforeSubmit,
  onSubmitted,
}: {
  sessionId: string | null;
  beforeSubmit: () => Promise<void>;
  onSubmitted: (receipt: Receipt | null) => void;
}) {
  const p = useSubmitPanel(sessionId, beforeSubmit, onSubmitted);
  return (
    <section className="wb-submit">
      <h3 className="wb-panel-title">
        Submit for review <EvidenceTag kind="observed" />
      </h3>
      <p className="muted">
        Submission is immutable. Your files, test record, and event trail are packaged with a SHA-256 receipt. A human
        reviews every submission.
      </p>
      {p.error && !p.dialog ? (
        <p className="error" role="alert">
          {p.error}
        </p>
      ) : null}
      {FIELDS.map((f) => (
        <label key={f.key} className="field mt-3">
          <span>{f.label}</span>
          <textarea className="textarea" rows={3} value={p.answers[f.key]} onChange={(e) => p.setAnswer(f.key, e.target.value)} />
        </label>
      ))}
      <label className="wb-check mt-3">
        <input type="checkbox" checked={p.disclosed} onChange={(e) => p.setDisclosed(e.target.checked)} />
        <span>I used external AI assistance during this simulation</span>
      </label>
      <p className="muted">Disclosed honestly; permitted tool use is never penalized.</p>
      <button type="button" className="btn mt-3" disabled={p.submitting} onClick={() => void p.review()}>
        Review & submit
      </button>
      {p.dialog ? (
        <Dialog
          title="Submit for review?"
          onClose={p.closeDialog}
          actions={[
            { label: "Keep working", kind: "ghost", onClick: p.closeDialog, disabled: p.submitting },
            { label: "Submit work", onClick: () => void p.submit(), disabled: p.submitting, busyLabel: "Submitting…" },
          ]}
        >
          {p.error ? (
            <p className="error" role="alert">
              {p.error}
            </p>
          ) : null}
          <p>
            This packages <strong>your files</strong>, <strong>your test record</strong>, and{" "}
            <strong>your event trail</strong> into one immutable submission with a SHA-256 receipt. You can’t edit after
            submitting.
          </p>
          {p.note ? <p className="muted">{p.note}</p> : null}
          {p.warning ? <p className="wb-error">{p.warning}</p> : null}
          <p>
            {p.disclosed
              ? "Your AI-assistance disclosure will be attached — permitted tool use is never penalized."
              : "You haven't disclosed external AI assistance. If you used any, go back and disclose it — honesty here is part of the assessment."}
          </p>
        </Dialog>
      ) : null}
    </section>
  );
}
