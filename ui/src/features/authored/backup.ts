// The project folder's backup while the timer runs: passes that compare the folder
// with the copy Quorin accepted and send it when it changed, one at a time, and the
// choice between two copies that changed apart.
import { errorText } from "../../bridge";
import { isRecord, num, text } from "../../shared/decode";
import { shortTime } from "../../shared/format";
import type { StatusTone } from "../../shared/Status";
import type { WorkspaceOperations } from "./operations";

export type BackupStatus = {
  state: string;
  accepted: { revision: number | null; acceptedAt: string } | null;
  serverRevision: number | null;
  detail: string | null;
  backupDir: string | null;
  checkedAt: string;
};

export type Phase = "idle" | "collecting" | "sending";

export function decodeStatus(value: unknown): BackupStatus {
  const v = isRecord(value) ? value : {};
  const accepted = isRecord(v.accepted) ? v.accepted : null;
  return {
    state: text(v.state) ?? "",
    accepted: accepted ? { revision: num(accepted.revision), acceptedAt: text(accepted.acceptedAt) ?? "" } : null,
    serverRevision: num(v.serverRevision),
    detail: text(v.detail),
    backupDir: text(v.backupDir),
    checkedAt: text(v.checkedAt) ?? "",
  };
}

export type BackupLabel = { label: string; tone: StatusTone; text: string };

export function backupLabel(status: BackupStatus | null, phase: Phase, locale?: string): BackupLabel {
  if (phase === "collecting") {
    return { label: "Collecting locally", tone: "pending", text: "Reading your project folder and comparing it with Quorin's copy." };
  }
  if (phase === "sending") return { label: "Upload pending", tone: "pending", text: "Sending your changed files to Quorin…" };
  if (!status) return { label: "Checking", tone: "pending", text: "Checking your project folder…" };
  switch (status.state) {
    case "accepted": {
      const a = status.accepted;
      return {
        label: "Synced",
        tone: "success",
        text: a
          ? `Quorin has the same files as this folder, accepted at ${shortTime(a.acceptedAt, locale)} (version ${a.revision ?? "?"}).`
          : "Quorin has the same files as this folder.",
      };
    }
    case "pending":
      return {
        label: "Upload pending",
        tone: "pending",
        text: status.detail ?? "Changes are saved on this computer and queued; the next pass sends them.",
      };
    case "interrupted":
      return {
        label: "Interrupted",
        tone: "attention",
        text: `The last backup at ${shortTime(status.checkedAt, locale)} did not reach Quorin. Your files are safe in the folder; the app tries again every 20 seconds.`,
      };
    case "conflict":
      return {
        label: "Two copies",
        tone: "attention",
        text: `The copy saved on the website changed separately (version ${status.serverRevision ?? "?"}). Nothing was overwritten. Choose which copy to keep.`,
      };
    case "missing":
      return {
        label: "Folder missing",
        tone: "error",
        text: "The project folder is no longer where Quorin created it. Nothing can be backed up until it is back.",
      };
    default:
      return {
        label: "Not sent",
        tone: "attention",
        text: status.detail ? `Quorin cannot take this folder yet: ${status.detail}` : "Quorin cannot take this folder yet.",
      };
  }
}

// What a failed pass leaves: the last accepted copy stays known, a conflict stays one.
export function failedStatus(previous: BackupStatus | null, error: unknown, now: string): BackupStatus {
  return {
    state: previous?.state === "conflict" ? "conflict" : "interrupted",
    accepted: previous?.accepted ?? null,
    serverRevision: previous?.serverRevision ?? null,
    detail: errorText(error),
    backupDir: null,
    checkedAt: now,
  };
}

export type BackupSnapshot = {
  status: BackupStatus | null;
  phase: Phase;
  running: boolean;
  choosing: boolean;
  choiceError: string | null;
};

const PASS_MS = 20_000;

export class Backup {
  private state: BackupSnapshot = { status: null, phase: "idle", running: false, choosing: false, choiceError: null };
  private readonly listeners = new Set<() => void>();
  private disposed = false;
  // Kept apart from the snapshot, which stops changing once the view has gone.
  private passing = false;
  private choosing = false;

  constructor(
    private readonly ops: WorkspaceOperations,
    private readonly attemptId: string,
    private readonly onMissing: () => void,
    private readonly now: () => Date = () => new Date(),
  ) {}

  snapshot = (): BackupSnapshot => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(change: Partial<BackupSnapshot>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  // A pass now, every 20 s, and when the window gains focus or the computer comes back
  // online; the returned function stops them all.
  start(): () => void {
    this.disposed = false;
    const pass = () => void this.pass();
    pass();
    const timer = window.setInterval(pass, PASS_MS);
    window.addEventListener("focus", pass);
    window.addEventListener("online", pass);
    return () => {
      this.disposed = true;
      window.clearInterval(timer);
      window.removeEventListener("focus", pass);
      window.removeEventListener("online", pass);
    };
  }

  async pass(): Promise<void> {
    if (this.passing) return;
    this.passing = true;
    this.update({ running: true, phase: "collecting" });
    try {
      let status = decodeStatus(await this.ops.filesStatus(this.attemptId));
      if (status.state === "pending") {
        this.update({ phase: "sending" });
        status = decodeStatus(await this.ops.syncFiles(this.attemptId));
      }
      this.update({ status });
      if (status.state === "missing" && !this.disposed) this.onMissing();
    } catch (e) {
      this.update({ status: failedStatus(this.state.status, e, this.now().toISOString()) });
    } finally {
      this.passing = false;
      this.update({ phase: "idle", running: false });
    }
  }

  async choose(choice: "keep_local" | "use_website"): Promise<void> {
    if (this.choosing) return;
    this.choosing = true;
    this.update({ choosing: true, choiceError: null });
    try {
      this.update({ status: decodeStatus(await this.ops.resolveFiles(this.attemptId, choice)) });
    } catch (e) {
      this.update({ choiceError: errorText(e) });
    } finally {
      this.choosing = false;
      this.update({ choosing: false });
    }
  }
}
