// The attempt detail of a standard engineering task as the page reads it. Every
// member the native side may leave out gets its empty form, so the views never guess.
import { isRecord, list, num, text, type Json } from "../../shared/decode";

export type Commands = { windows: string; unix: string };
export type Prompt = { field: string; label: string; help: string };
export type Teammate = { id: string; name: string; title: string; askAbout: string | null };
export type Environment = { label: string; status: string; note: string };

export type Scenario = {
  title: string;
  summary: string;
  candidateBrief: string[];
  initialRequirements: string[];
  resources: { path: string; description: string }[];
  testCommands: Commands;
  setupCommands: Commands;
  updateAfterMinutes: number | null;
  stack: string[];
  targetMinutes: number | null;
  submissionGraceMinutes: number | null;
  prerequisites: string[];
  supportedEnvironments: Environment[];
  aiPolicy: string[];
  packaging: string[];
  accommodations: string[];
  knownIssues: string[];
  teammates: Teammate[];
  handoffPrompts: Prompt[];
};

export type AttemptState = {
  id: string;
  status: string;
  consentedAt: string | null;
  preflightRuntime: string | null;
  dueAt: string | null;
  allowedMinutes: number;
  extensionMinutes: number;
  submittedAt: string | null;
  updateAcknowledgedAt: string | null;
  window: string | null;
};

export type Upload = {
  id: string;
  status: string;
  byte_size: number | null;
  sha256: string | null;
  file_list: { path: string; size: number }[];
  rejection_detail: string | null;
  created_at: string;
};

export type Receipt = {
  attemptId: string;
  submissionId: string;
  archiveSha256: string;
  archiveBytes: number;
  submittedAt: string;
  late: boolean;
  processing: string;
  alreadySubmitted: boolean;
};

export type Message = {
  id: string;
  seq: number;
  sender: string;
  teammate_id: string | null;
  body: string;
  created_at: string;
};

export type ServerDraft = { body: string; revision: number };

export type View = {
  serverNow: string | null;
  attempt: AttemptState;
  role: { title: string; organizationName: string };
  scenario: Scenario;
  update: { title: string; body: string; from: string } | null;
  messages: Message[];
  drafts: Record<string, ServerDraft>;
  uploads: Upload[];
  receipt: Receipt | null;
};

export type LocalState = {
  projectDir: string;
  materializedAt: string;
  starterSha256: string;
  starterFileCount: number;
  lastPackage: { sha256: string | null; uploadId: string | null } | null;
  receipt: Receipt | null;
};

export type Detail = { view: View; local: LocalState | null; plannedProjectDir: string; os: string };

const str = (value: unknown): string => text(value) ?? "";
const texts = (value: unknown): string[] => list(value).filter((v): v is string => typeof v === "string");
const records = (value: unknown): Json[] => list(value).filter(isRecord);
const record = (value: unknown): Json => (isRecord(value) ? value : {});

function commands(value: unknown): Commands {
  const c = record(value);
  return { windows: str(c.windows), unix: str(c.unix) };
}

function scenario(value: unknown): Scenario {
  const s = record(value);
  return {
    title: str(s.title),
    summary: str(s.summary),
    candidateBrief: texts(s.candidateBrief),
    initialRequirements: texts(s.initialRequirements),
    resources: records(s.resources).map((r) => ({ path: str(r.path), description: str(r.description) })),
    testCommands: commands(s.testCommands),
    setupCommands: commands(s.setupCommands),
    updateAfterMinutes: num(s.updateAfterMinutes),
    stack: texts(s.stack),
    targetMinutes: num(s.targetMinutes),
    submissionGraceMinutes: num(s.submissionGraceMinutes),
    prerequisites: texts(s.prerequisites),
    supportedEnvironments: records(s.supportedEnvironments).map((e) => ({
      label: str(e.label),
      status: str(e.status),
      note: str(e.note),
    })),
    aiPolicy: texts(s.aiPolicy),
    packaging: texts(s.packaging),
    accommodations: texts(s.accommodations),
    knownIssues: texts(s.knownIssues),
    teammates: records(s.teammates).map((t) => ({
      id: str(t.id),
      name: str(t.name),
      title: str(t.title),
      askAbout: text(t.askAbout) || null,
    })),
    handoffPrompts: records(s.handoffPrompts).map((p) => ({ field: str(p.field), label: str(p.label), help: str(p.help) })),
  };
}

