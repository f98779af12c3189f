import { describe, expect, it } from "vitest";
import { decodeReport } from "./report";
import {
  answerPieces,
  canAsk,
  citationLabel,
  citationTarget,
  decodeAnswer,
  droppedText,
  historyFor,
  suggestedQuestions,
  type Citation,
  type Exchange,
} from "./questions";

describe("suggested questions", () => {
  it("asks about the first requirement that lacks evidence", () => {
    const { requirements } = decodeReport({
      requirements: [
        { label: "Testing", coverage: "supports" },
        { label: "Observability", coverage: "partially_supports" },
        { label: "Security", coverage: "insufficient_evidence" },
      ],
    });
    expect(suggestedQuestions(requirements)).toEqual([
      "What does this report establish about my testing?",
      "Help me explain my contribution accurately.",
      "What evidence is missing for Observability?",
      "What should I build or document next to demonstrate this?",
    ]);
  });

  it("asks about the report as a whole without such a requirement", () => {
    expect(suggestedQuestions([])[2]).toBe("What evidence is missing from this report?");
  });
});

describe("canAsk", () => {
  it.each([
    ["  ab  ", false],
    ["abc", true],
    [" abc ", true],
    ["x".repeat(600), true],
    ["x".repeat(601), false],
    [`  ${"x".repeat(598)}  `, false],
    ["", false],
  ])("%j: %s", (input, expected) => {
    expect(canAsk(input)).toBe(expected);
  });
});

describe("historyFor", () => {
  const answered = (id: number): Exchange => ({
    id,
    question: `q${id}`,
    state: "answered",
    answer: decodeAnswer({ answer: `a${id}` }),
  });

  it("keeps the last six turns of the answered exchanges", () => {
    const exchanges = [1, 2, 3, 4].map(answered);
    expect(historyFor(exchanges, null)).toEqual([
      { role: "user", content: "q2" },
      { role: "assistant", content: "a2" },
      { role: "user", content: "q3" },
      { role: "assistant", content: "a3" },
      { role: "user", content: "q4" },
      { role: "assistant", content: "a4" },
    ]);
  });

  it("leaves out the exchange asked again and every one not answered", () => {
    const exchanges: Exchange[] = [
      answered(1),
      { id: 2, question: "failed", state: "failed", error: "e" },
      { id: 3, question: "waiting", state: "pending" },
      answered(4),
    ];
    expect(historyFor(exchanges, 4)).toEqual([
      { role: "user", content: "q1" },
      { role: "assistant", content: "a1" },
    ]);
    expect(historyFor(exchanges, 2)).toHaveLength(4);
  });
});

describe("answerPieces", () => {
  it("makes the markers of known citations buttons and keeps the others as text", () => {
    expect(answerPieces("Posts both sides [1], see [2]; not [3] or [12] or [123].", 2)).toEqual([
      { text: "Posts both sides " },
      { citation: 1, marker: "[1]" },
      { text: ", see " },
      { citation: 2, marker: "[2]" },
      { text: "; not [3] or [12] or [123]." },
    ]);
  });

  it.each([
    ["[0] nothing", 3, [{ text: "[0] nothing" }]],
    ["[1]", 1, [{ citation: 1, marker: "[1]" }]],
    ["[01]", 1, [{ citation: 1, marker: "[01]" }]],
    ["", 1, []],
  ])("%j with %i citations", (answer, n, expected) => {
    expect(answerPieces(answer, n)).toEqual(expected);
  });
});

describe("citations", () => {
  const report = decodeReport({
    findings: [
      { id: "f1", path: "ledger/post.go", startLine: 3, endLine: 9 },
      { id: "f2", path: "ledger/post.go", startLine: 1, endLine: 20 },
      { id: "f3", path: "ledger/fx.go", startLine: 5, endLine: 5 },
    ],
  });
  const file = (path: string, startLine: number | null, endLine: number | null, id = "c1"): Citation => ({
    id,
    kind: "file",
    path,
    startLine,
    endLine,
  });

  it.each([
    [file("ledger/post.go", 4, 8), "ledger/post.go:4-8"],
    [file("ledger/post.go", 4, 4), "ledger/post.go:4"],
    [{ id: "f3", kind: "finding", path: "", startLine: null, endLine: null }, "ledger/fx.go:5"],
    [file("ledger/post.go", null, null, "f1"), "ledger/post.go:3-9"],
    [{ id: "gone", kind: "finding", path: "", startLine: null, endLine: null }, "gone"],
  ])("%j is labelled %s", (c, expected) => {
    expect(citationLabel(c, report.findings)).toBe(expected);
  });

  it.each([
    [{ id: "f3", kind: "finding", path: "", startLine: null, endLine: null }, "f3"],
    [file("ledger/post.go", 4, 8), "f1"],
    [file("ledger/post.go", 2, 8), "f2"],
    [file("ledger/post.go", 2, 25), null],
    [file("ledger/other.go", 4, 8), null],
    [file("ledger/post.go", null, 8), null],
    [{ id: "gone", kind: "finding", path: "", startLine: null, endLine: null }, null],
  ])("%j opens %j", (c, expected) => {
    expect(citationTarget(c, report.findings)).toBe(expected);
  });

  it.each([
    [0, null],
    [1, "One citation was removed because it did not match this report."],
    [3, "3 citations were removed because they did not match this report."],
  ])("%i dropped citations read %j", (n, expected) => {
    expect(droppedText(n)).toBe(expected);
  });
});
