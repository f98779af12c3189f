// The authored view as the page reads it: the platform's record passed through by the
// native side, with every member it may leave out given its empty form.
import { isRecord, list, num, text, type Json } from "../../shared/decode";

export type Prompt = { id: string; label: string; help: string };
export type Criterion = { id: string; text: string };
export type Review = { label: string; explanation: string };

export type Environment = {
  runtime: string;
  label: string;
  testCommand: string;
  publicTestCommand: string;
  setupCommands: string[];
  setupMinutes: number | null;
  taskMinutes: number | null;
};

export type TestOutcome = { name: string; outcome: string };

export type PublicRun = {
  purpose: string;
  status: string;
  tests: TestOutcome[];
  runnerLabel: string;
  isolated: boolean;
  durationMs: number | null;
  createdAt: string;
  output: string;
};

export type PublicRuns = { latest: PublicRun | null; used: number; limit: number; minGapSeconds: number };

export type ReceiptFile = { path: string; bytes: number };

export type Receipt = {
  submissionId: string;
  clientSubmissionId: string | null;
  scenarioVersion: number | null;
  submittedAt: string;
  archiveSha256: string;
  archiveBytes: number;
  clientArchive: { sha256: string; bytes: number } | null;
  files: ReceiptFile[];
  late: boolean;
  proves: string[];
  doesNotProve: string[];
};

export type Task = {
  title: string;
  summary: string;
  specialtyTrack: string | null;
  scenarioKey: string | null;
  context: string;
  task: string;
  outcomes: string[];
  acceptanceCriteria: Criterion[];
  constraints: string[];
  outOfScope: string[];
  setupInstructions: string[];
  interface: string;
  aiPolicy: string;
  howReviewed: Review[];
  accommodations: string[];
  environment: Environment;
  submission: { handoffPrompts: Prompt[]; requirements: string[] };
};

export type Attempt = {
  id: string;
  status: string;
  consentedAt: string | null;
  dueAt: string | null;
  window: string | null;
  allowedMinutes: number;
  extensionMinutes: number;
  preflightRuntime: string | null;
};

export type AuthoredView = {
  serverNow: string | null;
  attempt: Attempt;
  role: { title: string; organizationName: string | null };
  task: Task;
  publicRuns: PublicRuns;
  receipt: Receipt | null;
  evaluation: string;
};

export type Stage = "consent" | "setup" | "ready" | "working" | "submitted" | "withdrawn" | "expired";

const str = (value: unknown) => text(value) ?? "";
const record = (value: unknown): Json => (isRecord(value) ? value : {});
const texts = (value: unknown) => list(value).filter((v): v is string => typeof v === "string");

export function decodeRun(value: unknown): PublicRun | null {
  if (!isRecord(value)) return null;
  return {
    purpose: str(value.purpose),
    status: str(value.status),
    tests: list(value.tests)
      .filter(isRecord)
      .map((t) => ({ name: str(t.name), outcome: str(t.outcome) })),
    runnerLabel: str(value.runnerLabel),
    isolated: value.isolated !== false,
    durationMs: num(value.durationMs),
    createdAt: str(value.createdAt),
    output: str(value.output),
  };
}

export function decodeReceipt(value: unknown): Receipt | null {
  if (!isRecord(value)) return null;
  const client = isRecord(value.clientArchive) ? value.clientArchive : null;
  return {
    submissionId: str(value.submissionId),
    clientSubmissionId: text(value.clientSubmissionId),
    scenarioVersion: num(value.scenarioVersion),
    submittedAt: str(value.submittedAt),
    archiveSha256: str(value.archiveSha256),
    archiveBytes: num(value.archiveBytes) ?? 0,
    clientArchive: client ? { sha256: str(client.sha256), bytes: num(client.bytes) ?? 0 } : null,
    files: list(value.files)
      .filter(isRecord)
      .map((f) => ({ path: str(f.path), bytes: num(f.bytes) ?? 0 })),
    late: value.late === true,
    proves: texts(value.proves),
    doesNotProve: texts(value.doesNotProve),
  };
}

