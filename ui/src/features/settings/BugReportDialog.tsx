import { useId, useRef } from "react";
import { Callout } from "../../shared/Callout";
import { Dialog } from "../../shared/Dialog";
import { byteSize } from "../../shared/tasks";
import { DESCRIPTION_MAX, EXPECTED_MAX, receiptReference, SCREENSHOT_ACCEPT, SEVERITIES, STEPS_MAX } from "./bugReport";
import { useBugReportForm } from "./useBugReport";

// "Report a bug", opened from the page `pageId`. While a report is being sent the
// dialog stays open whatever is pressed, so its receipt is never missed.
export function BugReportDialog({ pageId, onClose }: { pageId: string; onClose: () => void }) {
  const { form, problem, change, choose, send } = useBugReportForm(pageId);
  const file = useRef<HTMLInputElement>(null);
  const ids = { what: useId(), steps: useId(), expected: useId(), shot: useId(), problem: useId() };
  const close = () => {
    if (!form.sending) onClose();
  };

  if (form.receipt !== null) {
    return (
      <Dialog title="Report sent" onClose={close} actions={[{ label: "Done", onClick: onClose }]}>
        <div role="status">
          <p>Thanks, we have your report. Quote this reference if you contact us about it:</p>
          <p className="mono bug-reference">{receiptReference(form.receipt)}</p>
          <p className="muted">You can follow its status under Privacy &amp; settings.</p>
        </div>
      </Dialog>
    );
  }

  const showProblem = form.tried && problem !== null;
  const descriptionInvalid = showProblem && form.severity !== null;
  return (
    <Dialog
      title="Report a bug"
      onClose={close}
      actions={[
        { label: "Cancel", kind: "ghost", onClick: onClose, disabled: form.sending },
        {
          label: form.sendError ? "Try again" : "Send report",
          onClick: () => void send(),
          disabled: form.sending,
          busyLabel: "Sending…",
        },
      ]}
    >
      <div className="bug-form">
        <p className="muted">Tell us what went wrong. A person on the team reads every report.</p>
        {form.sendError ? (
          <Callout tone="error">
            <p>{form.sendError}</p>
          </Callout>
        ) : null}
        <label className="field" htmlFor={ids.what}>
          <span>What happened?</span>
        </label>
        <textarea
          id={ids.what}
          className="textarea"
          rows={4}
          maxLength={DESCRIPTION_MAX}
          placeholder="What went wrong, and where?"
          disabled={form.sending}
          aria-invalid={descriptionInvalid || undefined}
          aria-describedby={showProblem ? ids.problem : undefined}
          value={form.description}
          onChange={(e) => change({ description: e.target.value })}
        />
        <label className="field" htmlFor={ids.steps}>
          <span>Steps to reproduce (optional)</span>
        </label>
        <textarea
          id={ids.steps}
          className="textarea"
          rows={3}
          maxLength={STEPS_MAX}
          disabled={form.sending}
          value={form.steps}
          onChange={(e) => change({ steps: e.target.value })}
        />
        <label className="field" htmlFor={ids.expected}>
          <span>What did you expect? (optional)</span>
        </label>
        <textarea
          id={ids.expected}
          className="textarea"
          rows={2}
          maxLength={EXPECTED_MAX}
          disabled={form.sending}
          value={form.expected}
          onChange={(e) => change({ expected: e.target.value })}
        />
        <fieldset className="bug-severity" disabled={form.sending}>
          <legend>How serious is it?</legend>
          {SEVERITIES.map((s) => (
            <label key={s.id} className={form.severity === s.id ? "bug-choice chosen" : "bug-choice"}>
              <input
                type="radio"
                name="severity"
                value={s.id}
                checked={form.severity === s.id}
                onChange={() => change({ severity: s.id })}
              />
              <span>{s.label}</span>
              <span className="muted">{s.hint}</span>
            </label>
          ))}
        </fieldset>
        <label className="field" htmlFor={ids.shot}>
          <span>Screenshot (optional)</span>
        </label>
        {/* The chooser itself stays for the keyboard and the label; what shows is our own button. */}
        <div className="file-pick">
          <input
            id={ids.shot}
            ref={file}
            className="file-pick-input"
            type="file"
            accept={SCREENSHOT_ACCEPT}
            disabled={form.sending}
            onChange={(e) => choose(e.target.files?.[0] ?? null)}
          />
          <label htmlFor={ids.shot} className="btn ghost sm">
            {form.screenshot ? "Choose another" : "Choose a screenshot"}
          </label>
          {form.screenshot ? (
            <>
              <span className="file-pick-name">
                {form.screenshot.name} · {byteSize(form.screenshot.size)}
              </span>
              <button
                type="button"
                className="link-btn"
                disabled={form.sending}
                onClick={() => {
                  change({ screenshot: null });
                  if (file.current) file.current.value = "";
                }}
              >
                Remove
              </button>
            </>
          ) : (
            <span className="muted">No screenshot chosen</span>
          )}
        </div>
        {form.screenshotProblem ? (
          <p className="pj-inline-error" role="alert">
            {form.screenshotProblem}
          </p>
        ) : (
          <p className="muted">PNG, JPEG or WebP, up to 3 MB. Only Quorin staff who triage bugs can open it. Check it shows nothing private.</p>
        )}
        {showProblem ? (
          <p className="pj-inline-error" id={ids.problem} role="alert">
            {problem}
          </p>
        ) : null}
        <p className="muted">We attach the screen you are on and this app&apos;s version.</p>
      </div>
    </Dialog>
  );
}
