// A Builder Report as the report view reads it, its text formats and its error states.
import { isRecord, list, num, text } from "../../shared/decode";

export type Finding = {
  id: string;
  claim: string;
  path: string;
  startLine: number;
  endLine: number;
  methodLabel: string;
  areaLabel: string;
  status: string;
  narrowedBecause: string[];
  excerpt: string[];
  limitations: string[];
  citedSha256: string;
  fileBlobSha: string | null;
};

export type Note = {
  id: string;
  findingId: string;
  createdAt: string;
  withdrawnAt: string | null;
  kindLabel: string;
  text: string;
  proposedInterpretation: string;
  status: string;
  resolutionNote: string;
};

export type Requirement = {
  id: string;
  role: string;
  label: string;
  coverage: string;
  coverageLabel: string;
  why: string;
  whatWouldCount: string;
};

export type StepAction =
  | { kind: "open_finding"; findingId: string; label: string }
  | { kind: "add_statement"; label: string }
  | { kind: "measure"; label: string; detail: string };

export type NextStep = {
  id: string;
  title: string;
  observation: string;
  nextStep: string;
  limit: string;
  evidenceIds: string[];
  action: StepAction | null;
};

export type Version = { id: string; commitSha: string; analyzedAt: string; findings: number };

export type ProjectReport = {
  project: {
    id: string;
    repoFullName: string;
    commitSha: string;
    revisionRef: string;
    analyzedAt: string;
    sourceKind: string;
    isLatest: boolean;
    latestId: string;
    coverageLine: string;
  };
  overview: string[];
  findings: Finding[];
  groups: { key: string; label: string; findingIds: string[] }[];
  notes: Note[];
  notEvaluated: string[];
  limitations: string[];
  execution: { notes: string[]; reported: { id: string; summary: string; via: string; at: string }[] };
  contribution: { stated: boolean; relationship: string; collaboration: string; lines: { label: string; text: string }[] };
  decisions: { id: string; title: string; choice: string }[];
  requirements: Requirement[];
  nextSteps: NextStep[];
  versions: Version[];
};

const str = (value: unknown) => text(value) ?? "";
const texts = (value: unknown) => list(value).filter((t): t is string => typeof t === "string");
const records = (value: unknown) => list(value).filter(isRecord);
const obj = (value: unknown) => (isRecord(value) ? value : {});
const line = (value: unknown) => num(value) ?? 0;

function action(value: unknown): StepAction | null {
  if (!isRecord(value)) return null;
  const label = str(value.label);
  if (value.kind === "open_finding") return { kind: "open_finding", findingId: str(value.findingId), label };
  if (value.kind === "add_statement") return { kind: "add_statement", label };
  if (value.kind === "measure") return { kind: "measure", label, detail: str(value.detail) };
  return null;
}

export function decodeFinding(f: Record<string, unknown>): Finding {
  return {
    id: str(f.id),
    claim: str(f.claim),
    path: str(f.path),
    startLine: line(f.startLine),
    endLine: line(f.endLine),
    methodLabel: str(f.methodLabel),
    areaLabel: str(f.areaLabel),
    status: str(f.status),
    narrowedBecause: texts(f.narrowedBecause),
    excerpt: texts(f.excerpt),
    limitations: texts(f.limitations),
    citedSha256: str(f.citedSha256),
    fileBlobSha: text(f.fileBlobSha) || null,
  };
}

