// The report of a submitted engineering task, read from either kind of task into one
// record.
import { isRecord, list, num, text } from "../../shared/decode";

export type Tone = "ok" | "warn" | "neutral";
export type Outcome = { name: string; outcome: string };

export type AttemptReport = {
  kind: "authored" | "standard";
  attemptId: string;
  title: string;
  organization: string;
  submittedAt: string | null;
  late: boolean;
  receipt: { submissionId: string; archiveSha256: string } | null;
  released: boolean;
  statusNote: string;
  summary: string | null;
  outcomes: {
    id: string;
    text: string;
    stateLabel: string;
    tone: Tone;
    publicTests: Outcome[];
    hiddenChecks: { passed: number; total: number } | null;
  }[];
  publicChecks: Outcome[];
  hiddenChecks: { passed: number; total: number } | null;
  criteria: { id: string; label: string; stateLabel: string; tone: Tone; explanation: string; limit: string }[];
  findings: { id: string; statement: string; basis: string; sources: string[] }[];
  improvements: { id: string; label: string; observation: string; nextStep: string; recheck: string; limit: string }[];
  verifiedRuns: { id: string; label: string; at: string; runner: string; result: string; failedPublicTests: string[] }[];
  reportedResults: { id: string; via: string; summary: string; at: string }[];
  handoff: { label: string; text: string }[];
  handoffSource: string | null;
  proves: string[];
  doesNotProve: string[];
  notAssessed: string[];
  limitations: string[];
  runner: string | null;
};

type Rec = Record<string, unknown>;
const str = (value: unknown) => text(value) ?? "";
const obj = (value: unknown): Rec => (isRecord(value) ? value : {});
const records = (value: unknown) => list(value).filter(isRecord);
const texts = (value: unknown) => list(value).filter((t): t is string => typeof t === "string");
export const underscoresToSpaces = (value: string) => value.replaceAll("_", " ");
const unscored = underscoresToSpaces;

export function criterionTone(state: string): Tone {
  if (state === "met" || state === "demonstrated") return "ok";
  if (state === "not_met" || state === "concern_observed") return "warn";
  return "neutral";
}

const OUTCOME_LABELS: Record<string, string> = {
  passed: "Passed",
  failed: "Failed",
  error: "Errored",
  skipped: "Skipped",
  missing: "Did not run",
};

export function outcomeLabel(outcome: string): string {
  return Object.hasOwn(OUTCOME_LABELS, outcome) ? OUTCOME_LABELS[outcome] : unscored(outcome);
}

export function outcomeTone(outcome: string): Tone {
  if (outcome === "passed") return "ok";
  if (outcome === "failed" || outcome === "error" || outcome === "missing") return "warn";
  return "neutral";
}

export function outcomeIcon(outcome: string): "check" | "x" | "circle" {
  const tone = outcomeTone(outcome);
  return tone === "ok" ? "check" : tone === "warn" ? "x" : "circle";
}

const ACCEPTANCE: Record<string, { label: string; tone: Tone }> = {
  confirmed: { label: "Confirmed by tests", tone: "ok" },
  not_confirmed: { label: "Not confirmed", tone: "warn" },
  no_result: { label: "No test result", tone: "neutral" },
};

function acceptanceState(state: string): { label: string; tone: Tone } {
  return Object.hasOwn(ACCEPTANCE, state) ? ACCEPTANCE[state] : { label: unscored(state), tone: "neutral" };
}

const AUTHORED_NOTES: Record<string, string> = {
  pending: "Quorin is evaluating the submitted files. The report appears here once the employer releases it.",
  delayed: "Evaluation is taking longer than usual. Your submission is kept exactly as sent.",
  awaiting_release: "Evaluation is complete. The employer has not released the report yet.",
  released: "The employer released this report.",
};
const NOTHING_SUBMITTED = "Nothing has been submitted for this task yet.";

export function authoredStatusNote(evaluation: unknown): string {
  return typeof evaluation === "string" && Object.hasOwn(AUTHORED_NOTES, evaluation) ? AUTHORED_NOTES[evaluation] : NOTHING_SUBMITTED;
}

const RUN_LABELS: Record<string, string> = {
  public_tests: "Public tests, run by Quorin",
  evaluation: "Evaluation run by Quorin",
  environment_check: "Environment check, run by Quorin",
};

type Checks = { passed: number; total: number };
function checks(value: unknown): Checks | null {
  if (!isRecord(value)) return null;
  return { passed: num(value.passed) ?? 0, total: num(value.total) ?? 0 };
}

