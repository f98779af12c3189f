// The handoff drafts engine: every answer is written to this computer's journal
// shortly after typing stops, then sent to the platform against the revision it is
// based on, so another window or computer never overwrites it silently. Unsent answers
// go out again every 20 s and whenever the network comes back.
import { isRecord, num, text } from "../../shared/decode";
import type { ServerDraft } from "./detail";

export const WRITE_MS = 600;
export const RETRY_MS = 20_000;

export type DraftStatus = "saved" | "dirty" | "local" | "saving" | "conflict" | "error";
export type RestoreState = "loading" | "ok" | "failed";

export type DraftEntry = {
  body: string;
  revision: number;
  status: DraftStatus;
  conflict: ServerDraft | null;
};

export type LocalDraft = { body: string; baseRevision: number; accepted: boolean };

export const STATUS_LABELS: Record<DraftStatus, string> = {
  saved: "Accepted by Quorin",
  dirty: "Saving on this computer…",
  local: "Saved on this computer, not yet accepted by Quorin",
  saving: "Saved on this computer, sending to Quorin…",
  conflict: "Changed elsewhere",
  error: "Saved on this computer. Quorin has not accepted it yet",
};

// The entry a field opens with, from the platform's copy and this computer's draft.
export function mergeDraft(server: ServerDraft | undefined, local: LocalDraft | undefined): DraftEntry {
  const serverBody = server?.body ?? "";
  const serverRevision = server?.revision ?? 0;
  if (!local || local.accepted || local.body === serverBody) {
    return { body: serverBody, revision: serverRevision, status: "saved", conflict: null };
  }
  if (local.baseRevision === serverRevision) {
    return { body: local.body, revision: serverRevision, status: "local", conflict: null };
  }
  return {
    body: local.body,
    revision: local.baseRevision,
    status: "conflict",
    conflict: { body: serverBody, revision: serverRevision },
  };
}

export function decodeJournal(value: unknown): Record<string, LocalDraft> {
  const fields = isRecord(value) && isRecord(value.fields) ? value.fields : {};
  const out: Record<string, LocalDraft> = {};
  for (const [field, d] of Object.entries(fields)) {
    if (!isRecord(d)) continue;
    const body = text(d.body);
    const baseRevision = num(d.baseRevision);
    if (body === null || baseRevision === null) continue;
    out[field] = { body, baseRevision, accepted: d.accepted === true };
  }
  return out;
}

export type SaveAnswer = { kind: "saved"; revision: number } | { kind: "conflict"; body: string; revision: number };

function decodeSave(value: unknown): SaveAnswer {
  if (!isRecord(value)) throw new Error("Quorin did not answer the draft save.");
  const revision = num(value.revision) ?? 0;
  if (value.kind === "conflict") return { kind: "conflict", body: text(value.body) ?? "", revision };
  if (value.kind === "saved") return { kind: "saved", revision };
  throw new Error("Quorin did not answer the draft save.");
}

export type DraftsClient = {
  localDrafts: (attemptId: string) => Promise<unknown>;
  storeDraft: (attemptId: string, field: string, body: string, baseRevision: number, accepted: boolean) => Promise<unknown>;
  saveDraft: (attemptId: string, field: string, body: string, baseRevision: number) => Promise<unknown>;
};

export type DraftsEnvironment = {
  setTimeout: (run: () => void, ms: number) => number;
  clearTimeout: (id: number) => void;
  setInterval: (run: () => void, ms: number) => number;
  clearInterval: (id: number) => void;
  onOnline: (run: () => void) => () => void;
};

export const browserEnvironment: DraftsEnvironment = {
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (id) => window.clearTimeout(id),
  setInterval: (run, ms) => window.setInterval(run, ms),
  clearInterval: (id) => window.clearInterval(id),
  onOnline: (run) => {
    window.addEventListener("online", run);
    return () => window.removeEventListener("online", run);
  },
};

// One engine per attempt and opening of the working view. Every asynchronous step
// reads the entries afresh when it resumes, so it sees what was typed meanwhile.
export class DraftsEngine {
  private entries: Record<string, DraftEntry>;
  private restoreState: RestoreState = "loading";
  private readonly pending = new Map<string, number>();
  private readonly inFlight = new Set<string>();
  private closed = false;
  private stopRetry: (() => void) | null = null;
  private readonly listeners = new Set<() => void>();
  private snap: { entries: Record<string, DraftEntry>; restore: RestoreState };

  constructor(
    private readonly client: DraftsClient,
    private readonly attemptId: string,
    private readonly fields: string[],
    private readonly server: Record<string, ServerDraft>,
    private readonly env: DraftsEnvironment = browserEnvironment,
  ) {
    this.entries = Object.fromEntries(fields.map((f) => [f, mergeDraft(server[f], undefined)]));
    this.snap = { entries: this.entries, restore: this.restoreState };
  }

  // ---- what the views read ----

