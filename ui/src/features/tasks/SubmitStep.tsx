import { Dialog } from "../../shared/Dialog";
import { dateTime } from "../../shared/format";
import { byteSize } from "../../shared/tasks";
import { BulletList } from "../../shared/TaskWidgets";
import type { Detail, Prompt } from "./detail";
import { acceptedUpload, handoffProblems, verifiedLocally } from "./logic";
import { useSubmit } from "./useSubmit";
import type { TaskPageState } from "./useTaskPage";

// Section "3. Submit" and its confirmation.
export function SubmitStep({
  attemptId,
  detail,
  prompts,
  fields,
  answers,
  page,
  onSignInExpired,
}: {
  attemptId: string;
  detail: Detail;
  prompts: Prompt[];
  fields: string[];
  answers: Record<string, string>;
  page: TaskPageState;
  onSignInExpired: () => void;
}) {
  const step = useSubmit(attemptId, page.load, onSignInExpired);
  const accepted = acceptedUpload(detail.view.uploads);
  const problems = handoffProblems(prompts, fields, answers);
  const ready = accepted !== null && problems.length === 0 && !step.submitting && !step.delivered;
  return (
    <div className="eng-submit">
      {!accepted ? (
        <p>Upload a package that passes Quorin’s checks first.</p>
      ) : !verifiedLocally(accepted, detail.local) ? (
        <p className="muted">
          The accepted upload was not built by this app on this computer (or its fingerprint does not match what was built
          here). It will be submitted as Quorin stored it.
        </p>
      ) : null}
      {problems.length > 0 ? <BulletList items={problems} /> : null}
      {step.error ? (
        <p className="error" role="alert">
          {step.error}
        </p>
      ) : null}
      <div className="eng-actions">
        <button type="button" className="btn" disabled={!ready} onClick={step.openDialog}>
          Review and submit
        </button>
      </div>
      {step.open && accepted ? (
        <Dialog
          title="Submit this work?"
          onClose={step.closeDialog}
          actions={[
            { label: "Keep working", kind: "ghost", onClick: step.closeDialog, disabled: step.submitting },
            {
              label: "Submit",
              onClick: () => void step.submit(accepted.id, answers),
              disabled: step.submitting,
              busyLabel: "Submitting…",
            },
          ]}
        >
          <p>You can submit once. After this, the ZIP and your answers are sealed and sent for review.</p>
          <div className="receipt-box mono eng-receipt-lines">
            <p>
              archive {accepted.byte_size !== null ? byteSize(accepted.byte_size) : "size unknown"} ·{" "}
              {accepted.file_list.length} files
            </p>
            {accepted.sha256 ? <p className="hash">sha256 {accepted.sha256}</p> : null}
            <p>uploaded {dateTime(accepted.created_at)}</p>
          </div>
          <p className="muted">If you changed files after this upload, keep working and upload again first.</p>
        </Dialog>
      ) : null}
    </div>
  );
}