function nonEmpty(value: string): string | null {
  return value === "" ? null : value;
}

const EMPTY = {
  outcomes: [],
  publicChecks: [],
  hiddenChecks: null,
  criteria: [],
  findings: [],
  improvements: [],
  verifiedRuns: [],
  reportedResults: [],
  proves: [],
  doesNotProve: [],
  notAssessed: [],
  limitations: [],
  runner: null,
} satisfies Partial<AttemptReport>;

// An authored task from its view, its released report and the submission frozen on
// this computer (either of the last two may be missing).
export function normaliseAuthored(viewValue: unknown, reportValue: unknown, frozenValue: unknown): AttemptReport {
  const view = obj(viewValue);
  const attempt = obj(view.attempt);
  const task = obj(view.task);
  const receiptValue = isRecord(view.receipt) ? view.receipt : null;
  const receipt = receiptValue ?? {};
  const report = isRecord(reportValue) ? reportValue : null;
  const frozen = isRecord(frozenValue) ? frozenValue : null;

  const outcomes = records(report?.acceptance).map((a) => {
    const state = acceptanceState(str(a.state));
    const hidden = checks(a.evaluationChecks);
    return {
      id: str(a.id),
      text: str(a.text),
      stateLabel: state.label,
      tone: state.tone,
      publicTests: records(a.publicTests).map((t) => ({ name: str(t.name), outcome: str(t.outcome) })),
      hiddenChecks: hidden && hidden.total > 0 ? hidden : null,
    };
  });
  const allHidden = records(report?.acceptance)
    .map((a) => checks(a.evaluationChecks))
    .reduce<Checks>((sum, c) => (c ? { passed: sum.passed + c.passed, total: sum.total + c.total } : sum), { passed: 0, total: 0 });

  const execution = receiptValue && isRecord(receipt.execution) ? receipt.execution : null;
  const verifiedRuns = records(execution?.verified).map((run) => {
    const result = isRecord(run.result) ? run.result : null;
    const kind = str(run.runKind);
    return {
      id: str(run.id),
      label: Object.hasOwn(RUN_LABELS, kind) ? RUN_LABELS[kind] : "Run by Quorin",
      at: str(run.at),
      runner: str(obj(run.runner).label),
      result: result
        ? `${num(result.passed) ?? 0} of ${num(result.total) ?? 0} passed`
        : "Result shown once the employer releases the report",
      failedPublicTests: result ? texts(result.failedPublicTests) : [],
    };
  });

  const handoff: { label: string; text: string }[] = [];
  if (frozen) {
    const answers = obj(frozen.handoff);
    for (const prompt of records(obj(task.submission).handoffPrompts)) {
      const answer = str(answers[str(prompt.id)]).trim();
      if (answer) handoff.push({ label: str(prompt.label), text: answer });
    }
    const aiUse = str(frozen.aiUse).trim();
    if (aiUse) handoff.push({ label: "AI use", text: aiUse });
  }

  const runner = obj(report?.runner);
  const runnerLabel = str(runner.label);
  return {
    ...EMPTY,
    kind: "authored",
    attemptId: str(attempt.id),
    title: str(task.title),
    organization: str(obj(view.role).organizationName),
    submittedAt: text(receipt.submittedAt) || text(attempt.submittedAt) || null,
    late: receipt.late === true,
    receipt: receiptValue ? { submissionId: str(receipt.submissionId), archiveSha256: str(receipt.archiveSha256) } : null,
    released: report !== null,
    statusNote: authoredStatusNote(view.evaluation),
    summary: nonEmpty(str(report?.summary)),
    outcomes,
    publicChecks: outcomes.flatMap((o) => o.publicTests),
    hiddenChecks: allHidden.total > 0 ? allHidden : null,
    criteria: records(report?.criteria).map((c) => ({
      id: str(c.id),
      label: str(c.label),
      stateLabel: str(c.stateLabel),
      tone: criterionTone(str(c.state)),
      explanation: str(c.explanation) || str(c.rationale),
      limit: str(c.limitations),
    })),
    verifiedRuns,
    reportedResults: records(execution?.reported).map((r) => ({ id: str(r.id), via: str(r.via), summary: str(r.summary), at: str(r.at) })),
    handoff,
    handoffSource: handoff.length > 0 ? "As sealed on this computer when you submitted" : null,
    proves: texts(receipt.proves),
    doesNotProve: texts(receipt.doesNotProve),
    notAssessed: texts(report?.notAssessed),
    limitations: texts(report?.limitations),
    runner: runnerLabel ? (runner.isolated === true ? `${runnerLabel} (isolated)` : runnerLabel) : null,
  };
}

