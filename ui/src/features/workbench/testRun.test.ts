import { describe, expect, it } from "vitest";
import { decodeTestRun, isStale, modeText, outputText, problems, runPassed, verdict } from "./testRun";

const run = (over: Record<string, unknown>) => decodeTestRun({ mode: "local", status: "completed", ...over });

describe("verdict", () => {
  it.each([
    [{ mode: "remote", status: "not_configured" }, "neutral", "The test runner is unavailable. Your work is saved; this is not a result about your code."],
    [{ mode: "remote", status: "infrastructure_error", status_reason: "Runner pool drained" }, "neutral", "Runner pool drained"],
    [{ mode: "remote", status: "indeterminate" }, "fail", "The tests could not produce a result. Check the output."],
    [{ mode: "remote", status: "completed", passed: 2 }, "ok", "All 2 passed"],
    [{ status: "timeout" }, "fail", "The run hit the time limit."],
    [{ status: "output_limit" }, "fail", "The run produced too much output and was stopped."],
    [{ status: "runtime_error" }, "fail", "The test runner could not run."],
    [{ status: "weird" }, "fail", "Run ended: weird"],
    [{ passed: 5, failed: 1, errors: 1 }, "fail", "2 failing, 5 passed"],
    [{ passed: 3 }, "ok", "All 3 passed"],
    [{}, "neutral", "No tests ran."],
  ])("%o is %s: %s", (over, tone, text) => expect(verdict(run(over))).toEqual({ tone, text }));

  it("reports a run whose runner was unavailable as failed to the status bar", () => {
    expect(runPassed(run({ mode: "remote", status: "not_configured" }))).toBe(false);
    expect(runPassed(run({ passed: 1 }))).toBe(true);
    expect(runPassed(run({ passed: 1, errors: 1 }))).toBe(false);
  });
});

it.each([
  ["remote", "Runs the provided tests, plus any test files you add under tests/, on Quorin's isolated test runner against your saved files. Nothing runs on this computer."],
  [null, "Runs the provided tests, plus any test files you add under tests/, on Quorin's isolated test runner against your saved files. Nothing runs on this computer."],
  ["local", "Runs the provided tests on this computer."],
])("mode %s reads its text", (mode, text) => expect(modeText(mode)).toBe(text));

describe("problems", () => {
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
