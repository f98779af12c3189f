// The candidate's engineering tasks and invitations as `eng_list_tasks` answers them,
// and the simulation invitations of `list_invitations`.
import { isRecord, list, num, text } from "./decode";

export type AttemptSummary = {
  id: string;
  kind: string;
  status: string;
  roleTitle: string;
  organizationName: string;
  allowedMinutes: number;
  dueAt: string | null;
  submittedAt: string | null;
  // Only an exact true counts.
  reportReleased: boolean;
};

export type EngInvitation = {
  id: string;
  roleTitle: string;
  organizationName: string;
  allowedMinutes: number;
  expiresAt: string;
};

export type TaskList = {
  attempts: AttemptSummary[];
  invitations: EngInvitation[];
  inboxVerified: boolean | null;
};

export type SimInvitation = {
  id: string;
  organizationName: string;
  simulationTitle: string;
  roleTitle: string | null;
  status: string;
  expiresAt: string;
};

const str = (value: unknown) => text(value) ?? "";

export function decodeTaskList(value: unknown): TaskList | null {
  if (!isRecord(value)) return null;
  return {
    attempts: list(value.attempts)
      .filter(isRecord)
      .map((a) => ({
        id: str(a.id),
        kind: text(a.kind) ?? "standard",
        status: str(a.status),
        roleTitle: str(a.roleTitle),
        organizationName: str(a.organizationName),
        allowedMinutes: num(a.allowedMinutes) ?? 0,
        dueAt: text(a.dueAt) || null,
        submittedAt: text(a.submittedAt) || null,
        reportReleased: a.reportReleased === true,
      })),
    invitations: list(value.invitations)
      .filter(isRecord)
      .map((i) => ({
        id: str(i.id),
        roleTitle: str(i.roleTitle),
        organizationName: str(i.organizationName),
        allowedMinutes: num(i.allowedMinutes) ?? 0,
        expiresAt: str(i.expiresAt),
      })),
    inboxVerified: typeof value.inboxVerified === "boolean" ? value.inboxVerified : null,
  };
}

export function decodeSimInvitations(value: unknown): SimInvitation[] {
  return list(value)
    .filter(isRecord)
    .map((i) => ({
      id: str(i.id),
      organizationName: str(i.organizationName),
      simulationTitle: str(i.simulationTitle),
      roleTitle: text(i.roleTitle) || null,
      status: str(i.status),
      expiresAt: str(i.expiresAt),
    }));
}

export const employer = (organizationName: string) => organizationName || "Employer";
