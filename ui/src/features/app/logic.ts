// The application state machine: which screen fills the window, and how the sign-in,
// the recovery verdict and the simulation session route the candidate.
import type { sessionClient } from "../../bridge";
import { isAuthRequired, errorText } from "../../bridge";
import { isRecord, num, text } from "../../shared/decode";
import { decodeReceipt, type Receipt } from "../../shared/receipt";
import { profileName, type SessionView, type Summary } from "../../shared/session";
import { writeText, type Store } from "../../shared/storage";

export type AppState =
  | "loading"
  | "signin"
  | "signin-waiting"
  | "onboarding"
  | "consent"
  | "update-required"
  | "locked"
  | "provisioning"
  | "submitted"
  | "home"
  | "workspace";

export const SIGNED_OUT: Summary = { signed_in: false, email: null, expires_at: null };

export type Gate =
  | { kind: "blocked"; current: string; minimum: string; download_url: string | null }
  | { kind: "current"; update_available: boolean; latest: string | null; download_url: string | null }
  | { kind: "unknown" };

export const EXPIRED_TEXT = "Your sign-in expired. Please sign in again.";

export function decodeSummary(value: unknown): Summary {
  if (!isRecord(value)) return SIGNED_OUT;
  const expires = num(value.expires_at);
  return {
    signed_in: value.signed_in === true,
    email: text(value.email),
    expires_at: expires !== null && expires > 0 ? expires : null,
  };
}

export function decodeSession(value: unknown): SessionView | null {
  if (!isRecord(value)) return null;
  return {
    status: text(value.status) ?? "idle",
    platform_session_id: text(value.platform_session_id) || null,
    title: text(value.title) || null,
    organization: text(value.organization) || null,
    duration_minutes: num(value.duration_minutes) ?? 0,
    ends_at: text(value.ends_at) || null,
    started_at: text(value.started_at) || null,
    consent_accepted: value.consent_accepted === true,
    scenario_id: text(value.scenario_id) || null,
  };
}

export function decodeGate(value: unknown): Gate {
  if (!isRecord(value)) return { kind: "unknown" };
  if (value.kind === "blocked") {
    return {
      kind: "blocked",
      current: text(value.current) ?? "",
      minimum: text(value.minimum) ?? "",
      download_url: text(value.download_url) || null,
    };
  }
  if (value.kind === "current") {
    return {
      kind: "current",
      update_available: value.update_available === true,
      latest: text(value.latest) || null,
      download_url: text(value.download_url) || null,
    };
  }
  return { kind: "unknown" };
}

export function onboardingKey(email: string | null): string {
  return `quorin-onboarding-${email || "anon"}`;
}

export function versionText(gate: Gate | null): string | null {
  if (gate?.kind === "blocked") {
    return `This app (v${gate.current}) is below the minimum version the platform supports (v${gate.minimum}). Update Quorin to start your assessment — your invite and progress are unaffected.`;
  }
  if (gate?.kind === "current" && gate.update_available) {
    const latest = gate.latest ? ` (v${gate.latest})` : "";
    return `A newer Quorin version${latest} is available. You can finish this assessment first — updating never restarts it without your consent.`;
  }
  return null;
}

export function stateForStatus(status: string | undefined): RoutedState {
  switch (status) {
    case "active":
      return "workspace";
    case "submitted":
      return "submitted";
    case "joined":
      return "consent";
    default:
      return "home";
  }
}

export type MachineDeps = {
  client: Pick<
    typeof sessionClient,
    "recoveryStatus" | "sessionStatus" | "getProfile" | "getReceipt" | "checkClientVersion"
  >;
  storage: Store | null;
};

export async function needsOnboarding(deps: MachineDeps, email: string | null): Promise<boolean> {
  if (!deps.storage) return false;
  let stored: string | null;
  try {
    stored = deps.storage.getItem(onboardingKey(email));
  } catch {
    return false;
  }
  if (stored) return false;
  let profile: unknown;
  try {
    profile = await deps.client.getProfile();
  } catch {
    return false;
  }
  const name = profileName(profile);
  if (name === null) return true;
  // A name the platform derived from the address counts as no name.
  return email !== null && email !== "" && name.toLowerCase() === email.split("@")[0].toLowerCase();
}

export type RoutedState = "workspace" | "submitted" | "consent" | "home";

export type Route =
  | { state: "locked"; pid: number | null }
  | { state: "onboarding" }
  | { state: RoutedState; session: SessionView | null; receipt: Receipt | null };

