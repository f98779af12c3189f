import { describe, expect, it } from "vitest";
import { blockers, decodeFrozen, decodeSeal, frozenFacts, frozenStateText, starterChanges, stopMessage, type Manifest } from "./handoff";

const manifest = (problems: string[] = []): Manifest => ({ files: [], excluded: [], problems });
const prompts = [
  { id: "what", label: "What changed", help: "" },
  { id: "risk", label: "Risks", help: "" },
];

describe("starterChanges", () => {
  it("lists added, changed and deleted files by path", () => {
    const files = [
      { path: "src/new.py", bytes: 10, sha256: "n" },
      { path: "README.md", bytes: 5, sha256: "r" },
      { path: "src/invoice.py", bytes: 7, sha256: "changed" },
    ];
    const starter = [
      { path: "README.md", sha256: "r", bytes: 5 },
      { path: "src/invoice.py", sha256: "i", bytes: 6 },
      { path: "tests/test_invoice.py", sha256: "t", bytes: 9 },
    ];
    expect(starterChanges(files, starter)).toEqual([
      { path: "src/invoice.py", change: "modified", bytes: 7 },
      { path: "src/new.py", change: "added", bytes: 10 },
      { path: "tests/test_invoice.py", change: "deleted", bytes: null },
    ]);
  });
});

describe("blockers", () => {
  const base = { dirty: 0, conflicts: 0, manifest: manifest(), prompts, answers: { what: "fixed" }, aiUse: "" };

  it("has none with one answered prompt of two", () => {
    expect(blockers(base)).toEqual([]);
  });

  it("lists every blocker in order", () => {
    expect(
      blockers({
        ...base,
        dirty: 1,
        conflicts: 2,
        manifest: manifest(["A file is larger than 1 MB."]),
        answers: { what: " ", risk: "x".repeat(8_001) },
        aiUse: "y".repeat(4_001),
      }),
    ).toEqual([
      "Save or close 1 file with unsaved edits.",
      "Choose a version for every file that changed outside Quorin.",
      "A file is larger than 1 MB.",
      "Keep “Risks” under 8,000 characters.",
      "Keep the AI assistance note under 4,000 characters.",
    ]);
  });

  it("asks for an answer, a check of the files and saves", () => {
    expect(blockers({ ...base, dirty: 2, manifest: null, answers: { what: "  " } })).toEqual([
      "Save or close 2 files with unsaved edits.",
      "Check the files first.",
      "Answer at least one handoff question.",
    ]);
    expect(blockers({ ...base, prompts: [], answers: {} })).toEqual([]);
  });
});

describe("stopMessage", () => {
  it.each([
    [["a.py"], "Nothing was submitted. A file changed while the submission was being sealed (a.py). Check the files below again, then submit."],
    [
      ["a", "b", "c", "d", "e", "f"],
      "Nothing was submitted. Files changed while the submission was being sealed (a, b, c, d, e and 1 more). Check the files below again, then submit.",
    ],
  ])("names %j", (paths, text) => {
    expect(stopMessage(paths)).toBe(text);
  });
});

describe("frozen submission", () => {
  const frozen = (r: Record<string, unknown>) =>
    decodeFrozen({
      clientSubmissionId: "c-1",
      frozenAt: "2025-01-01T09:05:00Z",
      files: [{}, {}],
      archiveBytes: 2048,
      archiveSha256: "abc",
      state: "frozen",
      sendAttempts: 0,
      lastAttemptAt: null,
      lastError: null,
      handoff: { what: "x", bad: 3 },
      aiUse: "",
      receipt: null,
      receiptMatches: null,
      ...r,
    })!;

  it.each([
    [{}, "Sealed on this computer and ready to send."],
    [{ sendAttempts: 1 }, "The app stopped while sending. Send it again; Quorin keeps one submission, so nothing is duplicated."],
    [
      { state: "interrupted" },
      "The last attempt did not get an answer from Quorin. Send it again: the same files and the same submission ID are used, so it cannot be counted twice.",
    ],
    [
      { state: "interrupted", lastAttemptAt: "2025-01-01T09:07:00Z", lastError: "HTTP 503" },
      "The last attempt at 09:07 did not get an answer from Quorin (HTTP 503). Send it again: the same files and the same submission ID are used, so it cannot be counted twice.",
    ],
    [{ state: "rejected" }, "Quorin did not accept the last submission. Fix that and submit again; a new sealed copy is made."],
    [
      { state: "rejected", lastError: "the task is closed." },
      "Quorin did not accept the last submission: the task is closed. Fix that and submit again; a new sealed copy is made.",
    ],
    [{ state: "accepted" }, "Quorin accepted this submission."],
  ])("says %j", (r, text) => {
    expect(frozenStateText(frozen(r), "en-GB")).toBe(text);
  });

  it("gives the facts and keeps only text answers", () => {
    const f = frozen({});
    expect(f.handoff).toEqual({ what: "x" });
    expect(frozenFacts(f, "en-GB").map((r) => [r.label, r.value])).toEqual([
      ["Submission ID", "c-1"],
      ["Sealed", "1 Jan 2025, 09:05"],
      ["Files", "2 files · 2.0 KB archive"],
      ["SHA-256", "abc"],
    ]);
  });

  it("reads both seal outcomes", () => {
    expect(decodeSeal({ status: "changed", changed: ["a.py"] })).toEqual({ status: "changed", changed: ["a.py"] });
    expect(decodeSeal({ status: "sealed", submission: { state: "accepted" } })).toMatchObject({
      status: "sealed",
      submission: { state: "accepted" },
    });
    expect(() => decodeSeal({ status: "sealed" })).toThrow();
  });
});
