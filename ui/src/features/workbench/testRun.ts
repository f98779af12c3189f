// A test run's result as the tests panel reads it: its verdict, its tests and the
// problems found in its output.
import stripAnsi from "strip-ansi";
import { isRecord, list, num, text } from "../../shared/decode";

export type RunTest = { id: string; origin: string; outcome: string };

export type TestRunResult = {
  mode: string;
  status: string;
  // null when a signal ended the run, and for remote runs.
  exit_code: number | null;
  passed: number;
  failed: number;
  errors: number;
  // Whether the runner's counts were read at all: a local run's are null when not.
  counted: boolean;
  duration_ms: number;
  snapshot_hash: string | null;
  status_reason: string | null;
  restored_trusted: string[];
  ignored: { path: string; reason: string }[];
  tests: RunTest[];
  stdout: string;
  stderr: string;
  truncated: boolean;
  workspace_fingerprint: string;
};

export type VerdictTone = "ok" | "fail" | "neutral";
export type Verdict = { tone: VerdictTone; text: string };
export type Problem = { file: string; line: number; text: string };

const texts = (value: unknown) => list(value).filter((v): v is string => typeof v === "string");

export function decodeTestRun(value: unknown): TestRunResult {
  const r = isRecord(value) ? value : {};
  return {
    mode: text(r.mode) ?? "",
    status: text(r.status) ?? "",
    exit_code: num(r.exit_code),
    passed: num(r.passed) ?? 0,
    failed: num(r.failed) ?? 0,
    errors: num(r.errors) ?? 0,
    counted: [r.passed, r.failed, r.errors].some((count) => num(count) !== null),
    duration_ms: num(r.duration_ms) ?? 0,
    snapshot_hash: text(r.snapshot_hash),
    status_reason: text(r.status_reason),
    restored_trusted: texts(r.restored_trusted),
    ignored: list(r.ignored)
      .filter(isRecord)
      .map((i) => ({ path: text(i.path) ?? "", reason: text(i.reason) ?? "" })),
    tests: list(r.tests)
      .filter(isRecord)
      .map((t) => ({ id: text(t.id) ?? "", origin: text(t.origin) ?? "", outcome: text(t.outcome) ?? "" })),
    stdout: text(r.stdout) ?? "",
    stderr: text(r.stderr) ?? "",
    truncated: r.truncated === true,
    workspace_fingerprint: text(r.workspace_fingerprint) ?? "",
  };
}

export function modeText(mode: string | null): string {
  return (mode ?? "remote") === "remote"
    ? "Runs the provided tests, plus any test files you add under tests/, on Quorin's isolated test runner against your saved files. Nothing runs on this computer."
    : "Runs the provided tests on this computer.";
}

const STATUS_TEXT: Record<string, string> = {
  timeout: "The run hit the time limit.",
  output_limit: "The run produced too much output and was stopped.",
  runtime_error: "The test runner could not run.",
};

// The one decision on a finished run: the tests panel shows it and the status bar
// reports it.
export function verdict(r: TestRunResult): Verdict {
  return r.mode === "remote" ? remoteVerdict(r) : localVerdict(r);
}

// The platform's status decides; its counts are read only for a run it completed.
function remoteVerdict(r: TestRunResult): Verdict {
  switch (r.status) {
    case "infrastructure_error":
    case "not_configured":
      return {
        tone: "neutral",
        text: r.status_reason ?? "The test runner is unavailable. Your work is saved; this is not a result about your code.",
      };
    case "indeterminate":
      return { tone: "fail", text: r.status_reason ?? "The tests could not produce a result. Check the output." };
    case "completed":
    case "passed":
      return byCounts(r);
  }
  const failing = r.failed + r.errors;
  const text = STATUS_TEXT[r.status] ?? (failing > 0 ? failingText(failing, r.passed) : `Run ended: ${r.status}`);
  return { tone: "fail", text };
}

// A local run's exit code decides, once the child ended by itself (also past the kept
// output, which is only cut); the counts say how it passed or failed.
function localVerdict(r: TestRunResult): Verdict {
  const ended = r.status === "completed" || (r.status === "output_limit" && r.exit_code !== null);
  if (!ended) return { tone: "fail", text: STATUS_TEXT[r.status] ?? `Run ended: ${r.status}` };
  const failing = r.failed + r.errors;
  if (failing > 0) return { tone: "fail", text: failingText(failing, r.passed) };
  if (r.exit_code !== 0) return failedExit(r.passed, r.exit_code);
  if (!r.counted) return { tone: "ok", text: "Passed (exit code 0); no test counts were found in the output." };
  return byCounts(r);
}

function byCounts(r: TestRunResult): Verdict {
  const failing = r.failed + r.errors;
  if (failing > 0) return { tone: "fail", text: failingText(failing, r.passed) };
  if (r.passed === 0) return { tone: "neutral", text: "No tests ran." };
  return { tone: "ok", text: `All ${r.passed} passed` };
}

const failingText = (failing: number, passed: number) => `${failing} failing, ${passed} passed`;

// A local run that exited failing while its counts, when read at all, show no failure.
function failedExit(passed: number, exitCode: number | null): Verdict {
  if (exitCode === null) {
    return { tone: "fail", text: passed > 0 ? `${passed} passed, but a signal ended the run.` : "A signal ended the run." };
  }
  return {
    tone: "fail",
    text: passed > 0 ? `${passed} passed, but the run failed with exit code ${exitCode}.` : `The run failed with exit code ${exitCode}.`,
  };
}

// What the status bar reports of a finished run: passed only when the verdict is.
export function testStatus(v: Verdict): "passed" | "failed" {
  return v.tone === "ok" ? "passed" : "failed";
}

const MAX_PROBLEMS = 50;
const MAX_MESSAGE = 120;

// Traceback frames first, then the FAILED and ERROR summary lines; the first 50.
export function problems(stdout: string, stderr: string): Problem[] {
  const output = stripAnsi(`${stdout}\n${stderr}`);
  const found: Problem[] = [];
  for (const m of output.matchAll(/File "([^"]*)", line (\d+), in (\S+)/g)) {
    found.push({ file: m[1], line: Number(m[2]), text: `in ${m[3]}` });
  }
  for (const m of output.matchAll(/^(?:FAILED|ERROR)\s+(\S+)\s*-\s*(.*)$/gm)) {
    const id = m[1];
    const cut = id.indexOf("::");
    found.push({ file: cut < 0 ? id : id.slice(0, cut), line: 0, text: m[2].slice(0, MAX_MESSAGE) });
  }
  return found.slice(0, MAX_PROBLEMS);
}

export const durationText = (ms: number) => `${(ms / 1000).toFixed(1)}s`;

// Whether a shown result no longer matches the workspace.
export function isStale(resultFingerprint: string, current: string): boolean {
  return resultFingerprint !== "" && current !== "" && resultFingerprint !== current;
}

// The output as a terminal would show it, without its colour and other escape codes,
// each stream named once there is standard error to tell it from.
export function outputText(r: TestRunResult): string {
  if (r.stdout === "" && r.stderr === "") return "(no output)";
  const err = `--- standard error ---\n${stripAnsi(r.stderr)}`;
  if (r.stderr === "") return stripAnsi(r.stdout);
  if (r.stdout === "") return err;
  return `--- standard output ---\n${stripAnsi(r.stdout)}\n${err}`;
}
