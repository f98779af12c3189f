// What the shell and the task lists share about attempts: their kind and the
// assignment code that opens one.
import { isRecord, list, text } from "./decode";

export type AttemptKind = "standard" | "authored";
export type OpenAttempt = { id: string; kind: AttemptKind };

// Upper case; only letters, digits, "-" and spaces; at most 20 characters.
export function sanitiseCodeInput(value: string): string {
  return value
    .toUpperCase()
    .replace(/[^A-Z0-9\- ]/g, "")
    .slice(0, 20);
}

const CODE_ALPHABET = /^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{8}$/;

// The canonical QRN-XXXX-XXXX form, or none.
export function normaliseAssignmentCode(value: string): string | null {
  let code = value.toUpperCase().replace(/[\s\-_.]/g, "");
  if (code.startsWith("QRN")) code = code.slice(3);
  if (!CODE_ALPHABET.test(code)) return null;
  return `QRN-${code.slice(0, 4)}-${code.slice(4)}`;
}

// An attempt the task list calls "standard" is one; anything else opens as authored.
export function attemptKind(tasks: unknown, attemptId: string): AttemptKind {
  if (!isRecord(tasks)) return "authored";
  const found = list(tasks.attempts).find((a) => isRecord(a) && text(a.id)?.toLowerCase() === attemptId.toLowerCase());
  return isRecord(found) && found.kind === "standard" ? "standard" : "authored";
}

// The attempt a redeemed assignment code opens, or none when the answer names none.
export function redeemed(outcome: unknown): OpenAttempt | null {
  if (!isRecord(outcome)) return null;
  const id = text(outcome.attemptId);
  if (!id) return null;
  return { id, kind: outcome.kind === "authored" ? "authored" : "standard" };
}

// The `attemptId` of an answer as text; throws `missing` when it names none.
export function answeredAttemptId(answer: unknown, missing: string): string {
  const raw = isRecord(answer) ? answer.attemptId : undefined;
  const id = raw === undefined || raw === null ? "" : String(raw);
  if (id === "") throw new Error(missing);
  return id;
}
