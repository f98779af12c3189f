// The handoff: the files a submission would hold and how they differ from the starter,
// what still blocks submitting, the sealed copy on this computer and its texts.
import { isRecord, list, num, text } from "../../shared/decode";
import { mediumDateTime, shortTime } from "../../shared/format";
import { byCodeUnits } from "../../shared/projects";
import { byteSize } from "../../shared/tasks";
import type { ReviewedFile } from "./operations";
import type { Prompt } from "./view";

export type Manifest = { files: ReviewedFile[]; excluded: { path: string; reason: string }[]; problems: string[] };
export type Outbox = { handoff: Record<string, string>; aiUse: string; handoffSavedAt: string | null };
export type StarterFile = { path: string; sha256: string; bytes: number };
export type StarterChange = { path: string; change: "added" | "modified" | "deleted"; bytes: number | null };

export type FrozenState = "frozen" | "interrupted" | "rejected" | "accepted";

export type Frozen = {
  clientSubmissionId: string;
  frozenAt: string;
  fileCount: number;
  archiveBytes: number;
  archiveSha256: string;
  state: FrozenState | string;
  sendAttempts: number;
  lastAttemptAt: string | null;
  lastError: string | null;
  handoff: Record<string, string>;
  aiUse: string;
  receipt: unknown;
  receiptMatches: boolean | null;
};

export type SealOutcome = { status: "changed"; changed: string[] } | { status: "sealed"; submission: Frozen };

const str = (v: unknown) => text(v) ?? "";

function answers(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (isRecord(value)) for (const [k, v] of Object.entries(value)) if (typeof v === "string") out[k] = v;
  return out;
}

export function decodeManifest(value: unknown): Manifest {
  const v = isRecord(value) ? value : {};
  return {
    files: list(v.files)
      .filter(isRecord)
      .map((f) => ({ path: str(f.path), bytes: num(f.bytes) ?? 0, sha256: str(f.sha256) })),
    excluded: list(v.excluded)
      .filter(isRecord)
      .map((f) => ({ path: str(f.path), reason: str(f.reason) })),
    problems: list(v.problems).filter((p): p is string => typeof p === "string"),
  };
}

export function decodeOutbox(value: unknown): Outbox {
  const v = isRecord(value) ? value : {};
  return { handoff: answers(v.handoff), aiUse: str(v.aiUse), handoffSavedAt: text(v.handoffSavedAt) };
}

export function decodeFrozen(value: unknown): Frozen | null {
  if (!isRecord(value)) return null;
  return {
    clientSubmissionId: str(value.clientSubmissionId),
    frozenAt: str(value.frozenAt),
    fileCount: list(value.files).length,
    archiveBytes: num(value.archiveBytes) ?? 0,
    archiveSha256: str(value.archiveSha256),
    state: str(value.state),
    sendAttempts: num(value.sendAttempts) ?? 0,
    lastAttemptAt: text(value.lastAttemptAt),
    lastError: text(value.lastError),
    handoff: answers(value.handoff),
    aiUse: str(value.aiUse),
    receipt: value.receipt ?? null,
    receiptMatches: typeof value.receiptMatches === "boolean" ? value.receiptMatches : null,
  };
}

export function decodeSeal(value: unknown): SealOutcome {
  const v = isRecord(value) ? value : {};
  if (v.status === "changed") {
    return { status: "changed", changed: list(v.changed).filter((p): p is string => typeof p === "string") };
  }
  const submission = decodeFrozen(v.submission);
  if (v.status === "sealed" && submission) return { status: "sealed", submission };
  throw new Error("The seal gave an answer this app does not read.");
}

export function decodeStarterFiles(value: unknown): StarterFile[] {
  return list(value)
    .filter(isRecord)
    .map((f) => ({ path: str(f.path), sha256: str(f.sha256), bytes: num(f.bytes) ?? 0 }));
}

