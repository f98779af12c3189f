// The offline sample's session: its files, thread and activity kept in memory, its
// edits in local storage, and its tests run by the native sample runner. While the
// sample is open this behaviour stands in for every method of the session client, and
// the sample's example account for the other clients its views reach.
import {
  authoredClient,
  bugReportClient,
  captureClient,
  collectClient,
  engClient,
  profileClient,
  projectsClient,
  reportClient,
  sampleClient,
  sessionClient,
  settingsClient,
  simFilesClient,
  workroomClient,
} from "../../bridge";
import type { FrontendEvent, WriteRequest } from "../../bridge";
import { isRecord, list, num, text } from "../../shared/decode";
import type { SessionView } from "../../shared/session";
import type { Store } from "../../shared/storage";
import checksScript from "../../../../src/session/checks.mjs?raw";
import { SAMPLE_SESSION_ID } from "../workbench/logic";
import { accountBehaviour } from "./sampleAccount";

export const STORAGE_KEY = "quorin-explicit-sample-files-v1";
export const EDITABLE = "src/retry.mjs";
export const SIGNED_IN_ONLY = "This action requires a signed-in workspace. Exit the sample to use your account.";
export const READ_ONLY = "The sample brief and provided tests are read-only.";
export const NO_LIVE_REPLIES = "Live team replies are unavailable in the sample. Your draft is preserved.";
const MARKER = "QUORIN_SAMPLE_RESULT=";
const TRUNCATED_AT = 65_536;

export const SAMPLE_SESSION: SessionView = {
  status: "active",
  platform_session_id: SAMPLE_SESSION_ID,
  title: "Make service retries predictable",
  organization: "Quorin sample project",
  duration_minutes: 0,
  ends_at: null,
  started_at: null,
  consent_accepted: true,
  scenario_id: "retry-policy",
};

export const RETRY_SOURCE = `// Sample project: retry transient service failures with a bounded delay.
// This file is editable inside the sample workspace.

export function retryDelay(attempt, base = 250, cap = 4000) {
  if (!Number.isInteger(attempt) || attempt < 0) {
    throw new RangeError("attempt must be a non-negative integer");
  }
  return Math.min(cap, base * 2 ** attempt);
}

export function shouldRetry(status) {
  return status === 429 || (status >= 500 && status <= 599);
}
`;

export const BRIEF = [
  "# Make service retries predictable",
  "",
  "Improve a small retry policy used by an API client. This is an untimed sample, kept apart from your account.",
  "",
  "## Acceptance criteria",
  "- Double the delay after each failed attempt.",
  "- Cap the delay at 4 seconds.",
  "- Retry rate limits and server errors, not client errors.",
  "- Reject invalid attempt numbers.",
  "",
  "## Supporting context",
  "The provided implementation passes the public checks. Change a condition, run tests, and use Undo to compare the result. Sample tests execute locally with Node.js.",
].join("\n");

export const CHECKS = checksScript;

export type SampleFile = { path: string; content: string; rev: number };

export const TEAMMATE = { id: "sample-vedu", name: "Vedu", role: "Service engineer · sample scenario" };

export const SYNC_VIEW = {
  phase: "saved_local",
  dirty_paths: [] as string[],
  last_error: null,
  server_revision: 0,
  conflict_server_rev: null,
  last_synced_at: null,
};

export function defaultFiles(): SampleFile[] {
  return [
    { path: EDITABLE, content: RETRY_SOURCE, rev: 0 },
    { path: "tests/checks.mjs", content: CHECKS, rev: 0 },
    { path: "BRIEF.md", content: BRIEF, rev: 0 },
  ];
}

// The default files, with the stored edit of the one editable file when there is one.
export function loadFiles(store: Store | null): SampleFile[] {
  const files = defaultFiles();
  let stored: unknown = null;
  try {
    stored = JSON.parse(store?.getItem(STORAGE_KEY) ?? "null");
  } catch {
    return files;
  }
  const saved = isRecord(stored) ? stored[EDITABLE] : null;
  if (isRecord(saved) && typeof saved.content === "string" && saved.content !== "") {
    files[0] = { path: EDITABLE, content: saved.content, rev: num(saved.rev) ?? 0 };
  }
  return files;
}

export type SampleRun = { exit_code: number | null; stdout: string; stderr: string; duration_ms: number };

// The sample runner's answer as a test run result.
export function sampleRunResult(run: SampleRun, fingerprint: string) {
  const lines = run.stdout.split("\n");
  const marker = lines.find((l) => l.startsWith(MARKER));
  let tests: { id: string; origin: string; outcome: string; message?: string }[] = [];
  if (marker !== undefined) {
    try {
      tests = list(JSON.parse(marker.slice(MARKER.length)))
        .filter(isRecord)
        .map((t) => ({
          id: text(t.id) ?? "",
          origin: text(t.origin) ?? "provided",
          outcome: text(t.outcome) ?? "",
          ...(typeof t.message === "string" ? { message: t.message } : {}),
        }));
    } catch {
      tests = [];
    }
  }
  const passed = tests.filter((t) => t.outcome === "passed").length;
  return {
    exit_code: run.exit_code,
    stdout: lines.filter((l) => !l.startsWith(MARKER)).join("\n"),
    stderr: run.stderr,
    duration_ms: run.duration_ms,
    mode: "local",
    status: marker !== undefined ? "completed" : "runtime_error",
    passed,
    failed: tests.length - passed,
    total: tests.length,
    errors: 0,
    tests,
    run_id: null,
    snapshot_hash: null,
    workspace_fingerprint: fingerprint,
    suite_version: "sample-1",
    status_reason: null,
    truncated: run.stdout.length >= TRUNCATED_AT,
    restored_trusted: [] as string[],
    ignored: [] as { path: string; reason: string }[],
  };
}