  // The same object until something changes.
  snapshot(): { entries: Record<string, DraftEntry>; restore: RestoreState } {
    return this.snap;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  answers(): Record<string, string> {
    return Object.fromEntries(this.fields.map((f) => [f, this.entries[f]?.body ?? ""]));
  }

  // ---- life ----

  // Also opens the engine again after `close`, restoring from the journal anew.
  start(): void {
    this.closed = false;
    this.restoreState = "loading";
    this.changed();
    const retry = this.env.setInterval(() => this.sendAll(), RETRY_MS);
    const stopOnline = this.env.onOnline(() => this.sendAll());
    this.stopRetry = () => {
      this.env.clearInterval(retry);
      stopOnline();
    };
    this.client.localDrafts(this.attemptId).then(
      (journal) => {
        if (this.closed) return;
        const local = decodeJournal(journal);
        this.entries = Object.fromEntries(this.fields.map((f) => [f, mergeDraft(this.server[f], local[f])]));
        this.restoreState = "ok";
        this.changed();
        this.sendAll();
      },
      () => {
        if (this.closed) return;
        this.restoreState = "failed";
        this.changed();
      },
    );
  }

  // A write still waiting for its 600 ms is done at once, so nothing typed is lost;
  // its send follows when the view opens again.
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.stopRetry?.();
    for (const [field, timer] of this.pending) {
      this.env.clearTimeout(timer);
      const e = this.entries[field];
      if (e) this.client.storeDraft(this.attemptId, field, e.body, e.revision, false).catch(() => {});
    }
    this.pending.clear();
  }

  // ---- the candidate's actions ----

  change(field: string, body: string): void {
    const e = this.entries[field];
    if (!e || this.closed) return;
    this.set(field, { ...e, body, status: e.status === "conflict" ? "conflict" : "dirty" });
    this.schedule(field);
  }

  keepMine(field: string): void {
    const e = this.entries[field];
    if (!e?.conflict) return;
    this.set(field, { ...e, revision: e.conflict.revision, conflict: null, status: "dirty" });
    this.cancelWrite(field);
    void this.write(field);
  }

  useTheirs(field: string): void {
    const e = this.entries[field];
    if (!e?.conflict) return;
    const { body, revision } = e.conflict;
    this.cancelWrite(field);
    this.set(field, { body, revision, conflict: null, status: "saved" });
    this.client.storeDraft(this.attemptId, field, body, revision, true).catch(() => {});
  }

  sendAgain(field: string): void {
    void this.send(field);
  }

  // ---- steps ----

  private sendAll(): void {
    for (const field of this.fields) void this.send(field);
  }

  private schedule(field: string): void {
    this.cancelWrite(field);
    this.pending.set(
      field,
      this.env.setTimeout(() => {
        this.pending.delete(field);
        void this.write(field);
      }, WRITE_MS),
    );
  }

  private cancelWrite(field: string): void {
    const timer = this.pending.get(field);
    if (timer !== undefined) this.env.clearTimeout(timer);
    this.pending.delete(field);
  }

  private async write(field: string): Promise<void> {
    const e = this.entries[field];
    if (!e || this.closed) return;
    const body = e.body;
    await this.client.storeDraft(this.attemptId, field, body, e.revision, false).catch(() => {});
    if (this.closed) return;
    const now = this.entries[field];
    // A newer write follows, or the candidate must settle the conflict first.
    if (now.body !== body || now.status === "conflict") return;
    if (now.status === "dirty") this.set(field, { ...now, status: "local" });
    await this.send(field);
  }

  private async send(field: string): Promise<void> {
    const e = this.entries[field];
    if (this.closed || !e || (e.status !== "local" && e.status !== "error") || this.inFlight.has(field)) return;
    this.inFlight.add(field);
    const body = e.body;
    this.set(field, { ...e, status: "saving" });
    let again = false;
    try {
      const answer = decodeSave(await this.client.saveDraft(this.attemptId, field, body, e.revision));
      if (this.closed) return;
      const now = this.entries[field];
      if (answer.kind === "conflict") {
        this.set(field, { ...now, status: "conflict", conflict: { body: answer.body, revision: answer.revision } });
      } else if (now.body === body) {
        this.set(field, { ...now, revision: answer.revision, status: now.status === "conflict" ? "conflict" : "saved" });
      } else {
        // Typed while the send ran: the newer text goes out on top of the new revision.
        this.set(field, { ...now, revision: answer.revision, status: now.status === "conflict" ? "conflict" : "local" });
        again = true;
      }
    } catch {
      if (this.closed) return;
      const now = this.entries[field];
      // An edit made meanwhile wins; its own write sends it.
      if (now.status === "saving") this.set(field, { ...now, status: "error" });
    } finally {
      this.inFlight.delete(field);
    }
    if (again) await this.send(field);
  }

  private set(field: string, entry: DraftEntry): void {
    this.entries = { ...this.entries, [field]: entry };
    this.changed();
  }

  private changed(): void {
    this.snap = { entries: this.entries, restore: this.restoreState };
    for (const listener of [...this.listeners]) listener();
  }
}
