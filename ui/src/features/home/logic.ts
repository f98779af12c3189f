// What the Home screen puts in front of the candidate: work to continue, reports to
// review, and everything that failed or waits.
import type { OpenAttempt } from "../../shared/attempts";
import { isRecord, list, text } from "../../shared/decode";
import { mediumDateTime } from "../../shared/format";
import { platformWebHost } from "../../shared/constants";
import {
  attentionImportJobs,
  importJobAction,
  importStageLabel,
  isImportRunning,
  projectRowStatus,
  relativeTime,
  type ConnectedFolder,
  type ImportJob,
  type ProjectRow,
} from "../../shared/projects";
import { readyToReview } from "../../shared/reports";
import type { SessionView } from "../../shared/session";
import { employer, type TaskList } from "../../shared/taskList";
import { taskStatusCard } from "../../shared/tasks";

export type HomeAction =
  | { kind: "session" }
  | { kind: "attempt"; attempt: OpenAttempt }
  | { kind: "projects" }
  | { kind: "project-row"; key: string }
  | { kind: "report"; projectId: string; reportId: string }
  | { kind: "inbox" }
  | { kind: "agent-sessions" };

export type HomeTone = "error" | "attention";

export type HomeRow = {
  key: string;
  title: string;
  meta: string;
  tone: HomeTone | null;
  action: string;
  go: HomeAction;
};

export type SyncView = { phase: string; dirtyPaths: number; lastError: string | null };

export function decodeSyncView(value: unknown): SyncView | null {
  if (!isRecord(value)) return null;
  return { phase: text(value.phase) ?? "", dirtyPaths: list(value.dirty_paths).length, lastError: text(value.last_error) || null };
}

export const isSimulationActive = (session: SessionView | null) =>
  session?.status === "active" || session?.status === "joined";

const UNTIMED = "Untimed task";

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const due = (time: string | null | undefined) => (time ? ` · due ${mediumDateTime(time)}` : "");

export function continueRows(
  session: SessionView | null,
  tasks: TaskList | null,
  jobs: ImportJob[],
  rows: ProjectRow[],
  now: number,
): HomeRow[] {
  const out: HomeRow[] = [];
  if (session && isSimulationActive(session)) {
    const card = taskStatusCard(session.status === "joined" ? "accepted" : "in_progress", false);
    // A session with neither a deadline nor a duration (the offline sample) runs no timer.
    const untimed = session.status !== "joined" && !session.ends_at && !session.duration_minutes;
    out.push({
      key: "session",
      title: session.title ?? "Your simulation",
      meta: `${session.organization ?? "Simulation"} · ${untimed ? UNTIMED : card.text}${due(session.ends_at)}`,
      tone: null,
      action: card.action,
      go: { kind: "session" },
    });
  }
  for (const a of tasks?.attempts ?? []) {
    const card = taskStatusCard(a.status, a.reportReleased, { dueAt: a.dueAt, now });
    if (!card.open) continue;
    out.push({
      key: a.id,
      title: a.roleTitle,
      meta: `${employer(a.organizationName)} · ${card.text}${due(a.dueAt)}`,
      tone: null,
      action: card.action,
      go: { kind: "attempt", attempt: { id: a.id, kind: a.kind === "authored" ? "authored" : "standard" } },
    });
  }
  for (const job of jobs) {
    const action = importJobAction(job);
    if (!isImportRunning(job) || !action) continue;
    out.push({
      key: `imp-${job.id}`,
      title: `${job.repository}: import in progress`,
      meta: importStageLabel(job.stage) || job.state.replaceAll("_", " "),
      tone: null,
      action: action.label,
      go: { kind: "projects" },
    });
  }
  for (const row of rows) {
    const pending = row.link?.pending;
    if (!pending || pending.error || pending.stage === "previewed") continue;
    out.push({
      key: `anal-${row.key}`,
      title: `${row.name}: analysis not finished`,
      meta: `Upload stage: ${pending.stage}`,
      tone: null,
      action: "Continue",
      go: { kind: "project-row", key: row.key },
    });
  }
  return out;
}

export function readyRows(server: unknown[] | null, opened: ReadonlySet<string>, now: number): HomeRow[] {
  if (!server) return [];
  return readyToReview(server, opened, now).map((r) => ({
    key: r.reportId,
    title: r.name,
    meta: `Report version ${r.version ?? ""} · ${relativeTime(r.createdAt, now)}`,
    tone: null,
    action: "Open report",
    go: { kind: "report", projectId: r.projectId, reportId: r.reportId },
  }));
}

