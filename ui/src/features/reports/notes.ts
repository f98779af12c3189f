// The candidate's notes beside a finding: their kinds, texts and limits.

export type NoteKind = "inaccurate" | "context" | "correction";

export type NoteKindTexts = {
  button: string;
  title: string;
  label: string;
  placeholder: string;
  preview: string;
};

export const NOTE_KINDS: readonly NoteKind[] = ["inaccurate", "context", "correction"];

export const NOTE_TEXTS: Record<NoteKind, NoteKindTexts> = {
  inaccurate: {
    button: "Flag as inaccurate",
    title: "Flag this finding as inaccurate",
    label: "What is inaccurate?",
    placeholder: "For example: this retry helper is vendored from a library; I did not write it.",
    preview: "Marked inaccurate by the engineer",
  },
  context: {
    button: "Add context",
    title: "Add context to this finding",
    label: "What context should a reader know?",
    placeholder: "For example: the test runs against a staging database in CI.",
    preview: "Engineer context",
  },
  correction: {
    button: "Propose a correction",
    title: "Propose a correction",
    label: "Why should this finding be read differently?",
    placeholder: "For example: the helper only retries network timeouts; it does not claim all errors are recoverable.",
    preview: "Correction proposed by the engineer",
  },
};

export const NOTE_LIMIT = 1000;
// Typing stops here; the limit above is what may be saved.
export const NOTE_INPUT_LIMIT = 1200;

// Characters as the platform counts them: Unicode code points.
export function codePoints(s: string): number {
  return Array.from(s).length;
}

export function hasProposedReading(kind: NoteKind): boolean {
  return kind !== "context";
}

// Every problem of a draft, in order; none means it can be previewed.
export function noteProblems(kind: NoteKind, text: string, proposed: string): string[] {
  const reason = text.trim();
  const reading = proposed.trim();
  const problems: string[] = [];
  if (reason === "") problems.push(kind === "inaccurate" ? "Say what is inaccurate about this finding." : "Write the context you want shown.");
  if (codePoints(reason) > NOTE_LIMIT) problems.push(`Keep the note under ${NOTE_LIMIT} characters.`);
  if (kind === "correction" && reading === "") problems.push("Write the interpretation you propose instead.");
  if (codePoints(reading) > NOTE_LIMIT) problems.push(`Keep the proposed interpretation under ${NOTE_LIMIT} characters.`);
  return problems;
}

// What `report_add_note` gets besides the ids: the trimmed texts, no reading for context.
export function noteBody(kind: NoteKind, text: string, proposed: string): { kind: NoteKind; reason: string; proposed: string } {
  return { kind, reason: text.trim(), proposed: hasProposedReading(kind) ? proposed.trim() : "" };
}
