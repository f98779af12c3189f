import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { decodeTestRun, isStale, modeText, outputText, problems, testStatus, verdict } from "./testRun";

const run = (over: Record<string, unknown>) => decodeTestRun({ mode: "local", status: "completed", exit_code: 0, ...over });

// The panel's verdict and the status bar's item come from one decision.
const decided = (over: Record<string, unknown>) => {
  const v = verdict(run(over));
  return [v.tone, v.text, testStatus(v)];
};

describe("verdict", () => {
  it.each([
    [{ mode: "remote", status: "not_configured" }, "neutral", "The test runner is unavailable. Your work is saved; this is not a result about your code.", "failed"],
    [{ mode: "remote", status: "infrastructure_error", status_reason: "Runner pool drained" }, "neutral", "Runner pool drained", "failed"],
    [{ mode: "remote", status: "indeterminate" }, "fail", "The tests could not produce a result. Check the output.", "failed"],
    [{ mode: "remote", status: "completed", passed: 2 }, "ok", "All 2 passed", "passed"],
    // A remote status other than "completed" read as passed in the panel and failed in the status bar.
    [{ mode: "remote", status: "passed", exit_code: null, passed: 3, errors: 0 }, "ok", "All 3 passed", "passed"],
    [{ mode: "remote", status: "failed", exit_code: null, passed: 3, failed: 1, errors: 0 }, "fail", "1 failing, 3 passed", "failed"],
    [{ status: "timeout", exit_code: null }, "fail", "The run hit the time limit.", "failed"],
    [{ status: "output_limit", exit_code: 0, passed: 4 }, "fail", "The run produced too much output and was stopped.", "failed"],
    [{ status: "runtime_error" }, "fail", "The test runner could not run.", "failed"],
    [{ status: "weird" }, "fail", "Run ended: weird", "failed"],
    [{ passed: 5, failed: 1, errors: 1 }, "fail", "2 failing, 5 passed", "failed"],
    [{ passed: 3 }, "ok", "All 3 passed", "passed"],
    [{}, "neutral", "No tests ran.", "failed"],
    // A local run that exited failing read as passed, or as "No tests ran.", when its counts held no failure.
    [{ exit_code: 1, passed: 2, errors: 1 }, "fail", "1 failing, 2 passed", "failed"],
    [{ exit_code: 1, passed: 2 }, "fail", "2 passed, but the run failed with exit code 1.", "failed"],
    [{ exit_code: 2 }, "fail", "The run failed with exit code 2.", "failed"],
    [{ exit_code: null }, "fail", "A signal ended the run.", "failed"],
    [{ exit_code: null, passed: 3 }, "fail", "3 passed, but a signal ended the run.", "failed"],
    [{ exit_code: null, passed: 3, failed: 1 }, "fail", "1 failing, 3 passed", "failed"],
    [{ exit_code: 0, passed: 3, failed: 1 }, "fail", "1 failing, 3 passed", "failed"],
    // The offline sample's runs: all six checks passing, and one failing.
    [{ exit_code: 0, passed: 6, failed: 0, errors: 0 }, "ok", "All 6 passed", "passed"],
    [{ exit_code: 1, passed: 5, failed: 1, errors: 0 }, "fail", "1 failing, 5 passed", "failed"],
  ])("%o is %s: %s, and the status bar says %s", (over, tone, text, status) => expect(decided(over)).toEqual([tone, text, status]));

  it("reports a run whose runner was unavailable as failed to the status bar", () => {
    expect(testStatus(verdict(run({ mode: "remote", status: "not_configured" })))).toBe("failed");
    expect(testStatus(verdict(run({ passed: 1 })))).toBe("passed");
    expect(testStatus(verdict(run({ passed: 1, errors: 1 })))).toBe("failed");
  });
});

// What the real runners printed and how they exited (tests/data/test_outputs/capture.sh
// names them), with the counts the native side reads from that output.
const captured = (name: string, ext: string) => {
  try {
    return readFileSync(join(__dirname, "..", "..", "..", "..", "tests", "data", "test_outputs", `${name}.${ext}`), "utf8");
  } catch {
    return "";
  }
};