// Rejects with the failure of `session_status`.
export async function routeAfterSignIn(deps: MachineDeps, summary: Summary): Promise<Route> {
  let verdict: unknown = null;
  try {
    verdict = await deps.client.recoveryStatus();
  } catch {
    // No verdict.
  }
  if (isRecord(verdict) && verdict.kind === "locked") return { state: "locked", pid: num(verdict.pid) };
  const session = decodeSession(await deps.client.sessionStatus());
  if ((session?.status ?? "idle") === "idle" && (await needsOnboarding(deps, summary.email))) {
    return { state: "onboarding" };
  }
  let receipt: Receipt | null = null;
  if (session?.status === "submitted") {
    try {
      receipt = decodeReceipt(await deps.client.getReceipt());
    } catch {
      // The receipt document shows its unavailable form.
    }
  }
  return { state: stateForStatus(session?.status), session, receipt };
}

export type Joined = { session: SessionView | null; gate: Gate | null; notice: string | null };

export async function checkAfterJoin(deps: MachineDeps, session: SessionView | null): Promise<Joined> {
  let gate: Gate | null = null;
  try {
    gate = decodeGate(await deps.client.checkClientVersion());
  } catch {
    // The version server is out of reach; the candidate may go on.
  }
  return { session, gate, notice: gate?.kind === "current" ? versionText(gate) : null };
}

export function storeSkipped(storage: Store | null, email: string | null): void {
  writeText(storage, onboardingKey(email), JSON.stringify({ skipped: true }));
}

// The machine's record of what it knows.
export type Machine = {
  state: AppState;
  summary: Summary;
  session: SessionView | null;
  receipt: Receipt | null;
  error: string | null;
  busy: boolean;
  returnLink: string;
  gate: Gate | null;
  updateNotice: string | null;
  lockPid: number | null;
  // A timed engineering task is open in the shell.
  timedTask: boolean;
  // The number of the last bridge call started before the current sign-in was known: a
  // refusal of that call or an earlier one belongs to a sign-in already gone.
  since: number;
};

export const INITIAL: Machine = {
  state: "loading",
  summary: SIGNED_OUT,
  session: null,
  receipt: null,
  error: null,
  busy: false,
  returnLink: "",
  gate: null,
  updateNotice: null,
  lockPid: null,
  timedTask: false,
  since: 0,
};

export type MachineEvent =
  | { type: "start-failed" }
  | { type: "clear-error" }
  | { type: "signed-in"; summary: Summary; since: number }
  | { type: "routed"; route: Route; from: AppState }
  | { type: "auth-changed-out"; summary: Summary }
  | { type: "auth-error"; message: string }
  | { type: "busy" }
  | { type: "settled" }
  | { type: "failed"; error: unknown }
  | { type: "waiting" }
  | { type: "cancel-waiting" }
  | { type: "return-link"; text: string }
  | { type: "link-sent" }
  | { type: "onboarded" }
  | { type: "joined"; joined: Joined }
  | { type: "join-failed"; error: unknown }
  | { type: "continue" }
  | { type: "expired" }
  | { type: "refused"; call: number }
  | { type: "consent-accepted" }
  | { type: "consent-back" }
  | { type: "gate"; gate: Gate }
  | { type: "still-locked"; pid: number | null }
  | { type: "provisioned"; session: SessionView | null }
  | { type: "provisioning-back" }
  | { type: "home" }
  | { type: "submitted"; receipt: Receipt | null }
  | { type: "signed-out" }
  | { type: "timed-task"; timed: boolean };

export function applyRoute(m: Machine, route: Route): Machine {
  switch (route.state) {
    case "locked":
      return { ...m, state: "locked", lockPid: route.pid };
    case "onboarding":
      return { ...m, state: "onboarding" };
    default:
      return { ...m, state: route.state, session: route.session, receipt: route.receipt };
  }
}

// The platform no longer takes the sign-in: back to the sign-in screen, signed out.
// The session view stays, so signing in again routes to it; local work is not touched.
function expire(m: Machine): Machine {
  return { ...m, state: "signin", error: EXPIRED_TEXT, summary: SIGNED_OUT, busy: false };
}

