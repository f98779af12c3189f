import { describe, expect, it } from "vitest";
import {
  checkAfterJoin,
  consentIntro,
  decodeGate,
  decodeSession,
  decodeSummary,
  EXPIRED_TEXT,
  INITIAL,
  lockedText,
  SIGNED_OUT,
  needsOnboarding,
  routeAfterSignIn,
  screensAhead,
  shownScreen,
  storeSkipped,
  transition,
  updatePromptHeld,
  versionText,
  type Machine,
  type MachineDeps,
  type MachineEvent,
} from "./logic";
import type { SessionView } from "../../shared/session";

const EMAIL = "candidate@example.com";

type Answer = unknown | Error;
type Setup = {
  recovery?: Answer;
  status?: Answer;
  profile?: Answer;
  receipt?: Answer;
  gate?: Answer;
  stored?: Record<string, string>;
  storage?: "broken" | "none";
};

function answer(value: Answer): Promise<unknown> {
  return value instanceof Error ? Promise.reject(value) : Promise.resolve(value);
}

function fakeDeps(setup: Setup): MachineDeps & { calls: string[]; stored: Record<string, string> } {
  const calls: string[] = [];
  const stored = { ...setup.stored };
  const given = (key: keyof Setup, fallback: Answer): Answer => (key in setup ? setup[key] : fallback);
  const call = (name: string, value: Answer) => () => {
    calls.push(name);
    return answer(value);
  };
  return {
    calls,
    stored,
    client: {
      recoveryStatus: call("recovery_status", given("recovery", { kind: "none" })),
      sessionStatus: call("session_status", given("status", { status: "idle" })),
      getProfile: call("get_profile", given("profile", { displayName: "Ada Lovelace" })),
      getReceipt: call("get_receipt", given("receipt", new Error("no receipt"))),
      checkClientVersion: call("check_client_version", given("gate", { kind: "unknown" })),
    },
    storage:
      setup.storage === "none"
        ? null
        : {
            getItem: (key) => {
              if (setup.storage === "broken") throw new Error("denied");
              return stored[key] ?? null;
            },
            setItem: (key, value) => {
              if (setup.storage === "broken") throw new Error("denied");
              stored[key] = value;
            },
          },
  };
}

const signedIn = { signed_in: true, email: EMAIL, expires_at: null };
const session = (status: string, extra: Partial<SessionView> = {}) => ({
  status,
  platform_session_id: "sim-1",
  title: "Fix the retry loop",
  organization: "Acme",
  duration_minutes: 90,
  ends_at: null,
  started_at: null,
  consent_accepted: false,
  scenario_id: null,
  ...extra,
});
const receipt = { submission_id: "s-1", sha256: "a", submitted_at: "2026-03-10T09:00:00Z", platform_receipt_id: "r-1" };

