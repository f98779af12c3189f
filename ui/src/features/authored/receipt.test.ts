import { describe, expect, it } from "vitest";
import { decodeFrozen } from "./handoff";
import { acceptanceChip, archiveMatch, evaluationOf, receiptFacts } from "./receipt";
import { decodeReceipt } from "./view";

const receipt = (r: Record<string, unknown> = {}) =>
  decodeReceipt({
    submissionId: "s-1",
    clientSubmissionId: "c-1",
    scenarioVersion: 2,
    submittedAt: "2025-01-01T09:05:00Z",
    archiveSha256: "stored",
    archiveBytes: 2048,
    clientArchive: { sha256: "sealed", bytes: 1024 },
    files: [],
    ...r,
  })!;
const frozen = (r: Record<string, unknown> = {}) => decodeFrozen({ archiveSha256: "sealed", receiptMatches: true, ...r });

describe("evaluationOf", () => {
  it.each([
    ["pending", "Evaluating", "pending"],
    ["released", "Report released", "success"],
    ["awaiting_release", "Evaluated", "success"],
    ["delayed", "Evaluation delayed", "attention"],
    ["mystery", "Not started", "neutral"],
  ])("%s is %s", (value, label, tone) => {
    expect(evaluationOf(value)).toMatchObject({ label, tone });
  });
  it("explains an unknown value as not submitted", () => {
    expect(evaluationOf("").explanation).toBe("Not submitted yet.");
  });
});

describe("archiveMatch", () => {
  it.each([
    [receipt(), frozen(), true],
    [receipt(), frozen({ archiveSha256: "other" }), false],
    [receipt(), frozen({ receiptMatches: false }), false],
    [receipt(), frozen({ receiptMatches: null }), true],
    [receipt(), null, null],
    [receipt({ clientArchive: null }), frozen(), null],
  ])("%#", (r, f, match) => {
    expect(archiveMatch(r, f)).toBe(match);
  });
});

describe("receiptFacts", () => {
  it("lists every fact in order", () => {
    expect(receiptFacts(receipt(), "Invoice rounding", frozen(), "en-GB")).toEqual([
      { label: "Submission ID", value: "s-1", mono: true },
      { label: "Sent as", value: "c-1", mono: true },
      { label: "Scenario", value: "Invoice rounding · version 2" },
      { label: "Received", value: "1 Jan 2025, 09:05 (Quorin's server clock)" },
      { label: "Stored archive", value: "stored", mono: true, note: "SHA-256 of the 2.0 KB archive Quorin stored and evaluates" },
      {
        label: "Sealed here",
        value: "sealed",
        mono: true,
        note: "SHA-256 of the 1.0 KB archive sealed on your computer. It matches the copy this computer kept, and Quorin checked every file against it.",
      },
    ]);
  });

  it("leaves out what the receipt lacks", () => {
    const facts = receiptFacts(receipt({ clientSubmissionId: null, scenarioVersion: null, clientArchive: null }), "This task", null);
    expect(facts.map((f) => f.label)).toEqual(["Submission ID", "Scenario", "Received", "Stored archive"]);
    expect(facts[1].value).toBe("This task");
  });

  it("says a sealed copy the receipt does not match does not match, and nothing to compare says less", () => {
    expect(receiptFacts(receipt(), "T", frozen({ receiptMatches: false }))[5].note).toMatch(/It does not match the copy this computer kept\.$/);
    expect(receiptFacts(receipt(), "T", null)[5].note).toMatch(/sealed on your computer\. Quorin checked every file against it\.$/);
  });

  it.each([
    ["confirmed", "Confirmed"],
    ["not_confirmed", "Not confirmed"],
    ["no_result", "No result"],
  ])("shows acceptance %s as %s", (state, label) => {
    expect(acceptanceChip(state).label).toBe(label);
  });
});
