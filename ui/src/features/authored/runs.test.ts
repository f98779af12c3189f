import { describe, expect, it } from "vitest";
import {
  allowedBlock,
  cannotStartReason,
  durationText,
  helpText,
  outcomeChip,
  recordedCommand,
  runCounts,
  runnerLine,
  runSummary,
  terminalMeta,
  testsBadge,
  unsavedCommandNote,
  unsavedEditsNote,
  unsavedTestNote,
  type TerminalRun,
} from "./runs";
import type { PublicRun } from "./view";

const run = (status: string, outcomes: string[] = [], extra: Partial<PublicRun> = {}): PublicRun => ({
  purpose: "workspace",
  status,
  tests: outcomes.map((outcome, i) => ({ name: `t${i}`, outcome })),
  runnerLabel: "",
  isolated: true,
  durationMs: null,
  createdAt: "2025-01-01T09:05:00Z",
  output: "",
  ...extra,
});

describe("runSummary", () => {
  it.each([
    ["running", [], "Running on the test runner…"],
    ["timeout", ["passed"], "The tests did not finish within the time limit."],
    ["runner_unavailable", [], "The test runner is unavailable right now. This is a platform problem, not a result about your code."],
    ["infrastructure_error", [], "The test runner could not start. This is a platform problem, not a result about your code."],
    ["ran", [], "The runner finished but reported no tests."],
    ["ran", ["passed", "failed", "passed", "skipped"], "2 of 4 public tests passed"],
    ["queued", ["error"], "0 of 1 public tests passed"],
  ])("%s with %j", (status, outcomes, summary) => {
    expect(runSummary(run(status, outcomes))).toBe(summary);
  });

  it("badges the Tests tab only for a run that ran tests", () => {
    expect(testsBadge(run("ran", ["passed", "failed"]))).toBe("1/2 passed");
    expect(testsBadge(run("ran"))).toBeNull();
    expect(testsBadge(run("timeout", ["passed"]))).toBeNull();
    expect(testsBadge(null)).toBeNull();
  });
});

describe("run card", () => {
  it.each([
    ["passed", "Passed", "success"],
    ["failed", "Failed", "error"],
    ["error", "Error", "error"],
    ["skipped", "Skipped", "muted"],
    ["missing", "Did not run", "muted"],
    ["xfail", "xfail", "muted"],
  ])("shows outcome %s as %s", (outcome, label, tone) => {
    expect(outcomeChip(outcome)).toEqual({ label, tone });
  });

  it("tells the runner, isolation, duration and time", () => {
    expect(runnerLine(run("ran"))).toBeNull();
    expect(runnerLine(run("ran", [], { runnerLabel: "Python 3.12", durationMs: 2345 }), "en-GB")).toBe("Python 3.12 · 2.3 s · 09:05");
    expect(runnerLine(run("ran", [], { runnerLabel: "dev", isolated: false }), "en-GB")).toBe("dev · not isolated · 09:05");
  });
});

