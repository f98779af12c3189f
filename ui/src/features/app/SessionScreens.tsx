// The full-window screens of the simulation session's way in: boot, consent, update
// required, already open elsewhere.
import { BrandCard, BrandLockup } from "../../shared/BrandLockup";
import type { SessionView } from "../../shared/session";
import { Spinner } from "../../shared/Status";
import { consentIntro, lockedText } from "./logic";

export function BootScreen() {
  return (
    <main className="screen light-surface boot-screen">
      <BrandLockup size={40} />
      <p className="boot-status" role="status">
        <Spinner /> Checking your sign-in…
      </p>
    </main>
  );
}

export function ConsentScreen({
  session,
  error,
  busy,
  notice,
  onBack,
  onAccept,
}: {
  session: SessionView | null;
  error: string | null;
  busy: boolean;
  notice: string | null;
  onBack: () => void;
  onAccept: () => void;
}) {
  const intro = consentIntro(session);
  return (
    <BrandCard title="Before you start">
      <p className="page-sub">
        This is a hiring simulation: <strong>{intro.title}</strong>
        {intro.organization ? (
          <>
            {" "}
            from <strong>{intro.organization}</strong>
          </>
        ) : null}
        {intro.minutes !== null ? ` · about ${intro.minutes} minutes` : null}.
      </p>
      <p className="mt-4">Here’s exactly what this app does and doesn’t do:</p>
      <ul className="consent-list">
        <li>
          <span className="step-glyph yes" aria-hidden="true">
            ✓
          </span>
          Syncs your brief, files, and progress with the Quorin platform so nothing is lost. You can inspect the
          event trail anytime.
        </li>
        <li>
          <span className="step-glyph yes" aria-hidden="true">
            ✓
          </span>
          Runs the scenario’s test suite locally on your machine when the assignment declares one.
        </li>
        <li>
          <span className="step-glyph no" aria-hidden="true">
            ✕
          </span>
          No keystroke logging, no screen recording, no monitoring of other apps or files. Teammates in the
          simulation are scripted and always labeled.
        </li>
      </ul>
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      {notice ? (
        <div className="callout callout-attention mt-3" role="status">
          <div className="callout-body">
            <p className="callout-title">Update available</p>
            <p>{notice}</p>
          </div>
        </div>
      ) : null}
      <div className="row mt-4">
        <span className="spacer" />
        <button type="button" className="btn ghost" onClick={onBack}>
          Back
        </button>
        <button type="button" className="btn" onClick={onAccept} disabled={busy}>
          {busy ? "Starting…" : "Accept and start"}
        </button>
      </div>
    </BrandCard>
  );
}

export function UpdateRequiredScreen({
  text,
  downloadUrl,
  error,
  busy,
  onCheck,
}: {
  text: string | null;
  downloadUrl: string | null;
  error: string | null;
  busy: boolean;
  onCheck: () => void;
}) {
  return (
    <BrandCard title="Update required">
      <p className="page-sub">{text}</p>
      {downloadUrl ? (
        <p className="mt-3">
          Latest release: <span className="mono">{downloadUrl}</span>
        </p>
      ) : null}
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="row mt-4">
        <button type="button" className="btn" onClick={onCheck} disabled={busy}>
          {busy ? "Checking…" : "I've updated — check again"}
        </button>
      </div>
    </BrandCard>
  );
}

export function LockedScreen({ pid, busy, onCheck }: { pid: number | null; busy: boolean; onCheck: () => void }) {
  return (
    <BrandCard title="Already open">
      <p className="page-sub">{lockedText(pid)}</p>
      <p className="mt-3">
        Close it there first, then continue here. If the other window is gone (for example after a crash), its lock
        goes stale and you’ll be let in automatically — your files are preserved.
      </p>
      <div className="row mt-4">
        <button type="button" className="btn" onClick={onCheck} disabled={busy}>
          {busy ? "Checking…" : "Check again"}
        </button>
      </div>
    </BrandCard>
  );
}