export function syncAttentionText(phase: string, dirtyPaths: number, lastError: string | null): string {
  if (phase === "sync_failed" && lastError) return `Sync failed — ${lastError}`;
  if (phase === "conflict") return "Sync conflict — review before continuing";
  if (dirtyPaths > 0) return `${plural(dirtyPaths, "file")} not yet synced`;
  return "Sync failed";
}

export type AttentionKind = "upload" | "import" | "offline_buffer" | "capture" | "sync" | "changed" | "verify";

export type AttentionInputs = {
  links: ConnectedFolder[];
  jobs: ImportJob[];
  rows: ProjectRow[];
  sync: SyncView | null;
  simulationActive: boolean;
  // None while no task list is known.
  inboxVerified: boolean | null | undefined;
  captureWaiting: number;
};

const ATTENTION_ACTIONS: Record<AttentionKind, (key: string) => { action: string; go: HomeAction }> = {
  upload: (key) => ({ action: "Review and retry", go: { kind: "project-row", key: `link:${key.slice("up-".length)}` } }),
  import: () => ({ action: "Open projects", go: { kind: "projects" } }),
  offline_buffer: () => ({ action: "Open projects", go: { kind: "projects" } }),
  capture: () => ({ action: "Open agent sessions", go: { kind: "agent-sessions" } }),
  sync: () => ({ action: "Open workspace", go: { kind: "session" } }),
  changed: (key) => ({ action: "Review", go: { kind: "project-row", key: key.slice("chg-".length) } }),
  verify: () => ({ action: `Confirm on ${platformWebHost}`, go: { kind: "inbox" } }),
};

export type AttentionItem = HomeRow & { kind: AttentionKind };

// An answered preview is not counted: nothing of it waits to be sent.
export function bufferedUploads(links: ConnectedFolder[]): number {
  return links.filter((l) => l.pending && !l.pending.error && l.pending.stage !== "previewed").length;
}

export function attentionItems(inputs: AttentionInputs): AttentionItem[] {
  const items: Omit<AttentionItem, "action" | "go">[] = [];
  for (const link of inputs.links) {
    if (link.pending?.error) {
      items.push({ key: `up-${link.id}`, kind: "upload", title: `${link.name}: upload interrupted`, meta: link.pending.error, tone: "error" });
    }
  }
  for (const job of attentionImportJobs(inputs.jobs)) {
    items.push({
      key: `imp-${job.id}`,
      kind: "import",
      title: `${job.repository}: import ${job.state === "failed" ? "failed" : "stopped"}`,
      meta: job.error ?? "The import did not finish.",
      tone: "error",
    });
  }
  const buffered = bufferedUploads(inputs.links);
  if (buffered > 0) {
    items.push({
      key: "offline-upload",
      kind: "offline_buffer",
      title: "Uploads waiting for network",
      meta: `${plural(buffered, "connected project")} have work not sent yet.`,
      tone: "attention",
    });
  }
  if (inputs.captureWaiting > 0) {
    items.push({
      key: "capture-pending",
      kind: "capture",
      title: "CLI capture events not sent",
      meta: `${plural(inputs.captureWaiting, "event")} waiting in the CLI outbox on this computer.`,
      tone: "attention",
    });
  }
  const sync = inputs.sync;
  if (inputs.simulationActive && sync && (sync.phase === "sync_failed" || sync.phase === "conflict")) {
    items.push({
      key: "sync",
      kind: "sync",
      title: "Simulation work not saved to Quorin",
      meta: syncAttentionText(sync.phase, sync.dirtyPaths, sync.lastError),
      tone: "error",
    });
  }
  for (const row of inputs.rows) {
    if (row.link && projectRowStatus(row).kind === "changed") {
      items.push({
        key: `chg-${row.key}`,
        kind: "changed",
        title: `${row.name} changed since its last report`,
        meta: "Review the changes before analyzing again.",
        tone: "attention",
      });
    }
  }
  if (inputs.inboxVerified === false) {
    items.push({
      key: "verify",
      kind: "verify",
      title: "Confirm your email to receive invitations",
      meta: `Enter the 6-digit code Quorin emailed you on ${platformWebHost}.`,
      tone: "attention",
    });
  }
  return items.map((item) => ({ ...item, ...ATTENTION_ACTIONS[item.kind](item.key) }));
}

export function homeHeading(email: string | null, welcome: boolean): { title: string; subtitle: string } {
  const title = welcome ? "Welcome to Quorin" : "Home";
  if (!email) return { title, subtitle: "Your projects, assignments and reports." };
  return {
    title,
    subtitle: welcome
      ? `Signed in as ${email}. Pick one place to start.`
      : `Signed in as ${email}. Continue work, review reports, or resolve what needs attention.`,
  };
}