// The `report` member passed through by `report_project`, read defensively.
export function decodeReport(value: unknown): ProjectReport {
  const r = obj(value);
  const project = obj(r.project);
  const execution = obj(r.execution);
  const contribution = obj(r.contribution);
  return {
    project: {
      id: str(project.id),
      repoFullName: str(project.repoFullName),
      commitSha: str(project.commitSha),
      revisionRef: str(project.revisionRef),
      analyzedAt: str(project.analyzedAt),
      sourceKind: str(project.sourceKind),
      isLatest: project.isLatest !== false,
      latestId: str(project.latestId),
      coverageLine: str(project.coverageLine),
    },
    overview: texts(r.overview),
    findings: records(r.findings).map(decodeFinding),
    groups: records(r.groups).map((g) => ({ key: str(g.key), label: str(g.label), findingIds: texts(g.findingIds) })),
    notes: records(r.notes).map((n) => ({
      id: str(n.id),
      findingId: str(n.findingId),
      createdAt: str(n.createdAt),
      withdrawnAt: text(n.withdrawnAt) || null,
      kindLabel: str(n.kindLabel),
      text: str(n.text),
      proposedInterpretation: str(n.proposedInterpretation),
      status: str(n.status),
      resolutionNote: str(n.resolutionNote),
    })),
    notEvaluated: texts(r.notEvaluated),
    limitations: texts(r.limitations),
    execution: {
      notes: texts(execution.notes),
      reported: records(execution.reported).map((x) => ({ id: str(x.id), summary: str(x.summary), via: str(x.via), at: str(x.at) })),
    },
    contribution: {
      stated: contribution.stated === true,
      relationship: str(contribution.relationship),
      collaboration: str(contribution.collaboration),
      lines: records(contribution.lines).map((l) => ({ label: str(l.label), text: str(l.text) })),
    },
    decisions: records(r.decisions).map((d) => ({ id: str(d.id), title: str(d.title), choice: str(d.choice) })),
    requirements: records(r.requirements).map((q) => ({
      id: str(q.id),
      role: str(q.role),
      label: str(q.label),
      coverage: str(q.coverage),
      coverageLabel: str(q.coverageLabel),
      why: str(q.why),
      whatWouldCount: str(q.whatWouldCount),
    })),
    nextSteps: records(r.nextSteps).map((s) => ({
      id: str(s.id),
      title: str(s.title),
      observation: str(s.observation),
      nextStep: str(s.nextStep),
      limit: str(s.limit),
      evidenceIds: texts(s.evidenceIds),
      action: action(s.action),
    })),
    versions: records(r.versions).map((v) => ({
      id: str(v.id),
      commitSha: str(v.commitSha),
      analyzedAt: str(v.analyzedAt),
      findings: num(v.findings) ?? 0,
    })),
  };
}

export function shortRevision(sha: string): string {
  return sha.slice(0, 7);
}

// "src/app.py:12-18", or "src/app.py:12" for one line.
export function lineRange(f: { path: string; startLine: number; endLine: number }): string {
  return f.endLine > f.startLine ? `${f.path}:${f.startLine}-${f.endLine}` : `${f.path}:${f.startLine}`;
}

// Year, short month, day, and hour and minute in two digits; empty for an unreadable time.
export function reportTime(time: string, locale?: string): string {
  const date = new Date(time);
  if (!time || !Number.isFinite(date.getTime())) return "";
  return date.toLocaleString(locale, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

// A finding's notes that still stand, newest first.
export function activeNotes(notes: readonly Note[], findingId: string): Note[] {
  return notes
    .filter((n) => n.findingId === findingId && !n.withdrawnAt)
    .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
}

export function notesTag(count: number): string | null {
  if (count === 0) return null;
  return count === 1 ? "Your note" : `${count} notes`;
}

export function groupFindings(report: Pick<ProjectReport, "findings">, ids: readonly string[]): Finding[] {
  const byId = new Map(report.findings.map((f) => [f.id, f]));
  return ids.map((id) => byId.get(id)).filter((f): f is Finding => f !== undefined);
}

export function assessedRequirements(report: Pick<ProjectReport, "requirements">): Requirement[] {
  return report.requirements.filter((r) => r.coverage !== "not_assessed");
}

export type ChipTone = "success" | "attention" | "muted" | "neutral";

export function requirementTone(coverage: string): ChipTone {
  if (coverage === "supports") return "success";
  if (coverage === "contradicted") return "attention";
  if (coverage === "insufficient_evidence") return "muted";
  return "neutral";
}

export function reportByline(p: ProjectReport["project"], locale?: string): string {
  const ref = p.revisionRef ? ` (${p.revisionRef})` : "";
  const source = p.sourceKind === "upload" ? "uploaded snapshot" : "GitHub snapshot";
  return `Builder Report · revision ${shortRevision(p.commitSha)}${ref} · analysed ${reportTime(p.analyzedAt, locale)} · ${source}`;
}

export type LoadError = { message: string; notFound: boolean };

export type ErrorState = { title: string; body: string; icon: "alert" | "wifi-off"; retry: boolean };

const OFFLINE_BODY = "Reports are read from Quorin. Reconnect and try again.";

// What a failed load shows, for a project report or an attempt report.
export function errorState(error: LoadError, online: boolean, of: "project" | "attempt"): ErrorState {
  const icon = online ? "alert" : "wifi-off";
  if (error.notFound) {
    const body =
      of === "project"
        ? "This report is not in your passport. It may have been removed, or it belongs to another account."
        : "This task is not on your account.";
    return { title: "Report not found", body, icon, retry: false };
  }
  if (!online) return { title: "You are offline", body: OFFLINE_BODY, icon, retry: true };
  return { title: "The report did not load", body: error.message, icon, retry: true };
}