describe("routeAfterSignIn", () => {
  it.each<[string, Setup, string]>([
    ["a locked verdict wins over a submitted session", { recovery: { kind: "locked", pid: 4242 }, status: session("submitted") }, "locked"],
    ["a failed recovery check counts as no verdict", { recovery: new Error("x"), status: session("active") }, "workspace"],
    ["an idle candidate without a profile onboards", { profile: null }, "onboarding"],
    ["an empty display name onboards", { profile: { displayName: "   " } }, "onboarding"],
    ["a name equal to the address's local part onboards", { profile: { displayName: "Candidate" } }, "onboarding"],
    ["any stored onboarding value goes home", { profile: null, stored: { [`quorin-onboarding-${EMAIL}`]: "x" } }, "home"],
    ["a real display name goes home", { profile: { displayName: "Ada Lovelace" } }, "home"],
    ["a failed profile load goes home", { profile: new Error("offline") }, "home"],
    ["unreadable storage goes home", { profile: null, storage: "broken" }, "home"],
    ["no storage goes home", { profile: null, storage: "none" }, "home"],
    ["an active session opens the workspace", { status: session("active"), profile: null }, "workspace"],
    ["a joined session asks for consent", { status: session("joined"), profile: null }, "consent"],
    ["a submitted session shows the receipt", { status: session("submitted"), receipt }, "submitted"],
    ["an unknown status goes home", { status: session("archived") }, "home"],
  ])("%s", async (_, setup, state) => {
    const route = await routeAfterSignIn(fakeDeps(setup), signedIn);
    expect(route.state).toBe(state);
  });

  it("keeps the lock's process id", async () => {
    expect(await routeAfterSignIn(fakeDeps({ recovery: { kind: "locked", pid: 4242 } }), signedIn)).toEqual({
      state: "locked",
      pid: 4242,
    });
  });

  it("loads the receipt of a submitted session, or leaves none when it cannot", async () => {
    const loaded = await routeAfterSignIn(fakeDeps({ status: session("submitted"), receipt }), signedIn);
    expect(loaded).toMatchObject({ session: { status: "submitted" }, receipt: { platform_receipt_id: "r-1" } });
    const missing = await routeAfterSignIn(fakeDeps({ status: session("submitted") }), signedIn);
    expect(missing).toMatchObject({ state: "submitted", receipt: null });
  });

  it("asks for the profile only for an idle candidate", async () => {
    const deps = fakeDeps({ status: session("joined") });
    await routeAfterSignIn(deps, signedIn);
    expect(deps.calls).toEqual(["recovery_status", "session_status"]);
  });

  it("fails with the failure of session_status", async () => {
    const failure = { code: "io_error", ref: "QUORIN-E1010", message: "disk" };
    await expect(routeAfterSignIn(fakeDeps({ status: new Error("x") }), signedIn)).rejects.toThrow("x");
    await expect(
      routeAfterSignIn({ ...fakeDeps({}), client: { ...fakeDeps({}).client, sessionStatus: () => Promise.reject(failure) } }, signedIn),
    ).rejects.toBe(failure);
  });
});

describe("needsOnboarding", () => {
  it.each<[string, string | null, unknown, boolean]>([
    ["another letter case of the local part", "Jo.Doe@Example.com", { displayName: "jo.doe" }, true],
    ["a name that only starts like the address", "jo@example.com", { displayName: "Jo Doe" }, false],
    ["no e-mail and a name", null, { displayName: "Jo" }, false],
    ["no e-mail and no name", null, { displayName: "" }, true],
  ])("%s", async (_, email, profile, expected) => {
    expect(await needsOnboarding(fakeDeps({ profile }), email)).toBe(expected);
  });

  it("reads the key of the anonymous candidate without an e-mail", async () => {
    expect(await needsOnboarding(fakeDeps({ profile: null, stored: { "quorin-onboarding-anon": "{}" } }), null)).toBe(false);
  });
});

describe("checkAfterJoin", () => {
  it.each<[string, Answer, string, string | null]>([
    ["a blocked gate", { kind: "blocked", current: "0.2.3", minimum: "0.3.0", download_url: null }, "blocked", null],
    [
      "an available update keeps the notice",
      { kind: "current", update_available: true, latest: "0.3.0", download_url: null },
      "current",
      "A newer Quorin version (v0.3.0) is available. You can finish this assessment first — updating never restarts it without your consent.",
    ],
    ["an unreachable version server", { kind: "unknown" }, "unknown", null],
    ["a failed check", new Error("x"), "none", null],
  ])("%s", async (_, gate, kind, notice) => {
    const joined = await checkAfterJoin(fakeDeps({ gate }), session("joined"));
    expect(joined.gate?.kind ?? "none").toBe(kind);
    expect(joined.notice).toBe(notice);
  });
});

const at = (partial: Partial<Machine>): Machine => ({ ...INITIAL, ...partial });
const SIGNED_IN = { signed_in: true, email: EMAIL, expires_at: null };
const joinedSession = session("joined");

