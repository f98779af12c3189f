// The rules of the standard engineering task page: its stage, the texts it composes,
// the package and submission checks, the team thread's order and the report's labels.
import { byteSize } from "../../shared/tasks";
import { isRecord, list, num, text } from "../../shared/decode";
import type { AttemptState, Commands, LocalState, Message, Prompt, Receipt, Scenario, Teammate, Upload } from "./detail";

export type Stage = "consent" | "setup" | "ready" | "working" | "submitted" | "withdrawn" | "expired";

export function stageOf(attempt: Pick<AttemptState, "status" | "consentedAt">): Stage {
  switch (attempt.status) {
    case "withdrawn":
      return "withdrawn";
    case "expired":
      return "expired";
    case "submitted":
      return "submitted";
    case "in_progress":
      return "working";
    case "preflight_passed":
      return "ready";
    default:
      return attempt.consentedAt ? "setup" : "consent";
  }
}

const STEPS: Partial<Record<Stage, number>> = { consent: 0, setup: 1, ready: 2, working: 3, submitted: 4 };

// The task header's current step; none for a withdrawn or expired task.
export function progressStep(stage: Stage): number | null {
  return STEPS[stage] ?? null;
}

export const DEFAULT_GRACE_MINUTES = 15;

export function graceMinutes(scenario: Pick<Scenario, "submissionGraceMinutes">): number {
  return scenario.submissionGraceMinutes ?? DEFAULT_GRACE_MINUTES;
}

export function graceText(window: string | null, grace: number): string | null {
  if (window === "late") {
    return `The time window has passed. You can still submit during the ${grace}-minute grace period; it will be marked late.`;
  }
  if (window === "closed") return "The submission window has closed. Contact the employer if you need an extension.";
  return null;
}

export function roleLine(role: { title: string; organizationName: string }, joiner = " · "): string {
  return role.organizationName ? `${role.title}${joiner}${role.organizationName}` : role.title;
}

export function totalMinutes(attempt: Pick<AttemptState, "allowedMinutes" | "extensionMinutes">): number {
  return attempt.allowedMinutes + attempt.extensionMinutes;
}

export function timeLimitSentence(
  attempt: Pick<AttemptState, "allowedMinutes" | "extensionMinutes">,
  targetMinutes: number | null,
): string {
  const ext = attempt.extensionMinutes > 0 ? ` (including a ${attempt.extensionMinutes}-minute extension)` : "";
  return `${totalMinutes(attempt)} minutes from the moment you press Start${ext}. The task is designed for about ${targetMinutes ?? 0} minutes of work.`;
}

// "Setup confirmed", with the runtime the check reported and a capital P for Python.
export function setupConfirmedLead(runtime: string | null): string {
  return runtime ? `Setup confirmed on ${runtime.replace("python", "Python")}.` : "Setup confirmed.";
}

export function commandFor(commands: Commands, os: string): string {
  return os === "windows" ? commands.windows : commands.unix;
}

export function stackText(stack: string[]): string | null {
  return stack.length > 0 ? stack.join(", ") : null;
}

// What the consent panel lists under "What you deliver".
export function deliverables(scenario: Pick<Scenario, "initialRequirements" | "handoffPrompts">): string[] {
  const items = [
    ...scenario.initialRequirements.slice(0, 6),
    "A ZIP of your project folder built from this computer (or the same package from the website).",
  ];
  if (scenario.handoffPrompts.length > 0) {
    items.push(`Short handoff answers: ${scenario.handoffPrompts.map((p) => p.label).join("; ")}.`);
  }
  return items;
}

export function toolsNeeded(scenario: Pick<Scenario, "stack" | "prerequisites">): string[] {
  return [
    `${stackText(scenario.stack) ?? "the languages listed in the brief"}, to complete the task and run the public tests in your own terminal.`,
    "A code editor. Any editor works; the app can open VS Code or Cursor for you if either is installed.",
    "An internet connection to paste the setup result, send team messages, upload your package and submit.",
    ...scenario.prerequisites,
  ];
}