function decodeEnvironment(value: unknown): Environment {
  const e = record(value);
  return {
    runtime: str(e.runtime),
    label: str(e.label),
    testCommand: str(e.testCommand),
    publicTestCommand: str(e.publicTestCommand),
    setupCommands: texts(e.setupCommands),
    setupMinutes: num(e.setupMinutes),
    taskMinutes: num(e.taskMinutes),
  };
}

function decodeTask(value: unknown): Task {
  const t = record(value);
  const submission = record(t.submission);
  return {
    title: str(t.title),
    summary: str(t.summary),
    specialtyTrack: text(t.specialtyTrack),
    scenarioKey: text(t.scenarioKey),
    context: str(t.context),
    task: str(t.task),
    outcomes: texts(t.outcomes),
    acceptanceCriteria: list(t.acceptanceCriteria)
      .filter(isRecord)
      .map((c) => ({ id: str(c.id), text: str(c.text) })),
    constraints: texts(t.constraints),
    outOfScope: texts(t.outOfScope),
    setupInstructions: texts(t.setupInstructions),
    interface: str(t.interface),
    aiPolicy: str(t.aiPolicy),
    howReviewed: list(t.howReviewed)
      .filter(isRecord)
      .map((r) => ({ label: str(r.label), explanation: str(r.explanation) })),
    accommodations: texts(t.accommodations),
    environment: decodeEnvironment(t.environment),
    submission: {
      handoffPrompts: list(submission.handoffPrompts)
        .filter(isRecord)
        .map((p) => ({ id: str(p.id), label: str(p.label), help: str(p.help) })),
      requirements: texts(submission.requirements),
    },
  };
}

export function decodeView(value: unknown): AuthoredView {
  const v = record(value);
  const a = record(v.attempt);
  const role = record(v.role);
  const runs = record(v.publicRuns);
  return {
    serverNow: text(v.serverNow),
    attempt: {
      id: str(a.id),
      status: str(a.status),
      consentedAt: text(a.consentedAt),
      dueAt: text(a.dueAt),
      window: text(a.window),
      allowedMinutes: num(a.allowedMinutes) ?? 0,
      extensionMinutes: num(a.extensionMinutes) ?? 0,
      preflightRuntime: text(a.preflightRuntime),
    },
    role: { title: str(role.title), organizationName: text(role.organizationName) },
    task: decodeTask(v.task),
    publicRuns: {
      latest: decodeRun(runs.latest),
      used: num(runs.used) ?? 0,
      limit: num(runs.limit) ?? 0,
      minGapSeconds: num(runs.minGapSeconds) ?? 0,
    },
    receipt: decodeReceipt(v.receipt),
    evaluation: str(v.evaluation),
  };
}

export function stageOf(attempt: Pick<Attempt, "status" | "consentedAt">): Stage {
  switch (attempt.status) {
    case "withdrawn":
    case "expired":
    case "submitted":
      return attempt.status;
    case "in_progress":
      return "working";
    case "preflight_passed":
      return "ready";
    default:
      return attempt.consentedAt ? "setup" : "consent";
  }
}

const STEPS: Partial<Record<Stage, number>> = { consent: 0, setup: 1, ready: 2, submitted: 4 };

// The place of a pre-work or submitted stage in the five-step progress list.
export function progressStep(stage: Stage): number | null {
  return STEPS[stage] ?? null;
}

// Whatever the page shows or passes on as the test command.
export function testCommandOf(environment: Pick<Environment, "publicTestCommand" | "testCommand">): string {
  return environment.publicTestCommand !== "" ? environment.publicTestCommand : environment.testCommand;
}

export function roleLine(role: AuthoredView["role"]): string {
  return role.organizationName ? `${role.title} · ${role.organizationName}` : role.title;
}