describe("transition", () => {
  it.each<[string, Partial<Machine>, MachineEvent, Partial<Machine>]>([
    ["start-up failure shows sign-in without text", {}, { type: "start-failed" }, { state: "signin", error: null }],
    ["routing to a locked verdict", {}, { type: "routed", route: { state: "locked", pid: 7 }, from: "loading" }, { state: "locked", lockPid: 7 }],
    ["routing to onboarding", { state: "signin" }, { type: "routed", route: { state: "onboarding" }, from: "signin" }, { state: "onboarding" }],
    [
      "routing keeps the session and receipt",
      { state: "signin-waiting" },
      { type: "routed", route: { state: "home", session: session("idle"), receipt: null }, from: "signin-waiting" },
      { state: "home", session: session("idle") },
    ],
    [
      "a second routing of the same sign-in after the candidate moved on is dropped",
      { state: "home" },
      { type: "routed", route: { state: "onboarding" }, from: "signin" },
      { state: "home" },
    ],
    ["a new sign-in clears the error", { error: "old" }, { type: "signed-in", summary: { signed_in: true, email: EMAIL, expires_at: null }, since: 4 }, { error: null, since: 4, summary: { signed_in: true, email: EMAIL, expires_at: null } }],
    [
      "auth-changed signed out ends on sign-in from any screen and forgets the session",
      { state: "workspace", session: session("active") },
      { type: "auth-changed-out", summary: { signed_in: false, email: null, expires_at: null } },
      { state: "signin", session: null },
    ],
    ["auth-error shows its message on sign-in", { state: "signin-waiting" }, { type: "auth-error", message: "bad link" }, { state: "signin", error: "bad link" }],
    ["a busy action clears the error", { error: "x" }, { type: "busy" }, { busy: true, error: null }],
    ["sign-up clears the error", { error: "x" }, { type: "clear-error" }, { error: null }],
    ["a failure shows its text with the reference", { busy: true }, { type: "failed", error: { code: "platform_error", ref: "QUORIN-E1007", message: "m" } }, { error: "m (QUORIN-E1007)", busy: true }],
    ["settling clears busy", { busy: true }, { type: "settled" }, { busy: false }],
    ["browser sign-in waits", { state: "signin" }, { type: "waiting" }, { state: "signin-waiting" }],
    ["cancel returns to the normal form", { state: "signin-waiting" }, { type: "cancel-waiting" }, { state: "signin" }],
    ["cancel outside waiting changes nothing", { state: "home" }, { type: "cancel-waiting" }, { state: "home" }],
    ["a sent link clears the field", { returnLink: "quorin://auth/callback?x" }, { type: "link-sent" }, { returnLink: "" }],
    ["onboarding done goes home", { state: "onboarding" }, { type: "onboarded" }, { state: "home" }],
    [
      "a blocked version after joining requires an update",
      { state: "home" },
      { type: "joined", joined: { session: joinedSession, gate: { kind: "blocked", current: "1", minimum: "2", download_url: null }, notice: null } },
      { state: "update-required", session: joinedSession },
    ],
    [
      "an unknown version after joining asks for consent",
      { state: "home" },
      { type: "joined", joined: { session: joinedSession, gate: { kind: "unknown" }, notice: null } },
      { state: "consent" },
    ],
    [
      "a consented session goes to provisioning",
      { state: "home" },
      { type: "joined", joined: { session: { ...joinedSession, consent_accepted: true }, gate: null, notice: "n" } },
      { state: "provisioning", updateNotice: "n" },
    ],
    ["an expired sign-in while joining", { state: "home" }, { type: "join-failed", error: { code: "auth_required", ref: "QUORIN-E1008", message: "m" } }, { state: "signin", error: EXPIRED_TEXT }],
    ["another join failure stays home with its text", { state: "home" }, { type: "join-failed", error: "Command x not found" }, { state: "home", error: "Command x not found" }],
    ["continue an active session", { state: "home", session: session("active") }, { type: "continue" }, { state: "workspace" }],
    ["continue a joined session", { state: "home", session: session("joined") }, { type: "continue" }, { state: "consent" }],
    ["continue a submitted session", { state: "home", session: session("submitted") }, { type: "continue" }, { state: "submitted" }],
    ["continue without a session", { state: "home" }, { type: "continue" }, { state: "home" }],
    ["the shell's expired path", { state: "home" }, { type: "expired" }, { state: "signin", error: EXPIRED_TEXT }],
    // A refused sign-in used to leave the shell signed in, each screen showing its own error.
    [
      "a refusal of a call made under the sign-in ends it, keeping the session view",
      { state: "workspace", session: session("active"), summary: SIGNED_IN, since: 3, busy: true },
      { type: "refused", call: 4 },
      { state: "signin", error: EXPIRED_TEXT, summary: SIGNED_OUT, session: session("active"), busy: false },
    ],
    ["a refusal during start-up ends the kept sign-in", { state: "loading", summary: SIGNED_IN, since: 1 }, { type: "refused", call: 2 }, { state: "signin", error: EXPIRED_TEXT }],
    ["a refusal of a call made before the sign-in is dropped", { state: "home", summary: SIGNED_IN, since: 4 }, { type: "refused", call: 4 }, { state: "home", summary: SIGNED_IN, error: null }],
    ["a refusal while signed out (a wrong password) is left to the sign-in screen", { state: "signin", error: "m" }, { type: "refused", call: 9 }, { state: "signin", error: "m" }],
    ["the shell's expired path signs out, so later refusals change nothing", { state: "home", summary: SIGNED_IN }, { type: "expired" }, { summary: SIGNED_OUT }],
    ["consent accepted", { state: "consent" }, { type: "consent-accepted" }, { state: "provisioning" }],
    ["consent back", { state: "consent" }, { type: "consent-back" }, { state: "home" }],
    ["still blocked after checking again", { state: "update-required" }, { type: "gate", gate: { kind: "blocked", current: "1", minimum: "2", download_url: null } }, { state: "update-required" }],
    ["updated after checking again", { state: "update-required" }, { type: "gate", gate: { kind: "current", update_available: false, latest: null, download_url: null } }, { state: "consent" }],
    ["still locked keeps the new process id", { state: "locked", lockPid: 1 }, { type: "still-locked", pid: 2 }, { state: "locked", lockPid: 2 }],
    ["provisioned keeps the session", { state: "provisioning" }, { type: "provisioned", session: session("active") }, { state: "workspace", session: session("active") }],
    ["provisioning back", { state: "provisioning" }, { type: "provisioning-back" }, { state: "consent" }],
    ["return home from the receipt", { state: "submitted" }, { type: "home" }, { state: "home" }],
    [
      "the workbench submits with a receipt",
      { state: "workspace", session: session("active") },
      { type: "submitted", receipt: null },
      { state: "submitted", session: session("submitted") },
    ],
    [
      "signing out forgets the session and the receipt",
      { state: "workspace", session: session("active"), summary: { signed_in: true, email: EMAIL, expires_at: 1 } },
      { type: "signed-out" },
      { state: "signin", session: null, receipt: null, summary: { signed_in: false, email: null, expires_at: null } },
    ],
  ])("%s", (_, from, event, expected) => {
    expect(transition(at(from), event)).toMatchObject(expected);
  });
});

