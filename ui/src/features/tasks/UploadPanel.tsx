import { dateTime } from "../../shared/format";
import { byteSize, exclusionLabel } from "../../shared/tasks";
import type { Detail } from "./detail";
import { BulletList } from "../../shared/TaskWidgets";
import { PHASE_TEXT, planSummary, uploadStatusText } from "./logic";
import { useUpload } from "./useUpload";

// Section "1. Package your project": what the package would hold, and the upload.
export function UploadPanel({ attemptId, detail, onUploaded }: { attemptId: string; detail: Detail; onUploaded: () => void }) {
  const up = useUpload(attemptId, onUploaded);
  if (!detail.local) {
    return (
      <div className="eng-upload">
        <p>
          This computer does not have the project folder for this task yet. Download the starter here, or upload from the
          web if you worked in a folder you set up there.
        </p>
        <p className="muted">
          Downloading again creates a fresh copy of the starter; it does not contain changes you made elsewhere.
        </p>
      </div>
    );
  }
  const { plan, outcome } = up;
  const latest = detail.view.uploads[0];
  return (
    <div className="eng-upload">
      <p>
        Check the package to see exactly which files from the project folder would be uploaded and which are left out.
        Uploading does not submit; you can upload again until you submit.
      </p>
      <div className="eng-actions">
        <button type="button" className="btn ghost" disabled={up.checking || up.phase !== null} onClick={up.check}>
          {up.checking ? "Checking…" : plan ? "Check again" : "Check package"}
        </button>
        <button
          type="button"
          className="btn"
          disabled={!plan || plan.problems.length > 0 || up.phase !== null}
          onClick={up.upload}
        >
          {up.phase ? PHASE_TEXT[up.phase] : "Upload package"}
        </button>
      </div>
      {up.error ? (
        <p className="error" role="alert">
          {up.error}
        </p>
      ) : null}
      {plan ? (
        <div className="eng-plan">
          <p className="strong">{planSummary(plan)}</p>
          {plan.problems.length > 0 ? (
            <ul className="eng-bullets eng-problems">
              {plan.problems.map((p, i) => (
                <li key={i}>{p}</li>
              ))}
            </ul>
          ) : null}
          <details className="eng-disclosure">
            <summary>Included files ({plan.included.length})</summary>
            <ul className="eng-files">
              {plan.included.map((f) => (
                <li key={f.path}>
                  <code>
                    {plan.root}/{f.path}
                  </code>
                  <span className={f.change === "unchanged" ? "chip" : "chip chip-warn"}>{f.change}</span>
                  <span className="muted tabular">{byteSize(f.bytes)}</span>
                </li>
              ))}
            </ul>
          </details>
          {plan.excluded.length > 0 ? (
            <details className="eng-disclosure">
              <summary>Left out ({plan.excluded.length})</summary>
              <ul className="eng-files">
                {plan.excluded.map((f) => (
                  <li key={f.path}>
                    <code>{f.path}</code>
                    <span className="muted">{exclusionLabel(f.reason)}</span>
                  </li>
                ))}
              </ul>
            </details>
          ) : null}
          {plan.removedFromStarter.length > 0 ? (
            <details className="eng-disclosure">
              <summary>Starter files you removed ({plan.removedFromStarter.length})</summary>
              <BulletList items={plan.removedFromStarter} />
            </details>
          ) : null}
        </div>
      ) : null}
      {outcome ? (
        <div className={outcome.upload.status === "accepted" ? "receipt-box eng-upload-box ok" : "receipt-box eng-upload-box bad"} role="status">
          <p className="strong">{uploadStatusText(outcome.upload)}</p>
          <p className="muted tabular">
            {outcome.fileCount} files · {byteSize(outcome.localBytes)} · SHA-256 {outcome.localSha256.slice(0, 16)}…
          </p>
          {outcome.upload.status === "accepted" && !outcome.matchesLocal ? (
            <p className="error">
              Quorin’s copy has a different SHA-256 than the archive built here. Upload again before submitting.
            </p>
          ) : null}
        </div>
      ) : latest ? (
        <div className={latest.status === "accepted" ? "receipt-box eng-upload-box ok" : "receipt-box eng-upload-box bad"} role="status">
          <p className="strong">Latest upload: {uploadStatusText(latest)}</p>
          <p className="muted tabular">
            {dateTime(latest.created_at)}
            {latest.byte_size !== null ? ` · ${byteSize(latest.byte_size)}` : ""}
            {latest.sha256 ? ` · SHA-256 ${latest.sha256.slice(0, 16)}…` : ""}
          </p>
        </div>
      ) : null}
    </div>
  );
}
