// The candidate's own account of a project, as the detail page reads, edits and saves it.
import { isRecord, num, text, type Json } from "../../shared/decode";

export const RELATIONSHIPS: { value: string; label: string }[] = [
  { value: "unspecified", label: "Not stated" },
  { value: "maintained", label: "I maintain this project" },
  { value: "contributor", label: "I contributed to it" },
  { value: "team_project", label: "Team project" },
  { value: "fork", label: "My fork of another project" },
  { value: "learning_exercise", label: "Learning exercise" },
  { value: "reference", label: "Reference only, not my work" },
];

export function relationshipLabel(value: string | null): string {
  return RELATIONSHIPS.find((r) => r.value === value)?.label ?? "Not stated";
}

export const CONTRIBUTION_TEXT_MAX = 2_000;

// The loaded contribution as it came, so the members this page does not edit go back unchanged.
export type Contribution = { version: number; relationship: string | null; problem: string; workedOn: string; raw: Json };

export function decodeContribution(value: unknown): Contribution | null {
  if (!isRecord(value)) return null;
  return {
    version: num(value.version) ?? 0,
    relationship: text(value.relationship),
    problem: text(value.problem) ?? "",
    workedOn: text(value.workedOn) ?? "",
    raw: value,
  };
}

export type ContributionForm = { problem: string; workedOn: string; relationship: string };

const KEPT = [
  "inherited",
  "collaboration",
  "collaborationNote",
  "constraintsFaced",
  "checkedHow",
  "results",
  "improvements",
  "evidenceRefs",
] as const;

export function contributionToSave(loaded: Contribution, form: ContributionForm): Json {
  const out: Json = { relationship: form.relationship, problem: form.problem.trim(), workedOn: form.workedOn.trim() };
  for (const key of KEPT) if (key in loaded.raw) out[key] = loaded.raw[key];
  return out;
}

export type SaveOutcome =
  | { kind: "saved"; contribution: Contribution | null }
  | { kind: "conflict"; current: Contribution | null; message: string }
  | { kind: "refused"; message: string };

export function saveOutcome(answer: unknown): SaveOutcome {
  const a = isRecord(answer) ? answer : {};
  if (a.ok === true) {
    return { kind: "saved", contribution: decodeContribution(isRecord(a.body) ? a.body.contribution : undefined) };
  }
  const error = text(a.error);
  if (a.status === 409) {
    return {
      kind: "conflict",
      current: decodeContribution(a.current),
      message: `Not saved: ${error || "It was changed elsewhere."} The latest version is shown; edit again to apply your changes.`,
    };
  }
  return { kind: "refused", message: `Not saved: ${error || `Quorin answered HTTP ${num(a.status) ?? 0}`}` };
}