export function starterChanges(files: ReviewedFile[], starter: StarterFile[]): StarterChange[] {
  const before = new Map(starter.map((f) => [f.path, f.sha256]));
  const now = new Set(files.map((f) => f.path));
  const changes: StarterChange[] = [];
  for (const f of files) {
    const sha = before.get(f.path);
    if (sha === undefined) changes.push({ path: f.path, change: "added", bytes: f.bytes });
    else if (sha !== f.sha256) changes.push({ path: f.path, change: "modified", bytes: f.bytes });
  }
  for (const f of starter) if (!now.has(f.path)) changes.push({ path: f.path, change: "deleted", bytes: null });
  return changes.sort((a, b) => byCodeUnits(a.path, b.path));
}

export const CHANGE_LABELS: Record<StarterChange["change"], string> = {
  added: "Added",
  deleted: "Deleted",
  modified: "Changed",
};

export const MAX_ANSWER = 8_000;
export const MAX_AI_USE = 4_000;
const chars = (s: string) => [...s].length;

export function blockers(input: {
  dirty: number;
  conflicts: number;
  manifest: Manifest | null;
  prompts: Prompt[];
  answers: Record<string, string>;
  aiUse: string;
}): string[] {
  const out: string[] = [];
  if (input.dirty > 0) out.push(`Save or close ${input.dirty} ${input.dirty === 1 ? "file" : "files"} with unsaved edits.`);
  if (input.conflicts > 0) out.push("Choose a version for every file that changed outside Quorin.");
  if (input.manifest) out.push(...input.manifest.problems);
  else out.push("Check the files first.");
  const answerOf = (p: Prompt) => input.answers[p.id] ?? "";
  if (input.prompts.length > 0 && input.prompts.every((p) => answerOf(p).trim() === "")) {
    out.push("Answer at least one handoff question.");
  }
  for (const p of input.prompts) {
    if (chars(answerOf(p)) > MAX_ANSWER) out.push(`Keep “${p.label}” under 8,000 characters.`);
  }
  if (chars(input.aiUse) > MAX_AI_USE) out.push("Keep the AI assistance note under 4,000 characters.");
  return out;
}

export function stopMessage(changed: string[]): string {
  const shown = changed.slice(0, 5).join(", ");
  const more = changed.length > 5 ? ` and ${changed.length - 5} more` : "";
  return `Nothing was submitted. ${changed.length === 1 ? "A file" : "Files"} changed while the submission was being sealed (${shown}${more}). Check the files below again, then submit.`;
}

export function frozenStateText(frozen: Frozen, locale?: string): string {
  switch (frozen.state) {
    case "frozen":
      return frozen.sendAttempts > 0
        ? "The app stopped while sending. Send it again; Quorin keeps one submission, so nothing is duplicated."
        : "Sealed on this computer and ready to send.";
    case "interrupted": {
      const at = frozen.lastAttemptAt ? ` at ${shortTime(frozen.lastAttemptAt, locale)}` : "";
      const error = frozen.lastError ? ` (${frozen.lastError})` : "";
      return `The last attempt${at} did not get an answer from Quorin${error}. Send it again: the same files and the same submission ID are used, so it cannot be counted twice.`;
    }
    case "rejected": {
      const reason = frozen.lastError ? `: ${frozen.lastError.replace(/\.$/, "")}.` : ".";
      return `Quorin did not accept the last submission${reason} Fix that and submit again; a new sealed copy is made.`;
    }
    default:
      return "Quorin accepted this submission.";
  }
}

export type FactRow = { label: string; value: string; mono: boolean };

export function frozenFacts(frozen: Frozen, locale?: string): FactRow[] {
  return [
    { label: "Submission ID", value: frozen.clientSubmissionId, mono: true },
    { label: "Sealed", value: mediumDateTime(frozen.frozenAt, locale), mono: false },
    { label: "Files", value: `${frozen.fileCount} files · ${byteSize(frozen.archiveBytes)} archive`, mono: false },
    { label: "SHA-256", value: frozen.archiveSha256, mono: true },
  ];
}

// A sealed submission that has not reached the platform yet, which replaces the form.
export const awaitsSending = (frozen: Frozen | null) => frozen?.state === "frozen" || frozen?.state === "interrupted";