// One cited source as text; none for a citation of another kind.
export function citationSource(c: Rec): string | null {
  switch (c.kind) {
    case "file": {
      const start = num(c.lineStart);
      const end = num(c.lineEnd);
      if (start === null) return str(c.path);
      return end !== null && end > start ? `${str(c.path)}:${start}-${end}` : `${str(c.path)}:${start}`;
    }
    case "public_check":
      return `Public check: ${str(c.title)} (${outcomeLabel(str(c.outcome))})`;
    case "hidden_check":
      return `Evaluation check (${outcomeLabel(str(c.outcome))})`;
    case "handoff":
      return `Your handoff: ${str(c.field)}`;
    case "message":
      return "A team message";
    default:
      return null;
  }
}

// A standard task from its attempt detail, its released report (or none) and the
// draft bodies kept on this computer by field.
export function normaliseStandard(detailValue: unknown, reportValue: unknown, drafts: Record<string, string>): AttemptReport {
  const view = obj(obj(detailValue).view);
  const attempt = obj(view.attempt);
  const scenario = obj(view.scenario);
  const report = isRecord(reportValue) ? reportValue : null;

  const handoff: { label: string; text: string }[] = [];
  for (const prompt of records(scenario.handoffPrompts)) {
    const field = str(prompt.field);
    const answer = (Object.hasOwn(drafts, field) ? drafts[field] : "").trim();
    if (answer) handoff.push({ label: str(prompt.label), text: answer });
  }

  const statusNote = report
    ? "The employer released this report."
    : attempt.status === "submitted"
      ? "The employer has not released a report yet. Your submission is kept exactly as sent."
      : NOTHING_SUBMITTED;
  return {
    ...EMPTY,
    kind: "standard",
    attemptId: str(attempt.id),
    title: str(scenario.title),
    organization: str(obj(view.role).organizationName),
    submittedAt: text(attempt.submittedAt) || null,
    late: false,
    receipt: null,
    released: report !== null,
    statusNote,
    summary: nonEmpty(str(report?.summary)),
    publicChecks: records(report?.publicChecks).map((c) => ({ name: str(c.title), outcome: str(c.outcome) })),
    hiddenChecks: checks(report?.hiddenChecks),
    criteria: records(report?.criteria).map((c) => ({
      id: str(c.id),
      label: str(c.label),
      stateLabel: str(c.state),
      tone: criterionTone(str(c.stateKey)),
      explanation: text(c.observed) ?? str(c.rationale),
      limit: str(c.notCovered),
    })),
    findings: records(report?.findings).map((f) => ({
      id: str(f.id),
      statement: str(f.statement),
      basis: str(f.basis),
      sources: records(f.citations)
        .map(citationSource)
        .filter((s): s is string => s !== null),
    })),
    improvements: records(report?.improvements).map((i) => ({
      id: str(i.criterionId),
      label: str(i.label),
      observation: str(i.observation),
      nextStep: str(i.nextStep),
      recheck: str(i.recheck),
      limit: str(i.limit),
    })),
    handoff,
    handoffSource: handoff.length > 0 ? "As saved on this computer" : null,
    notAssessed: texts(report?.notAssessed),
    limitations: texts(report?.limitations),
  };
}

// The draft journal's bodies by field; an unreadable journal gives none.
export function draftBodies(journal: unknown): Record<string, string> {
  const fields = obj(obj(journal).fields);
  const bodies: Record<string, string> = {};
  for (const [field, draft] of Object.entries(fields)) {
    const body = isRecord(draft) ? text(draft.body) : null;
    if (body !== null) bodies[field] = body;
  }
  return bodies;
}

export type StatusChip = { tone: "success" | "pending" | "muted"; label: string };

export function statusChip(r: Pick<AttemptReport, "released" | "submittedAt">): StatusChip {
  if (r.released) return { tone: "success", label: "Report released" };
  if (r.submittedAt) return { tone: "pending", label: "Awaiting release" };
  return { tone: "muted", label: "Not submitted" };
}

export function toneChip(tone: Tone): "success" | "attention" | "neutral" {
  return tone === "ok" ? "success" : tone === "warn" ? "attention" : "neutral";
}

export function sourcesCount(n: number): string {
  return `${n} ${n === 1 ? "source" : "sources"}`;
}

// A cited place in code is shown in monospace; the public checks and handoff lines are not.
export function isCodeSource(source: string): boolean {
  return source.includes(":") && !source.startsWith("Public") && !source.startsWith("Your");
}
