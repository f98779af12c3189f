import { dateTime } from "../../shared/format";
import { byteSize } from "../../shared/tasks";
import { StatusChip } from "../../shared/Status";
import { StepList } from "../../shared/TaskHeader";
import type { Detail } from "./detail";
import { processingStep, receiptMatchesLocal, RECEIPT_STEPS } from "./logic";

// What Quorin stored when the attempt was submitted, from the platform's view, else
// from this computer's record.
export function ReceiptPanel({ detail }: { detail: Detail }) {
  const receipt = detail.view.receipt ?? detail.local?.receipt ?? null;
  if (!receipt) {
    const at = detail.view.attempt.submittedAt;
    return (
      <section className="eng-panel">
        <h2 className="eng-panel-title">Submitted</h2>
        <p className="eng-panel-lead">
          Submitted{at ? ` ${dateTime(at)}` : ""}. The receipt is not available from the server right now; reopen this task
          to load it.
        </p>
      </section>
    );
  }
  const processing = processingStep(receipt.processing);
  return (
    <section className="eng-panel" aria-labelledby="eng-receipt-title">
      <div className="row">
        <h2 className="eng-panel-title" id="eng-receipt-title">
          Submission receipt
        </h2>
        {receipt.late ? <StatusChip tone="attention" label="Late" /> : null}
      </div>
      <StepList label="Progress" steps={RECEIPT_STEPS} current={processing.index} className="eng-receipt-steps" />
      <p className={processing.delayed ? "error" : "muted mt-3"}>{processing.note}</p>
      <div className="receipt-box mono eng-receipt-lines mt-3">
        <p>submitted {dateTime(receipt.submittedAt)}</p>
        <p>archive {byteSize(receipt.archiveBytes)}</p>
        <p className="hash">sha256 {receipt.archiveSha256}</p>
        <p>submission {receipt.submissionId}</p>
      </div>
      <p className="muted mt-3">
        {receiptMatchesLocal(receipt, detail.local)
          ? "This fingerprint matches the archive this app built and uploaded from your project folder."
          : "This archive was not the last one built by this app on this computer, so it cannot be compared with a local copy here."}
      </p>
    </section>
  );
}
