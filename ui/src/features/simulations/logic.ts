// The Simulations screen's rules: its two tabs, how a row describes an invitation or
// an attempt, and which receipts this computer holds.
import type { AttemptKind } from "../../shared/attempts";
import { isRecord, list, text } from "../../shared/decode";
import { shortDate } from "../../shared/format";
import { employer, type AttemptSummary, type EngInvitation, type TaskList } from "../../shared/taskList";

export type Tab = "tasks" | "invitations";

export const TABS: { id: Tab; label: string }[] = [
  { id: "tasks", label: "Engineering tasks" },
  { id: "invitations", label: "Simulation invitations" },
];

// Left or Right moves to the other of the two tabs.
export function otherTab(tab: Tab): Tab {
  return tab === "tasks" ? "invitations" : "tasks";
}

export type LocalReceipt = {
  attemptId: string;
  clientSubmissionId: string;
  submissionId: string | null;
  submittedAt: string | null;
  // The state of the frozen submission, when the record carries it.
  state: string | null;
};

export function decodeLocalReceipts(value: unknown): LocalReceipt[] {
  return list(value)
    .filter(isRecord)
    .map((r) => ({
      attemptId: text(r.attemptId) ?? "",
      clientSubmissionId: text(r.clientSubmissionId) ?? "",
      submissionId: text(r.submissionId) || null,
      submittedAt: text(r.submittedAt) || null,
      state: text(r.state),
    }));
}

export const acceptedReceipts = (receipts: LocalReceipt[]) => receipts.filter((r) => r.state === "accepted");

// An authored attempt still running whose work is sealed on this computer but not sent.
export function sealedNotSent(attempt: AttemptSummary, receipts: LocalReceipt[]): boolean {
  if (attempt.kind !== "authored" || attempt.status !== "in_progress") return false;
  const receipt = receipts.find((r) => r.attemptId.toLowerCase() === attempt.id.toLowerCase());
  return receipt?.state === "frozen" || receipt?.state === "interrupted";
}

export function acceptName(invitation: Pick<EngInvitation, "roleTitle" | "organizationName">): string {
  return `Accept ${invitation.roleTitle}${invitation.organizationName ? ` from ${invitation.organizationName}` : ""}`;
}

export function attemptMeta(attempt: AttemptSummary, locale?: string): string {
  const submitted = attempt.submittedAt ? ` · Submitted ${shortDate(attempt.submittedAt, locale)}` : "";
  return `${employer(attempt.organizationName)} · ${attempt.allowedMinutes} min window${submitted}`;
}

export const openKind = (attempt: Pick<AttemptSummary, "kind">): AttemptKind =>
  attempt.kind === "authored" ? "authored" : "standard";

// After an acceptance: "authored" only when the list says so; an attempt the list does
// not know yet is a standard one.
export function kindAfterAccept(tasks: TaskList | null, attemptId: string): AttemptKind {
  const found = tasks?.attempts.find((a) => a.id.toLowerCase() === attemptId.toLowerCase());
  return found?.kind === "authored" ? "authored" : "standard";
}