function attempt(value: unknown): AttemptState {
  const a = record(value);
  return {
    id: str(a.id),
    status: str(a.status),
    consentedAt: text(a.consentedAt) || null,
    preflightRuntime: text(a.preflightRuntime) || null,
    dueAt: text(a.dueAt) || null,
    allowedMinutes: num(a.allowedMinutes) ?? 0,
    extensionMinutes: num(a.extensionMinutes) ?? 0,
    submittedAt: text(a.submittedAt) || null,
    updateAcknowledgedAt: text(a.updateAcknowledgedAt) || null,
    window: text(a.window),
  };
}

export function decodeUpload(value: unknown): Upload | null {
  if (!isRecord(value)) return null;
  return {
    id: str(value.id),
    status: str(value.status),
    byte_size: num(value.byte_size),
    sha256: text(value.sha256) || null,
    file_list: records(value.file_list).map((f) => ({ path: str(f.path), size: num(f.size) ?? 0 })),
    rejection_detail: text(value.rejection_detail) || null,
    created_at: str(value.created_at),
  };
}

export function decodeReceipt(value: unknown): Receipt | null {
  if (!isRecord(value)) return null;
  return {
    attemptId: str(value.attemptId),
    submissionId: str(value.submissionId),
    archiveSha256: str(value.archiveSha256),
    archiveBytes: num(value.archiveBytes) ?? 0,
    submittedAt: str(value.submittedAt),
    late: value.late === true,
    processing: str(value.processing),
    alreadySubmitted: value.alreadySubmitted === true,
  };
}

export function decodeMessages(value: unknown): Message[] {
  return records(value).map((m) => ({
    id: str(m.id),
    seq: num(m.seq) ?? 0,
    sender: str(m.sender),
    teammate_id: text(m.teammate_id) || null,
    body: str(m.body),
    created_at: str(m.created_at),
  }));
}

function drafts(value: unknown): Record<string, ServerDraft> {
  const out: Record<string, ServerDraft> = {};
  for (const [field, d] of Object.entries(record(value))) {
    if (isRecord(d)) out[field] = { body: str(d.body), revision: num(d.revision) ?? 0 };
  }
  return out;
}

export function decodeLocal(value: unknown): LocalState | null {
  if (!isRecord(value)) return null;
  const last = value.lastPackage;
  return {
    projectDir: str(value.projectDir),
    materializedAt: str(value.materializedAt),
    starterSha256: str(value.starterSha256),
    starterFileCount: list(value.starterFiles).length,
    lastPackage: isRecord(last) ? { sha256: text(last.sha256) || null, uploadId: text(last.uploadId) || null } : null,
    receipt: decodeReceipt(value.receipt),
  };
}

// None for an answer that holds no attempt view.
export function decodeDetail(value: unknown): Detail | null {
  if (!isRecord(value) || !isRecord(value.view)) return null;
  const v = value.view;
  const update = isRecord(v.update) ? { title: str(v.update.title), body: str(v.update.body), from: str(v.update.from) } : null;
  return {
    view: {
      serverNow: text(v.serverNow),
      attempt: attempt(v.attempt),
      role: { title: str(record(v.role).title), organizationName: str(record(v.role).organizationName) },
      scenario: scenario(v.scenario),
      update,
      messages: decodeMessages(v.messages),
      drafts: drafts(v.drafts),
      uploads: list(v.uploads)
        .map(decodeUpload)
        .filter((u): u is Upload => u !== null),
      receipt: decodeReceipt(v.receipt),
    },
    local: decodeLocal(value.local),
    plannedProjectDir: str(value.plannedProjectDir),
    os: str(value.os),
  };
}
