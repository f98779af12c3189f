import { describe, expect, it } from "vitest";
import {
  activeNotes,
  assessedRequirements,
  decodeReport,
  errorState,
  groupFindings,
  lineRange,
  notesTag,
  reportByline,
  reportTime,
  requirementTone,
  shortRevision,
  type Note,
} from "./report";

describe("formats", () => {
  it.each([
    [{ path: "src/app.py", startLine: 12, endLine: 18 }, "src/app.py:12-18"],
    [{ path: "src/app.py", startLine: 12, endLine: 12 }, "src/app.py:12"],
    [{ path: "src/app.py", startLine: 12, endLine: 3 }, "src/app.py:12"],
  ])("%j reads %s", (f, expected) => {
    expect(lineRange(f)).toBe(expected);
  });

  it.each([
    ["4b825dc642cb6eb9a060e54bf8d69288fbee4904", "4b825dc"],
    ["abc", "abc"],
    ["", ""],
  ])("short revision of %j is %j", (sha, expected) => {
    expect(shortRevision(sha)).toBe(expected);
  });

  it.each([
    ["2025-03-12T10:04:00Z", "12 Mar 2025, 10:04"],
    ["", ""],
    ["yesterday", ""],
  ])("%j is dated %j", (time, expected) => {
    expect(reportTime(time, "en-GB")).toBe(expected);
  });

  it.each([
    [{ sourceKind: "upload", revisionRef: "" }, "Builder Report · revision 4b825dc · analysed 1 Mar 2025, 10:00 · uploaded snapshot"],
    [{ sourceKind: "github", revisionRef: "main" }, "Builder Report · revision 4b825dc (main) · analysed 1 Mar 2025, 10:00 · GitHub snapshot"],
  ])("the byline of %j", (extra, expected) => {
    const { project } = decodeReport({ project: { commitSha: "4b825dc642cb", analyzedAt: "2025-03-01T10:00:00Z", ...extra } });
    expect(reportByline(project, "en-GB")).toBe(expected);
  });
});

describe("notes beside findings", () => {
  const note = (id: string, findingId: string, createdAt: string, withdrawnAt: string | null = null): Note => ({
    id,
    findingId,
    createdAt,
    withdrawnAt,
    kindLabel: "Engineer context",
    text: "t",
    proposedInterpretation: "",
    status: "open",
    resolutionNote: "",
  });

  it("keeps a finding's notes that were not withdrawn, newest first", () => {
    const notes = [
      note("a", "f1", "2025-03-01T00:00:00Z"),
      note("b", "f1", "2025-03-03T00:00:00Z"),
      note("c", "f1", "2025-03-04T00:00:00Z", "2025-03-05T00:00:00Z"),
      note("d", "f2", "2025-03-06T00:00:00Z"),
    ];
    expect(activeNotes(notes, "f1").map((n) => n.id)).toEqual(["b", "a"]);
  });

  it("reads a withdrawal of null as active", () => {
    const { notes } = decodeReport({ notes: [{ id: "n", findingId: "f", withdrawnAt: null }, { id: "m", findingId: "f", withdrawnAt: "t" }] });
    expect(activeNotes(notes, "f").map((n) => n.id)).toEqual(["n"]);
  });

  it.each([
    [0, null],
    [1, "Your note"],
    [3, "3 notes"],
  ])("%i active notes are tagged %j", (n, expected) => {
    expect(notesTag(n)).toBe(expected);
  });
});

describe("groups and requirements", () => {
  it("lists a group's findings in its order, skipping ids the report does not hold", () => {
    const report = decodeReport({ findings: [{ id: "a" }, { id: "b" }] });
    expect(groupFindings(report, ["b", "missing", "a"]).map((f) => f.id)).toEqual(["b", "a"]);
  });

  it("leaves out requirements that were not assessed", () => {
    const report = decodeReport({ requirements: [{ id: "1", coverage: "not_assessed" }, { id: "2", coverage: "supports" }] });
    expect(assessedRequirements(report).map((r) => r.id)).toEqual(["2"]);
    expect(assessedRequirements(decodeReport({ requirements: [{ coverage: "not_assessed" }] }))).toEqual([]);
  });

  it.each([
    ["supports", "success"],
    ["contradicted", "attention"],
    ["insufficient_evidence", "muted"],
    ["partially_supports", "neutral"],
  ])("coverage %s has the tone %s", (coverage, tone) => {
    expect(requirementTone(coverage)).toBe(tone);
  });

  it("reads an unknown step action as none and keeps the known ones", () => {
    const { nextSteps } = decodeReport({
      nextSteps: [
        { id: "1", action: { kind: "measure", label: "Measure", detail: "Run it" } },
        { id: "2", action: { kind: "dance", label: "x" } },
        { id: "3", action: { kind: "open_finding", findingId: "f", label: "See it" } },
      ],
    });
    expect(nextSteps.map((s) => s.action)).toEqual([
      { kind: "measure", label: "Measure", detail: "Run it" },
      null,
      { kind: "open_finding", findingId: "f", label: "See it" },
    ]);
  });
});

describe("errorState", () => {
  const notFound = { message: "file not found: this report in your Passport (QUORIN-E1005)", notFound: true };
  const failed = { message: "could not reach Quorin: timed out (QUORIN-E1007)", notFound: false };

  it.each([
    [notFound, true, "project", "Report not found", "This report is not in your passport. It may have been removed, or it belongs to another account.", false, "alert"],
    [notFound, false, "project", "Report not found", "This report is not in your passport. It may have been removed, or it belongs to another account.", false, "wifi-off"],
    [failed, true, "project", "The report did not load", failed.message, true, "alert"],
    [failed, false, "project", "You are offline", "Reports are read from Quorin. Reconnect and try again.", true, "wifi-off"],
    [notFound, true, "attempt", "Report not found", "This task is not on your account.", false, "alert"],
    [failed, true, "attempt", "The report did not load", failed.message, true, "alert"],
    [failed, false, "attempt", "You are offline", "Reports are read from Quorin. Reconnect and try again.", true, "wifi-off"],
  ] as const)("%j online %s (%s)", (error, online, of, title, body, retry, icon) => {
    expect(errorState(error, online, of)).toEqual({ title, body, retry, icon });
  });
});
