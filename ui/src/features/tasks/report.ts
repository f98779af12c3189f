// The released report of a standard attempt, as the report panel shows it.
import { isRecord, list, num, text, type Json } from "../../shared/decode";

export type Report = {
  version: number | null;
  releasedAt: string | null;
  rubricVersion: string;
  changeReason: string | null;
  summary: string;
  dimensions: { label: string; level: string; rationale: string }[];
  criteria: {
    id: string;
    label: string;
    requirement: string;
    state: string;
    stateKey: string;
    observed: string | null;
    rationale: string;
    notCovered: string | null;
  }[];
  strengths: string[];
  gaps: string[];
  findings: { id: string; dimension: string; basis: string; statement: string; citations: unknown[] }[];
  publicChecks: { id: string; title: string; outcome: string }[];
  hiddenChecks: { passed: number; total: number } | null;
  improvements: {
    label: string;
    observation: string;
    whyItMatters: string;
    nextStep: string;
    recheck: string | null;
    limit: string | null;
  }[];
  limitations: string[];
  notAssessed: string[];
  responses: { id: string; kind: string; status: string; body: string; resolution: string | null }[];
  versionCount: number;
};

const str = (value: unknown) => text(value) ?? "";
const opt = (value: unknown) => text(value) || null;
const texts = (value: unknown) => list(value).filter((v): v is string => typeof v === "string");
const records = (value: unknown): Json[] => list(value).filter(isRecord);

// None when nothing is released yet.
export function decodeReport(value: unknown): Report | null {
  if (!isRecord(value)) return null;
  const hidden = isRecord(value.hiddenChecks) ? value.hiddenChecks : null;
  return {
    version: num(value.version),
    releasedAt: opt(value.releasedAt),
    rubricVersion: str(value.rubricVersion),
    changeReason: opt(value.changeReason),
    summary: str(value.summary),
    dimensions: records(value.dimensions).map((d) => ({ label: str(d.label), level: str(d.level), rationale: str(d.rationale) })),
    criteria: records(value.criteria).map((c) => ({
      id: str(c.id),
      label: str(c.label),
      requirement: str(c.requirement),
      state: str(c.state),
      stateKey: str(c.stateKey),
      observed: opt(c.observed),
      rationale: str(c.rationale),
      notCovered: opt(c.notCovered),
    })),
    strengths: texts(value.strengths),
    gaps: texts(value.gaps),
    findings: records(value.findings).map((f) => ({
      id: str(f.id),
      dimension: str(f.dimension),
      basis: str(f.basis),
      statement: str(f.statement),
      citations: list(f.citations),
    })),
    publicChecks: records(value.publicChecks).map((c) => ({ id: str(c.id), title: str(c.title), outcome: str(c.outcome) })),
    hiddenChecks: hidden ? { passed: num(hidden.passed) ?? 0, total: num(hidden.total) ?? 0 } : null,
    improvements: records(value.improvements).map((i) => ({
      label: str(i.label),
      observation: str(i.observation),
      whyItMatters: str(i.whyItMatters),
      nextStep: str(i.nextStep),
      recheck: opt(i.recheck),
      limit: opt(i.limit),
    })),
    limitations: texts(value.limitations),
    notAssessed: texts(value.notAssessed),
    responses: records(value.responses).map((r) => ({
      id: str(r.id),
      kind: str(r.kind),
      status: str(r.status),
      body: str(r.body),
      resolution: opt(r.resolution),
    })),
    versionCount: list(value.versions).length,
  };
}