describe("texts", () => {
  it.each([
    [{ kind: "blocked", current: "0.2.3", minimum: "0.4.0" }, "This app (v0.2.3) is below the minimum version the platform supports (v0.4.0). Update Quorin to start your assessment — your invite and progress are unaffected."],
    [{ kind: "current", update_available: true, latest: null }, "A newer Quorin version is available. You can finish this assessment first — updating never restarts it without your consent."],
    [{ kind: "current", update_available: false, latest: "0.3.0" }, null],
    [{ kind: "unknown" }, null],
    ["garbage", null],
  ])("version text of %o", (gate, expected) => {
    expect(versionText(decodeGate(gate))).toBe(expected);
  });

  it.each([
    [4242, "This assignment is already open in another Quorin window on this computer (process 4242). To protect your work, only one window may hold it at a time."],
    [null, "This assignment is already open in another Quorin window on this computer. To protect your work, only one window may hold it at a time."],
  ])("locked text with process %o", (pid, expected) => {
    expect(lockedText(pid)).toBe(expected);
  });

  it.each<[string, SessionView | null, ReturnType<typeof consentIntro>]>([
    ["a known session", session("joined"), { title: "Fix the retry loop", organization: "Acme", minutes: 90 }],
    ["no title, organisation or duration", session("joined", { title: null, organization: null, duration_minutes: 0 }), { title: "your assignment", organization: null, minutes: null }],
    ["no session", null, { title: "your assignment", organization: null, minutes: null }],
  ])("consent intro for %s", (_, view, expected) => {
    expect(consentIntro(view)).toEqual(expected);
  });
});