export function submissionRules(scenario: Pick<Scenario, "submissionGraceMinutes" | "packaging">): string[] {
  return [
    "You submit once. After submitting you cannot change your work.",
    `Submit before the time runs out. A ${graceMinutes(scenario)}-minute grace period follows the deadline; anything submitted in it is marked late.`,
    "Only the files shown in the package check are sent. Caches, environments and files that look like credentials are left out.",
    "Upload a package that passes Quorin's checks before you submit.",
    ...scenario.packaging,
  ];
}

// ---- team thread ----

// A thread just returned by a send is never undone by an older, shorter poll.
export function mergeMessages(current: Message[], incoming: Message[]): Message[] {
  return incoming.length >= current.length ? incoming : current;
}

export function bySeq(messages: Message[]): Message[] {
  return [...messages].sort((a, b) => a.seq - b.seq);
}

export function senderOf(message: Message, teammates: Teammate[]): { name: string; subtitle: string | null } {
  if (message.sender === "candidate") return { name: "You", subtitle: null };
  const mate = teammates.find((t) => t.id === message.teammate_id);
  return mate ? { name: mate.name, subtitle: mate.title } : { name: "Team", subtitle: null };
}

// ---- handoff ----

export const AI_USE = "ai_use";
export const ANSWER_LIMIT = 8000;

// The prompts' fields in their order, then "ai_use".
export function fieldSet(prompts: Prompt[]): string[] {
  const fields = prompts.map((p) => p.field).filter((f) => f !== AI_USE);
  return [...fields, AI_USE];
}

export function handoffProblems(prompts: Prompt[], fields: string[], answers: Record<string, string>): string[] {
  const problems: string[] = [];
  const changed = prompts.find((p) => p.field === "what_changed");
  if (changed && (answers.what_changed ?? "").trim() === "") problems.push(`Answer “${changed.label}”.`);
  for (const field of fields) {
    if ((answers[field] ?? "").length > ANSWER_LIMIT) {
      problems.push(`Keep “${field.replaceAll("_", " ")}” under 8,000 characters.`);
    }
  }
  return problems;
}

// ---- package, upload and submission ----

export type PlanFile = { path: string; bytes: number; change: string };
export type Plan = {
  root: string;
  included: PlanFile[];
  excluded: { path: string; reason: string }[];
  removedFromStarter: string[];
  totalBytes: number;
  problems: string[];
};

const str = (value: unknown) => text(value) ?? "";
const strings = (value: unknown) => list(value).filter((v): v is string => typeof v === "string");

export function decodePlan(value: unknown): Plan | null {
  if (!isRecord(value)) return null;
  return {
    root: str(value.root),
    included: list(value.included)
      .filter(isRecord)
      .map((f) => ({ path: str(f.path), bytes: num(f.bytes) ?? 0, change: str(f.change) })),
    excluded: list(value.excluded)
      .filter(isRecord)
      .map((f) => ({ path: str(f.path), reason: str(f.reason) })),
    removedFromStarter: strings(value.removedFromStarter),
    totalBytes: num(value.totalBytes) ?? 0,
    problems: strings(value.problems),
  };
}

export function planSummary(plan: Pick<Plan, "included" | "totalBytes">): string {
  const n = plan.included.length;
  const changed = plan.included.filter((f) => f.change !== "unchanged").length;
  const changes = changed === 0 ? "none changed from the starter" : `${changed} changed or added`;
  return `${n} file${n === 1 ? "" : "s"} (${byteSize(plan.totalBytes)}), ${changes}`;
}

export function uploadStatusText(upload: Pick<Upload, "status" | "rejection_detail">): string {
  switch (upload.status) {
    case "accepted":
      return "Accepted by Quorin's checks";
    case "rejected":
      return upload.rejection_detail ? `Rejected: ${upload.rejection_detail}` : "Rejected by Quorin's checks";
    case "failed":
      return upload.rejection_detail || "The upload did not finish";
    case "validating":
      return "Being checked";
    default:
      return "Started, not finished";
  }
}