describe("runCounts", () => {
  const now = Date.parse("2025-01-01T10:00:00Z");
  const runs = (used: number, latest: string | null = null) => ({
    used,
    limit: 3,
    minGapSeconds: 30,
    latest: latest ? { createdAt: latest } : null,
  });

  it("counts this page's runs before the view catches up", () => {
    const counts = runCounts(runs(1), { count: 3, latest: null }, now);
    expect(counts).toEqual({ used: 3, left: 0, wait: 0 });
    expect(cannotStartReason(false, counts)).toBe("No public test runs are left. You can still submit.");
  });

  it("waits out the gap from the later run on the platform's clock", () => {
    expect(runCounts(runs(1, "2025-01-01T09:59:50Z"), { count: 0, latest: null }, now).wait).toBe(20);
    expect(runCounts(runs(1, "2025-01-01T09:59:50Z"), { count: 0, latest: null }, now + 19_500).wait).toBe(1);
    expect(runCounts(runs(1, "2025-01-01T09:59:00Z"), { count: 2, latest: { createdAt: "2025-01-01T09:59:55Z" } }, now).wait).toBe(25);
    expect(runCounts(runs(1, "2025-01-01T09:00:00Z"), { count: 0, latest: null }, now).wait).toBe(0);
    expect(runCounts(runs(1, "yesterday"), { count: 0, latest: null }, now).wait).toBe(0);
  });

  it.each([
    [true, { used: 0, left: 3, wait: 0 }, "A run is already in progress."],
    [false, { used: 3, left: 0, wait: 9 }, "No public test runs are left. You can still submit."],
    [false, { used: 1, left: 2, wait: 9 }, "Quorin's runner accepts the next run in 9 s."],
    [false, { used: 1, left: 2, wait: 0 }, null],
  ])("busy %s with %j: %s", (busy, counts, reason) => {
    expect(cannotStartReason(busy, counts)).toBe(reason);
  });
});

describe("terminal texts", () => {
  it.each([
    [null, ""],
    [2345, "2.3 s"],
    [9999, "10.0 s"],
    [12345, "12 s"],
  ])("duration %s is %j", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });

  it("writes the allowed block, or nothing", () => {
    expect(allowedBlock(["test", "python <file.py>"])).toBe("Allowed here:\n  test\n  python <file.py>");
    expect(allowedBlock([])).toBe("");
  });

  it("writes the notes about unsaved files", () => {
    expect(unsavedTestNote(1)).toBe("1 unsaved file is not included. Save first to test your latest edits.");
    expect(unsavedCommandNote(2)).toBe("2 unsaved files are not included. Save first to use your latest edits.");
    expect(unsavedEditsNote(1)).toBe("1 file has unsaved edits that a run will not include.");
    expect(unsavedEditsNote(3)).toBe("3 files have unsaved edits that a run will not include.");
  });

  it("writes the help in four parts", () => {
    expect(helpText("python -m unittest", ["test"]).split("\n")).toEqual([
      `"test" runs the public tests on Quorin's test runner (python -m unittest), like the Tests tab.`,
      "Other approved commands run in Quorin's isolated sandbox against your saved files. Nothing runs on this computer, and there is no shell: pipes, redirects and installs are refused.",
      "Allowed here:",
      "  test",
      `"clear" empties the panel. Up and Down recall earlier commands.`,
    ]);
  });

  const ran = (r: Partial<TerminalRun>): TerminalRun => ({
    outcome: "ok",
    message: null,
    allowed: [],
    stdout: "",
    stderr: "",
    exitCode: 0,
    durationMs: 1200,
    isolated: true,
    truncated: false,
    ...r,
  });
  it.each([
    [ran({}), "Exit code 0 · 1.2 s in Quorin's sandbox"],
    [ran({ exitCode: null, isolated: false }), "Exit code unknown · 1.2 s on a local development runner (not isolated)"],
    [ran({ outcome: "timeout", truncated: true }), "Stopped: time limit reached · 1.2 s in Quorin's sandbox · output cut at 64 KB per stream"],
    [ran({ outcome: "timeout", message: "30 s limit", durationMs: null }), "Stopped: 30 s limit · in Quorin's sandbox"],
  ])("ends a run with %#", (r, line) => {
    expect(terminalMeta(r)).toBe(line);
  });

  // The activity log refused commands over 500 characters, so long ones went unrecorded.
  it("records a command over 500 characters as its first 499 and an ellipsis", () => {
    const long = "x".repeat(600);
    expect(recordedCommand(long)).toBe(`${"x".repeat(499)}…`);
    expect([...recordedCommand(long)]).toHaveLength(500);
    expect(recordedCommand("x".repeat(500))).toBe("x".repeat(500));
    expect([...recordedCommand("é".repeat(501))]).toHaveLength(500);
  });
});
