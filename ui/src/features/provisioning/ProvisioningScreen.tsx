import { BrandCard, SetupStep } from "../../shared/BrandLockup";
import { glyph, stateLine, STEPS } from "./logic";
import { useProvisioning } from "./useProvisioning";
import "../../shared/screenStyles";

// Prepares a joined session's workspace and shows its six steps as they run.
export function ProvisioningScreen({ onDone, onBack }: { onDone: (session: unknown) => void; onBack: () => void }) {
  const { state, retry } = useProvisioning(onDone);
  return (
    <BrandCard
      title="Prepare your workspace"
      phases={{ labels: ["1 · Account", "2 · Assignment", "3 · Environment"], current: 2 }}
    >
      <p className="page-sub">
        We check your device, download the assignment, and prepare local execution. For timed tasks, the server
        starts the clock at the “Start session” step.
      </p>
      <ul className="provision-steps">
        {STEPS.map((step) => {
          const s = state.steps[step.id];
          return (
            <SetupStep
              key={step.id}
              className={s}
              mark={s === "ok" ? "yes" : s === "failed" ? "no" : null}
              glyph={glyph(s)}
              label={step.label}
              state={stateLine(s) + (state.failedStep === step.id && state.error ? ` — ${state.error}` : "")}
            />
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
    </BrandCard>
  );
}