export type UploadPhase = "packaging" | "uploading" | "validating";

export const PHASE_TEXT: Record<UploadPhase, string> = {
  packaging: "Packaging…",
  uploading: "Uploading…",
  validating: "Quorin is checking the ZIP…",
};

export function isPhase(value: unknown): value is UploadPhase {
  return value === "packaging" || value === "uploading" || value === "validating";
}

export function acceptedUpload(uploads: Upload[]): Upload | null {
  return uploads.find((u) => u.status === "accepted") ?? null;
}

const sameHash = (a: string | null | undefined, b: string | null | undefined) =>
  !!a && !!b && a.toLowerCase() === b.toLowerCase();

// Whether this computer built and uploaded exactly the accepted upload.
export function verifiedLocally(upload: Upload, local: LocalState | null): boolean {
  const last = local?.lastPackage;
  return !!last && last.uploadId === upload.id && sameHash(upload.sha256, last.sha256);
}

export function receiptMatchesLocal(receipt: Receipt, local: LocalState | null): boolean {
  return sameHash(local?.lastPackage?.sha256, receipt.archiveSha256);
}

export const RECEIPT_STEPS = ["Uploaded", "Validated", "Submitted", "Evaluating", "Completed"] as const;

export function processingStep(processing: string): { index: number; note: string; delayed: boolean } {
  switch (processing) {
    case "human_review":
      return { index: 4, note: "Checks finished. The hiring team is reviewing your work.", delayed: false };
    case "ready":
      return { index: 4, note: "Reviewed. The employer decides what happens next and contacts you directly.", delayed: false };
    case "retryable_failure":
    case "blocked":
      return {
        index: 3,
        note: "Evaluation is delayed by a platform problem. It retries automatically and is never counted against you.",
        delayed: true,
      };
    case "canceled":
      return { index: 3, note: "Evaluation was stopped by Quorin. Your submission is kept exactly as sent.", delayed: true };
    default:
      return { index: 3, note: "Your ZIP is being tested against the files you submitted.", delayed: false };
  }
}

// ---- project folder ----

// The native side reports a folder that is gone as "file not found: the project folder…".
export function isMissingFolder(message: string): boolean {
  const t = message.toLowerCase();
  return t.includes("project folder") && ["not found", "missing", "no longer", "could not open"].some((w) => t.includes(w));
}

export type Editors = { vscode: boolean; cursor: boolean };
export type Editor = "vscode" | "cursor";

export function decodeEditors(value: unknown): Editors {
  return isRecord(value) ? { vscode: value.vscode === true, cursor: value.cursor === true } : { vscode: false, cursor: false };
}

export function preferredEditor(editors: Editors | null): Editor | null {
  if (editors?.vscode) return "vscode";
  if (editors?.cursor) return "cursor";
  return null;
}

// ---- report ----

const spaced = (value: string) => value.replaceAll("_", " ");

export function citationLabel(citation: unknown): string {
  const c = isRecord(citation) ? citation : {};
  switch (c.kind) {
    case "file": {
      const path = str(c.path);
      const start = num(c.lineStart);
      const end = num(c.lineEnd);
      if (start === null) return path;
      if (end === null || end === start) return `${path}:${start}`;
      return `${path}:${start}–${end}`;
    }
    case "message":
      return "Team message";
    case "handoff":
      return `Handoff: ${spaced(str(c.field))}`;
    case "public_check":
      return `Public check: ${str(c.title)} (${spaced(str(c.outcome))})`;
    case "hidden_check":
      return `Hidden check (${spaced(str(c.outcome))})`;
    default:
      return "Other evidence";
  }
}

const OUTCOMES: Record<string, string> = {
  passed: "Passed",
  failed: "Failed",
  candidate_error: "Error in submitted code",
  timeout: "Timed out",
  output_limit: "Output limit",
  no_result: "No result",
};

export function checkOutcomeLabel(outcome: string): string {
  return Object.hasOwn(OUTCOMES, outcome) ? OUTCOMES[outcome] : outcome;
}

export { spaced as underscoresAsSpaces };
