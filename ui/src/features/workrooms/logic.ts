// The workroom grants of the candidate, as My Workrooms lists them.
import { errorText } from "../../bridge";
import { answeredAttemptId } from "../../shared/attempts";
import { isRecord, list } from "../../shared/decode";

export type WorkroomRow = {
  grantId: string;
  title: string;
  organizationName: string;
  status: string;
  assignmentTitle: string | null;
  attemptId: string | null;
};

const asText = (value: unknown): string | null => (value === undefined || value === null ? null : String(value));

export function decodeWorkrooms(answer: unknown): WorkroomRow[] {
  const rows = isRecord(answer) ? list(answer.workrooms) : [];
  return rows.filter(isRecord).map((w) => ({
    grantId: asText(w.grantId) ?? "",
    title: asText(w.title) ?? "Workroom",
    organizationName: asText(w.organizationName) ?? "",
    status: asText(w.status) ?? "",
    assignmentTitle: asText(w.assignmentTitle),
    attemptId: asText(w.attemptId) || null,
  }));
}

// Only grants still waiting or taken are listed.
export const listed = (rows: WorkroomRow[]) => rows.filter((r) => r.status === "accepted" || r.status === "pending");

export function rowMeta(row: WorkroomRow): string {
  return [row.organizationName, row.assignmentTitle, row.status].filter((part) => part).join(" · ");
}

export function rowNote(row: WorkroomRow): string | null {
  if (row.attemptId) return null;
  return row.status === "accepted" ? "Use open code from the website" : "Accept on the website first";
}

export const NO_ATTEMPT = "Desktop did not receive an attempt id.";

// The attempt an open code opened; throws when the answer names none.
export const openedAttemptId = (answer: unknown): string => answeredAttemptId(answer, NO_ATTEMPT);
export const LOAD_FAILED = "Could not load Workrooms.";
export const OPEN_FAILED = "Could not open that Workroom.";

// A rejected command shows as its message with its reference code, a raised error as
// its message; a failure without one as `fallback`.
export function failureText(failure: unknown, fallback: string): string {
  if (failure instanceof Error) return failure.message || fallback;
  if (isRecord(failure) && typeof failure.message === "string" && failure.message !== "") return errorText(failure);
  return fallback;
}
