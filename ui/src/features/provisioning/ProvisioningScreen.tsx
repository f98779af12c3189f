import { BrandLockup } from "../../shared/BrandLockup";
import { glyph, stateLine, STEPS } from "./logic";
import { useProvisioning } from "./useProvisioning";

// Prepares a joined session's workspace and shows its six steps as they run.
export function ProvisioningScreen({ onDone, onBack }: { onDone: (session: unknown) => void; onBack: () => void }) {
  const { state, retry } = useProvisioning(onDone);
  return (
    <main className="screen light-surface">
      <section className="card">
        <div className="brand">
          <BrandLockup size={32} />
        </div>
        <ol className="provision-phases" aria-label="Progress">
          <li>1 · Account</li>
          <li>2 · Assignment</li>
          <li className="current" aria-current="step">
            3 · Environment
          </li>
        </ol>
        <h1 className="page-title">Prepare your workspace</h1>
        <p className="page-sub">
          We check your device, download the assignment, and prepare local execution. For timed tasks, the server
          starts the clock at the “Start session” step.
        </p>
        <ul className="provision-steps">
          {STEPS.map((step) => {
            const s = state.steps[step.id];
            return (
              <li key={step.id} className={`provision-step ${s}`}>
                <span className={`step-glyph${s === "ok" ? " yes" : s === "failed" ? " no" : ""}`} aria-hidden="true">
                  {glyph(s)}
                </span>
                <span className="provision-step-text">
                  <span className="provision-step-label">{step.label}</span>
                  <span className="provision-step-state">
                    {stateLine(s)}
                    {state.failedStep === step.id && state.error ? ` — ${state.error}` : ""}
                  </span>
                </span>
              </li>
            );
          })}
        </ul>
        {state.error ? (
          <>
            <p className="error" role="alert">
              {state.error}
            </p>
            <div className="row mt-4">
              <button type="button" className="btn ghost" onClick={onBack} disabled={state.running}>
                Back
              </button>
              <span className="spacer" />
              <button type="button" className="btn" onClick={() => void retry()} disabled={state.running}>
                {state.running ? "Retrying…" : "Retry"}
              </button>
            </div>
          </>
        ) : null}
      </section>
    </main>
  );
}
