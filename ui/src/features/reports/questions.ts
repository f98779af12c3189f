// Questions about a report: suggestions, the history sent with each question, and the
// answer's citations.
import { isRecord, list, num, text } from "../../shared/decode";
import { lineRange, type Finding, type Requirement } from "./report";

export const QUESTION_MIN = 3;
export const QUESTION_MAX = 600;
export const HISTORY_TURNS = 6;

export type Citation = { id: string; kind: string; path: string; startLine: number | null; endLine: number | null };

export type Answer = {
  answer: string;
  citations: Citation[];
  insufficientEvidence: boolean;
  refused: boolean;
  droppedCitations: number;
  action: { kind: string; label: string } | null;
};

export type Exchange =
  | { id: number; question: string; state: "pending" }
  | { id: number; question: string; state: "answered"; answer: Answer }
  | { id: number; question: string; state: "failed"; error: string };

export type Turn = { role: "user" | "assistant"; content: string };

export function decodeAnswer(value: unknown): Answer {
  const a = isRecord(value) ? value : {};
  return {
    answer: text(a.answer) ?? "",
    citations: list(a.citations)
      .filter(isRecord)
      .map((c) => ({
        id: text(c.id) ?? "",
        kind: text(c.kind) ?? "",
        path: text(c.path) ?? "",
        startLine: num(c.startLine),
        endLine: num(c.endLine),
      })),
    insufficientEvidence: a.insufficientEvidence === true,
    refused: a.refused === true,
    droppedCitations: num(a.droppedCitations) ?? 0,
    action: isRecord(a.action) ? { kind: text(a.action.kind) ?? "", label: text(a.action.label) ?? "" } : null,
  };
}

export function suggestedQuestions(requirements: readonly Requirement[]): string[] {
  const weak = requirements.find((r) => r.coverage === "insufficient_evidence" || r.coverage === "partially_supports");
  return [
    "What does this report establish about my testing?",
    "Help me explain my contribution accurately.",
    weak ? `What evidence is missing for ${weak.label}?` : "What evidence is missing from this report?",
    "What should I build or document next to demonstrate this?",
  ];
}

// A question goes out with 3 to 600 characters: at least 3 once trimmed, at most 600 as typed.
export function canAsk(input: string): boolean {
  return input.trim().length >= QUESTION_MIN && input.length <= QUESTION_MAX;
}

// The answered exchanges other than `except`, as turns, keeping the last six.
export function historyFor(exchanges: readonly Exchange[], except: number | null): Turn[] {
  const turns: Turn[] = [];
  for (const e of exchanges) {
    if (e.id === except || e.state !== "answered") continue;
    turns.push({ role: "user", content: e.question }, { role: "assistant", content: e.answer.answer });
  }
  return turns.slice(-HISTORY_TURNS);
}

export type AnswerPiece = { text: string } | { citation: number; marker: string };

// The answer's text with its markers [1] .. [99] that name a citation made buttons;
// other markers stay in the text as written.
export function answerPieces(answer: string, citations: number): AnswerPiece[] {
  const pieces: AnswerPiece[] = [];
  let at = 0;
  const push = (t: string) => {
    if (t === "") return;
    const last = pieces[pieces.length - 1];
    if (last && "text" in last) last.text += t;
    else pieces.push({ text: t });
  };
  for (const m of answer.matchAll(/\[(\d{1,2})\]/g)) {
    const n = Number(m[1]);
    push(answer.slice(at, m.index));
    if (n >= 1 && n <= citations) pieces.push({ citation: n, marker: m[0] });
    else push(m[0]);
    at = m.index + m[0].length;
  }
  push(answer.slice(at));
  return pieces;
}

const hasRange = (c: Citation): c is Citation & { startLine: number; endLine: number } =>
  c.kind === "file" && c.path !== "" && c.startLine !== null && c.endLine !== null;

export function citationLabel(c: Citation, findings: readonly Finding[]): string {
  if (hasRange(c)) return lineRange({ path: c.path, startLine: c.startLine, endLine: c.endLine });
  const finding = findings.find((f) => f.id === c.id);
  return finding ? lineRange(finding) : c.id;
}

// The finding a citation opens: the one it names, else the first whose lines hold
// the cited file range; none otherwise.
export function citationTarget(c: Citation, findings: readonly Finding[]): string | null {
  const named = findings.find((f) => f.id === c.id);
  if (named) return named.id;
  if (!hasRange(c)) return null;
  const holding = findings.find((f) => f.path === c.path && f.startLine <= c.startLine && f.endLine >= c.endLine);
  return holding ? holding.id : null;
}

export function droppedText(n: number): string | null {
  if (n === 1) return "One citation was removed because it did not match this report.";
  if (n > 1) return `${n} citations were removed because they did not match this report.`;
  return null;
}
