// The update prompt's states and what it shows in each.
import type { Update, UpdateEvent } from "../../bridge";

export const FIRST_CHECK_MS = 8_000;
export const CHECK_EVERY_MS = 21_600_000;

export type PromptState =
  | { kind: "idle" }
  | { kind: "available"; update: Update }
  | { kind: "installing"; update: Update; received: number; total: number | null }
  | { kind: "failed"; update: Update; message: string };

export const IDLE: PromptState = { kind: "idle" };

// A found update counts only while nothing is shown yet.
export function found(state: PromptState, update: Update): PromptState {
  return state.kind === "idle" ? { kind: "available", update } : state;
}

export function installing(update: Update): PromptState {
  return { kind: "installing", update, received: 0, total: null };
}

export function progressed(state: PromptState, event: UpdateEvent): PromptState {
  if (state.kind !== "installing") return state;
  if (event.event === "Started") return { ...state, total: event.contentLength ?? null };
  if (event.event === "Progress") return { ...state, received: state.received + event.chunkLength };
  return state;
}

export function percentage(state: PromptState): number | null {
  if (state.kind !== "installing" || !state.total) return null;
  return Math.min(100, Math.round((state.received / state.total) * 100));
}

export function visible(state: PromptState, hold: boolean, putOff: string | null): boolean {
  if (state.kind === "idle") return false;
  if (hold && state.kind !== "installing") return false;
  return !(state.kind === "available" && state.update.version === putOff);
}

export function title(state: PromptState): string {
  if (state.kind === "idle") return "";
  return state.kind === "installing"
    ? `Installing Quorin ${state.update.version}`
    : `Quorin ${state.update.version} is available`;
}

export function body(state: PromptState): string {
  switch (state.kind) {
    case "idle":
      return "";
    case "available":
      return "Installs in the background and restarts the app. Your files and sign-in are kept.";
    case "installing": {
      const percent = percentage(state);
      return percent === null ? "Downloading…" : `Downloading… ${percent}%`;
    }
    case "failed":
      return `The update didn't install: ${state.message}`;
  }
}

// The bar's fill as a fraction: 8 % until a percentage is known.
export function fill(state: PromptState): number {
  const percent = percentage(state);
  return (percent ?? 8) / 100;
}

export function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}
