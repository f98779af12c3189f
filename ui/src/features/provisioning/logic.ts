// The six steps of preparing a session's workspace, as "provision-progress" reports them.
import { isRecord, text } from "../../shared/decode";

export const STEPS = [
  { id: "version", label: "Checking app version" },
  { id: "preflight", label: "Checking this device" },
  { id: "fetch", label: "Downloading assignment" },
  { id: "runtime", label: "Checking test runner" },
  { id: "start", label: "Starting your session" },
  { id: "materialize", label: "Preparing workspace" },
] as const;

export type StepId = (typeof STEPS)[number]["id"];
export type StepState = "pending" | "started" | "ok" | "failed";

export type Provisioning = {
  steps: Record<StepId, StepState>;
  failedStep: StepId | null;
  error: string | null;
  running: boolean;
};

const allPending = (): Record<StepId, StepState> =>
  Object.fromEntries(STEPS.map((s) => [s.id, "pending"])) as Record<StepId, StepState>;

export const INITIAL: Provisioning = { steps: allPending(), failedStep: null, error: null, running: false };

export type ProvisionEvent =
  | { type: "run" }
  | { type: "progress"; payload: unknown }
  | { type: "failed"; error: string }
  | { type: "settled" };

const isStep = (v: unknown): v is StepId => STEPS.some((s) => s.id === v);
const isState = (v: unknown): v is StepState => v === "started" || v === "ok" || v === "failed";

export function reduce(p: Provisioning, e: ProvisionEvent): Provisioning {
  switch (e.type) {
    case "run":
      return { steps: allPending(), failedStep: null, error: null, running: true };
    case "progress": {
      if (!isRecord(e.payload) || !isStep(e.payload.step) || !isState(e.payload.state)) return p;
      const { step, state } = e.payload;
      const next = { ...p, steps: { ...p.steps, [step]: state } };
      if (state !== "failed") return next;
      return { ...next, failedStep: step, error: text(e.payload.message) || "Provisioning failed." };
    }
    case "failed":
      // A step's own message tells more than the command's.
      return p.error !== null ? p : { ...p, error: e.error };
    case "settled":
      return { ...p, running: false };
  }
}

export function glyph(state: StepState): string {
  return state === "ok" ? "✓" : state === "failed" ? "✗" : state === "started" ? "…" : "○";
}

export function stateLine(state: StepState): string {
  return state === "ok" ? "Passed" : state === "started" ? "Checking…" : state === "failed" ? "Needs attention" : "Waiting";
}
