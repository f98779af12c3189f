// The submitted stage: the evaluation's state, whether the archive Quorin stored is the
// one sealed here, the receipt's facts and the released report.
import { isRecord, list, text } from "../../shared/decode";
import { mediumDateTime } from "../../shared/format";
import type { StatusTone } from "../../shared/Status";
import { byteSize } from "../../shared/tasks";
import type { Frozen } from "./handoff";
import type { Receipt } from "./view";

type Evaluation = { tone: StatusTone; label: string; explanation: string };

const EVALUATIONS: Record<string, Evaluation> = {
  pending: { tone: "pending", label: "Evaluating", explanation: "Your submission is being evaluated." },
  released: { tone: "success", label: "Report released", explanation: "The hiring team released your report." },
  awaiting_release: {
    tone: "success",
    label: "Evaluated",
    explanation: "Evaluation finished. The hiring team is reviewing your work before releasing a report.",
  },
  delayed: {
    tone: "attention",
    label: "Evaluation delayed",
    explanation: "Evaluation is delayed by a platform problem. It retries automatically and is never counted against you.",
  },
};

export function evaluationOf(value: string): Evaluation {
  return Object.hasOwn(EVALUATIONS, value)
    ? EVALUATIONS[value]
    : { tone: "neutral", label: "Not started", explanation: "Not submitted yet." };
}

// Whether the archive sealed here matches: unknown (null) without both sides.
export function archiveMatch(receipt: Receipt, frozen: Frozen | null): boolean | null {
  if (!receipt.clientArchive || !frozen) return null;
  return receipt.clientArchive.sha256 === frozen.archiveSha256 && frozen.receiptMatches !== false;
}

export type ReceiptFact = { label: string; value: string; mono?: boolean; note?: string };

export function receiptFacts(receipt: Receipt, title: string, frozen: Frozen | null, locale?: string): ReceiptFact[] {
  const facts: ReceiptFact[] = [{ label: "Submission ID", value: receipt.submissionId, mono: true }];
  if (receipt.clientSubmissionId) facts.push({ label: "Sent as", value: receipt.clientSubmissionId, mono: true });
  facts.push({
    label: "Scenario",
    value: receipt.scenarioVersion !== null ? `${title} · version ${receipt.scenarioVersion}` : title,
  });
  facts.push({ label: "Received", value: `${mediumDateTime(receipt.submittedAt, locale)} (Quorin's server clock)` });
  facts.push({
    label: "Stored archive",
    value: receipt.archiveSha256,
    mono: true,
    note: `SHA-256 of the ${byteSize(receipt.archiveBytes)} archive Quorin stored and evaluates`,
  });
  if (receipt.clientArchive) {
    const match = archiveMatch(receipt, frozen);
    const verdict =
      match === true
        ? "It matches the copy this computer kept, and Quorin checked every file against it."
        : match === false
          ? "It does not match the copy this computer kept."
          : "Quorin checked every file against it.";
    facts.push({
      label: "Sealed here",
      value: receipt.clientArchive.sha256,
      mono: true,
      note: `SHA-256 of the ${byteSize(receipt.clientArchive.bytes)} archive sealed on your computer. ${verdict}`,
    });
  }
  return facts;
}

export type Report = {
  summary: string;
  reviewerNote: string;
  acceptance: { id: string; text: string; state: string }[];
  criteria: { id: string; label: string; stateLabel: string; rationale: string }[];
  limitations: string[];
};

export function decodeReport(value: unknown): Report | null {
  if (!isRecord(value)) return null;
  const str = (v: unknown) => text(v) ?? "";
  return {
    summary: str(value.summary),
    reviewerNote: str(value.reviewerNote),
    acceptance: list(value.acceptance)
      .filter(isRecord)
      .map((a) => ({ id: str(a.id), text: str(a.text), state: str(a.state) })),
    criteria: list(value.criteria)
      .filter(isRecord)
      .map((c) => ({ id: str(c.id), label: str(c.label), stateLabel: str(c.stateLabel), rationale: str(c.rationale) })),
    limitations: list(value.limitations).filter((l): l is string => typeof l === "string"),
  };
}

export function acceptanceChip(state: string): { label: string; tone: StatusTone } {
  if (state === "confirmed") return { label: "Confirmed", tone: "success" };
  if (state === "not_confirmed") return { label: "Not confirmed", tone: "attention" };
  return { label: "No result", tone: "muted" };
}