describe("verdicts of real runs", () => {
  it.each([
    ["pytest_pass", { passed: 3 }, "ok", "All 3 passed"],
    ["pytest_mixed", { passed: 4, failed: 2, errors: 1 }, "fail", "3 failing, 4 passed"],
    ["pytest_setup_error", { passed: 2, errors: 1 }, "fail", "1 failing, 2 passed"],
    ["pytest_teardown_error", { passed: 3, errors: 1 }, "fail", "1 failing, 3 passed"],
    ["pytest_collection_continue", { passed: 2, errors: 1 }, "fail", "1 failing, 2 passed"],
    ["pytest_collection_error", { errors: 1 }, "fail", "1 failing, 0 passed"],
    ["pytest_without_xdist", {}, "fail", "The run failed with exit code 4."],
    ["pytest_no_terminal_fail", {}, "fail", "The run failed with exit code 1."],
    ["pytest_no_terminal_pass", {}, "neutral", "No tests ran."],
    ["pytest_lines_after_summary", { passed: 2, failed: 1 }, "fail", "1 failing, 2 passed"],
    ["pytest_no_tests", {}, "fail", "The run failed with exit code 5."],
    ["unittest_lines_after_summary", { passed: 1, failed: 1 }, "fail", "1 failing, 1 passed"],
    ["unittest_printed_summary", { passed: 1, failed: 1 }, "fail", "1 failing, 1 passed"],
    ["node_test_dot", {}, "fail", "The run failed with exit code 1."],
    ["node_test_dot_pass", {}, "neutral", "No tests ran."],
  ])("%s reads %o as %s: %s", (name, counts, tone, text) => {
    const exitCode = Number.parseInt(captured(name, "exit"), 10);
    expect(Number.isInteger(exitCode)).toBe(true);
    const result = run({ exit_code: exitCode, stdout: captured(name, "stdout"), stderr: captured(name, "stderr"), ...counts });
    const v = verdict(result);
    expect(v).toEqual({ tone, text });
    expect(testStatus(v)).toBe(exitCode === 0 && tone === "ok" ? "passed" : "failed");
    if (exitCode !== 0) expect(v.tone).toBe("fail");
  });
});

it.each([
  ["remote", "Runs the provided tests, plus any test files you add under tests/, on Quorin's isolated test runner against your saved files. Nothing runs on this computer."],
  [null, "Runs the provided tests, plus any test files you add under tests/, on Quorin's isolated test runner against your saved files. Nothing runs on this computer."],
  ["local", "Runs the provided tests on this computer."],
])("mode %s reads its text", (mode, text) => expect(modeText(mode)).toBe(text));

describe("problems", () => {
  // Coloured FAILED lines were missed, and the output block showed the escape codes.
  it("finds coloured FAILED lines and shows the output without escape codes", () => {
    const stdout = captured("pytest_printed_summary", "stdout");
    expect(stdout).toContain("\x1b[31mFAILED");
    expect(problems(stdout, "")).toContainEqual({ file: "test_printed.py", line: 0, text: "assert False" });
    const shown = outputText(run({ stdout, stderr: "\x1b[33mwarning\x1b[0m" }));
    expect(shown).not.toContain("\x1b");
    expect(shown).toContain("= 1 failed, 1 passed in ");
    expect(shown.endsWith("--- stderr ---\nwarning")).toBe(true);
  });


  it("lists traceback frames first, then summary lines with the file before ::", () => {
    const stdout = [
      "FAILED tests/test_api.py::test_get - AssertionError: assert 1 == 2",
      '  File "src/api.py", line 12, in get_user',
      "ERROR tests/test_db.py - ImportError",
    ].join("\n");
    expect(problems(stdout, '  File "tests/test_api.py", line 3, in <module>')).toEqual([
      { file: "src/api.py", line: 12, text: "in get_user" },
      { file: "tests/test_api.py", line: 3, text: "in <module>" },
      { file: "tests/test_api.py", line: 0, text: "AssertionError: assert 1 == 2" },
      { file: "tests/test_db.py", line: 0, text: "ImportError" },
    ]);
  });

  it("keeps the first 50 and cuts messages to 120 characters", () => {
    const lines = Array.from({ length: 60 }, (_, i) => `FAILED tests/t.py::test_${i} - ${"x".repeat(200)}`);
    const found = problems(lines.join("\n"), "");
    expect(found).toHaveLength(50);
    expect(found[0].text).toHaveLength(120);
  });
});

it("joins the output and stderr, and says when there is none", () => {
  expect(outputText(run({ stdout: "", stderr: "" }))).toBe("(no output)");
  expect(outputText(run({ stdout: "ok", stderr: "warn" }))).toBe("ok\n--- stderr ---\nwarn");
});

it.each([
  ["abc", "abc", false],
  ["abc", "abd", true],
  ["", "abd", false],
  ["abc", "", false],
])("result %s against workspace %s is stale: %s", (result, current, stale) => expect(isStale(result, current)).toBe(stale));