export function transition(m: Machine, e: MachineEvent): Machine {
  switch (e.type) {
    case "start-failed":
      return { ...m, state: "signin" };
    case "clear-error":
      return { ...m, error: null };
    case "signed-in":
      return { ...m, summary: e.summary, error: null, since: e.since };
    case "routed":
      // A routing that started on another screen than the one now shown comes too late.
      return m.state === e.from ? applyRoute(m, e.route) : m;
    case "auth-changed-out":
      return { ...m, summary: e.summary, session: null, state: "signin" };
    case "auth-error":
      return { ...m, error: e.message, state: "signin" };
    case "busy":
      return { ...m, busy: true, error: null };
    case "settled":
      return { ...m, busy: false };
    case "failed":
      return { ...m, error: errorText(e.error) };
    case "waiting":
      return { ...m, state: "signin-waiting" };
    case "cancel-waiting":
      return m.state === "signin-waiting" ? { ...m, state: "signin" } : m;
    case "return-link":
      return { ...m, returnLink: e.text };
    case "link-sent":
      return { ...m, returnLink: "" };
    case "onboarded":
      return { ...m, state: "home" };
    case "joined": {
      const { session, gate, notice } = e.joined;
      const next = { ...m, session, gate, updateNotice: notice ?? m.updateNotice };
      if (gate?.kind === "blocked") return { ...next, state: "update-required" };
      return { ...next, state: session?.consent_accepted ? "provisioning" : "consent" };
    }
    case "join-failed":
      return isAuthRequired(e.error) ? expire(m) : { ...m, state: "home", error: errorText(e.error) };
    case "continue":
      return { ...m, state: stateForStatus(m.session?.status) };
    case "expired":
      return expire(m);
    case "refused":
      // Once per sign-in, and only for calls made under it: a refusal while signed out
      // (a wrong password, say) is the sign-in screen's own error.
      return m.summary.signed_in && e.call > m.since ? expire(m) : m;
    case "consent-accepted":
      return { ...m, state: "provisioning" };
    case "consent-back":
      return { ...m, state: "home" };
    case "gate":
      return { ...m, gate: e.gate, state: e.gate.kind === "blocked" ? m.state : "consent" };
    case "still-locked":
      return { ...m, lockPid: e.pid, state: "locked" };
    case "provisioned":
      return { ...m, session: e.session ?? m.session, state: "workspace" };
    case "provisioning-back":
      return { ...m, state: "consent" };
    case "home":
      return { ...m, state: "home" };
    case "submitted":
      return {
        ...m,
        receipt: e.receipt,
        session: m.session ? { ...m.session, status: "submitted" } : m.session,
        state: "submitted",
      };
    case "signed-out":
      return { ...m, receipt: null, session: null, summary: SIGNED_OUT, state: "signin" };
    case "timed-task":
      return m.timedTask === e.timed ? m : { ...m, timedTask: e.timed };
  }
}

// What the consent card says about the session.
export function consentIntro(session: SessionView | null): {
  title: string;
  organization: string | null;
  minutes: number | null;
} {
  return {
    title: session?.title ?? "your assignment",
    organization: session?.organization ?? null,
    minutes: session && session.duration_minutes !== 0 ? session.duration_minutes : null,
  };
}

// The update prompt waits while provisioning, in the workbench, and while the shell
// shows a task whose timer runs.
export function updatePromptHeld(m: Pick<Machine, "state" | "timedTask">): boolean {
  return m.state === "provisioning" || m.state === "workspace" || (m.state === "home" && m.timedTask);
}

// The screens that load on their own, past the start-up and sign-in screens.
export type LazyScreen = "shell" | "onboarding" | "provisioning" | "workbench" | "receipt";

// The screen past the interface script that this state shows, if any. The start-up
// status stays up until its code is in, so the window goes from the one to the other
// without an empty frame.
export function shownScreen(m: Pick<Machine, "state" | "session">): LazyScreen | null {
  switch (m.state) {
    case "home":
      return "shell";
    case "workspace":
      return m.session?.status === "active" ? "workbench" : "shell";
    case "onboarding":
      return "onboarding";
    case "provisioning":
      return "provisioning";
    case "submitted":
      return "receipt";
    default:
      return null;
  }
}

// The screens whose code loads while this one shows, because they can follow it at
// once: a screen that came up only after its code loaded would pass a short step by
// unseen, or show a blank frame between two screens. The sign-in screen at rest loads
// none, so an idle window holds only what it shows.
export function screensAhead(m: Pick<Machine, "state" | "busy">): LazyScreen[] {
  switch (m.state) {
    case "signin":
      return m.busy ? ["shell", "onboarding"] : [];
    case "signin-waiting":
      return ["shell", "onboarding"];
    case "consent":
      return ["provisioning", "workbench"];
    case "provisioning":
      return ["workbench"];
    case "workspace":
      return ["receipt"];
    default:
      return [];
  }
}

export function lockedText(pid: number | null): string {
  const process = pid !== null ? ` (process ${pid})` : "";
  return `This assignment is already open in another Quorin window on this computer${process}. To protect your work, only one window may hold it at a time.`;
}
