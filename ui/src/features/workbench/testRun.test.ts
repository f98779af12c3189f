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
    // A remote run that ended badly read "All 3 passed" and "Tests: passed".
    [{ mode: "remote", status: "timeout", exit_code: null, passed: 3, failed: 0, errors: 0 }, "fail", "The run hit the time limit.", "failed"],
    [{ mode: "remote", status: "cancelled", exit_code: null, passed: 3, failed: 0, errors: 0 }, "fail", "Run ended: cancelled", "failed"],
    [{ status: "timeout", exit_code: null }, "fail", "The run hit the time limit.", "failed"],
    [{ status: "output_limit", exit_code: null, passed: 4 }, "fail", "The run produced too much output and was stopped.", "failed"],
    // A child that ended by itself past the kept output is decided by its exit code.
    [{ status: "output_limit", exit_code: 0, passed: 4 }, "ok", "All 4 passed", "passed"],
    [{ status: "output_limit", exit_code: 1, passed: 4 }, "fail", "4 passed, but the run failed with exit code 1.", "failed"],
    [{ status: "runtime_error" }, "fail", "The test runner could not run.", "failed"],
    [{ status: "weird" }, "fail", "Run ended: weird", "failed"],
    [{ passed: 5, failed: 1, errors: 1 }, "fail", "2 failing, 5 passed", "failed"],
    [{ passed: 3 }, "ok", "All 3 passed", "passed"],
    [{ passed: 0, failed: 0 }, "neutral", "No tests ran.", "failed"],
    // A run that exited 0 without counts read "No tests ran." and "Tests: failed".
    [{}, "ok", "Passed (exit code 0); no test counts were found in the output.", "passed"],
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
// names them), with the counts that the native side reads from that output and the
// platform's answers to remote runs, in expected.json beside them, which the native
// tests read too.
const outputs = join(__dirname, "..", "..", "..", "..", "tests", "data", "test_outputs");
const captured = (name: string, ext: string) => {
  try {
    return readFileSync(join(outputs, `${name}.${ext}`), "utf8");
  } catch {
    return "";
  }
};
type Expected = { tone: string; text: string };
const expected = JSON.parse(readFileSync(join(outputs, "expected.json"), "utf8")) as {
  local: Record<string, { passed: number | null; failed: number | null; errors: number | null; verdict: Expected }>;
  remote: Record<string, { answer: { runId: string; run: Record<string, unknown> & { summary: Record<string, number> } }; verdict: Expected }>;
};

describe("verdicts of real runs", () => {
  it.each(Object.entries(expected.local))("%s reads as its runner reported", (name, want) => {
    const exitCode = Number.parseInt(captured(name, "exit"), 10);
    expect(Number.isInteger(exitCode)).toBe(true);
    const { passed, failed, errors } = want;
    const v = verdict(run({ exit_code: exitCode, stdout: captured(name, "stdout"), stderr: captured(name, "stderr"), passed, failed, errors }));
    expect(v).toEqual(want.verdict);
    // A failing exit never reads as passed, and a passing one only fails on failures counted.
    if (exitCode !== 0) expect(v.tone).toBe("fail");
    else expect(v.tone === "fail").toBe((failed ?? 0) + (errors ?? 0) > 0);
    expect(testStatus(v)).toBe(v.tone === "ok" ? "passed" : "failed");
  });

  // As the native side hands the platform's answer on.
  it.each(Object.entries(expected.remote))("the platform's %s run reads as its status says", (_, { answer, verdict: want }) => {
    const { summary, ...r } = answer.run;
    const v = verdict(
      decodeTestRun({ mode: "remote", status: r.status, exit_code: null, ...summary, status_reason: r.statusReason, stdout: r.output }),
    );
    expect(v).toEqual(want);
    if (r.status !== "completed" && r.status !== "passed") expect(v.tone).not.toBe("ok");
    expect(testStatus(v)).toBe(v.tone === "ok" ? "passed" : "failed");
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
    expect(shown.endsWith("--- standard error ---\nwarning")).toBe(true);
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

// A unittest run's whole report on standard error sat below "(no output)".
it.each([
  ["", "", "(no output)"],
  ["ok", "", "ok"],
  ["", "Ran 1 test in 0.001s\n\nOK\n", "--- standard error ---\nRan 1 test in 0.001s\n\nOK\n"],
  ["ok", "warn", "--- standard output ---\nok\n--- standard error ---\nwarn"],
])("shows standard output %j and standard error %j, each stream named", (stdout, stderr, shown) => {
  expect(outputText(run({ stdout, stderr }))).toBe(shown);
});

it.each([
  ["abc", "abc", false],
  ["abc", "abd", true],
  ["", "abd", false],
  ["abc", "", false],
])("result %s against workspace %s is stale: %s", (result, current, stale) => expect(isStale(result, current)).toBe(stale));