export function decodeSampleRun(value: unknown): SampleRun {
  const r = isRecord(value) ? value : {};
  return {
    exit_code: num(r.exit_code),
    stdout: text(r.stdout) ?? "",
    stderr: text(r.stderr) ?? "",
    duration_ms: num(r.duration_ms) ?? 0,
  };
}

type Client = typeof sessionClient;
type Event = { seq: number; ts: string; kind: string; payload: unknown };

// The sample's behaviour for each method of the session client.
export function sampleBehaviour(store: Store | null, now: () => Date = () => new Date()): Partial<Client> {
  const files = loadFiles(store);
  const events: Event[] = [];
  const find = (path: string) => files.find((f) => f.path === path);
  const copy = (f: SampleFile): SampleFile => ({ ...f });
  const fingerprint = () => String(find(EDITABLE)!.rev);

  return {
    listFiles: async () => files.map((f) => ({ path: f.path, bytes: f.content.length, rev: f.rev })),
    readFile: async (path: string) => {
      const f = find(path);
      if (!f) throw new Error("Sample file not found");
      return copy(f);
    },
    writeFile: async (req: WriteRequest) => {
      if (req.path !== EDITABLE) throw new Error(READ_ONLY);
      const f = find(EDITABLE)!;
      if (req.rev !== f.rev) {
        throw { code: "revision_conflict", message: "The sample file changed since you opened it." };
      }
      const next: SampleFile = { path: EDITABLE, content: req.content, rev: f.rev + 1 };
      const saved = Object.fromEntries(files.map((g) => [g.path, g.path === EDITABLE ? next : g]));
      // A refused write keeps the file as it was.
      if (!store) throw new Error("This device's storage is not available to the sample.");
      store.setItem(STORAGE_KEY, JSON.stringify(saved));
      Object.assign(f, next);
      return copy(f);
    },
    syncStatus: async () => ({ ...SYNC_VIEW }),
    syncNow: async () => ({ ...SYNC_VIEW }),
    recoveryStatus: async () => ({ kind: "none" }),
    listInvitations: async () => [],
    getEvents: async () => events.map((e) => ({ ...e })),
    appendEvent: async (event: FrontendEvent) => {
      events.push({ seq: events.length + 1, ts: now().toISOString(), kind: event.kind, payload: event.payload });
      return events.length;
    },
    workspaceFingerprint: async () => fingerprint(),
    runTests: async () => {
      const at = fingerprint();
      const run = decodeSampleRun(await sampleClient.runTests(find(EDITABLE)!.content));
      return sampleRunResult(run, at);
    },
    listStakeholders: async () => [{ ...TEAMMATE }],
    listMessages: async () => [
      {
        id: "sample-context",
        sender: "stakeholder",
        stakeholderId: TEAMMATE.id,
        thread: "team",
        body: "Scenario context: retries should give a recovering service time to respond. Keep the total delay bounded and avoid retrying invalid requests.",
        createdAt: now().toISOString(),
      },
    ],
    sendMessage: async () => {
      throw new Error(NO_LIVE_REPLIES);
    },
  };
}

// Every client but the sample's own runner: none of them may reach the platform, or
// need a sign-in, while the sample is open.
export const STOOD_IN = {
  sessionClient,
  engClient,
  workroomClient,
  authoredClient,
  simFilesClient,
  captureClient,
  projectsClient,
  settingsClient,
  collectClient,
  profileClient,
  bugReportClient,
  reportClient,
};

// Answers every method of `target` with the signed-in text, then the ones the sample
// knows with its own behaviour; the returned function puts the real ones back.
function standIn(target: object, behaviour: object): () => void {
  const client = target as Record<string, unknown>;
  const originals = { ...client };
  for (const name of Object.keys(originals)) {
    client[name] = () => Promise.reject(new Error(SIGNED_IN_ONLY));
  }
  Object.assign(client, behaviour);
  return () => {
    Object.assign(client, originals);
  };
}

// Puts the sample in place of every client method; the returned function puts the real
// ones back.
export function installSample(store: Store | null): () => void {
  const behaviour: { [K in keyof typeof STOOD_IN]?: object } = {
    sessionClient: sampleBehaviour(store),
    ...accountBehaviour(),
  };
  const restores = Object.entries(STOOD_IN).map(([name, client]) =>
    standIn(client, behaviour[name as keyof typeof STOOD_IN] ?? {}),
  );
  return () => {
    for (const restore of restores) restore();
  };
}