describe("small rules", () => {
  it.each([
    [{ signed_in: true, email: "a@b.c", expires_at: 1700000000 }, { signed_in: true, email: "a@b.c", expires_at: 1700000000 }],
    [{ signed_in: true, email: null, expires_at: 0 }, { signed_in: true, email: null, expires_at: null }],
    [null, { signed_in: false, email: null, expires_at: null }],
  ])("summary %o", (value, expected) => {
    expect(decodeSummary(value)).toEqual(expected);
  });

  it("keeps the whole session record, with empty texts as none", () => {
    const info = {
      status: "active",
      platform_session_id: "sim-1",
      title: "Fix the retry loop",
      organization: "",
      duration_minutes: 90,
      ends_at: "2026-03-10T10:30:00Z",
      started_at: "2026-03-10T09:00:00Z",
      consent_accepted: true,
      scenario_id: "retry-loop",
      scenario_version: 3,
    };
    expect(decodeSession(info)).toEqual({
      status: "active",
      platform_session_id: "sim-1",
      title: "Fix the retry loop",
      organization: null,
      duration_minutes: 90,
      ends_at: "2026-03-10T10:30:00Z",
      started_at: "2026-03-10T09:00:00Z",
      consent_accepted: true,
      scenario_id: "retry-loop",
    });
    expect(decodeSession({ status: "idle" })).toMatchObject({ ends_at: null, started_at: null, scenario_id: null });
  });

  it.each<[Machine["state"], boolean, boolean]>([
    ["home", false, false],
    ["home", true, true],
    ["provisioning", false, true],
    ["workspace", false, true],
    ["consent", true, false],
    ["signin", true, false],
  ])("in %s with a timed task %s the update prompt is held: %s", (state, timedTask, held) => {
    const m = transition({ ...INITIAL, state }, { type: "timed-task", timed: timedTask });
    expect(m.timedTask).toBe(timedTask);
    expect(updatePromptHeld(m)).toBe(held);
  });

  it.each<[Machine["state"], boolean, string[]]>([
    ["loading", false, []],
    ["signin", false, []],
    ["signin", true, ["shell", "onboarding"]],
    ["signin-waiting", false, ["shell", "onboarding"]],
    ["consent", false, ["provisioning", "workbench"]],
    ["provisioning", false, ["workbench"]],
    ["workspace", false, ["receipt"]],
    ["home", false, []],
  ])("in %s (busy %s) the screens loaded ahead are %j", (state, busy, ahead) => {
    expect(screensAhead({ state, busy })).toEqual(ahead);
  });

  it.each<[Machine["state"], SessionView["status"] | null, string | null]>([
    ["loading", null, null],
    ["signin", null, null],
    ["consent", "consent_pending", null],
    ["home", "active", "shell"],
    ["workspace", "active", "workbench"],
    ["workspace", null, "shell"],
    ["onboarding", null, "onboarding"],
    ["provisioning", "active", "provisioning"],
    ["submitted", null, "receipt"],
  ])("in %s (session %s) the start-up status waits for the code of %s", (state, status, shown) => {
    const session = status ? ({ status } as SessionView) : null;
    expect(shownScreen({ state, session })).toBe(shown);
  });

  it("skipping stores only the skipped mark", () => {
    const deps = fakeDeps({});
    storeSkipped(deps.storage, EMAIL);
    expect(deps.stored).toEqual({ [`quorin-onboarding-${EMAIL}`]: '{"skipped":true}' });
    expect(() => storeSkipped(fakeDeps({ storage: "broken" }).storage, EMAIL)).not.toThrow();
  });
});
