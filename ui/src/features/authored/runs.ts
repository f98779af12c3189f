// Public test runs and terminal runs as the bottom panel shows them: summaries, what is
// left of the run limit, the wait the runner asks for, and the terminal's own lines.
import { isRecord, list, num, text } from "../../shared/decode";
import { shortTime } from "../../shared/format";
import type { StatusTone } from "../../shared/Status";
import type { PublicRun } from "./view";

export function runSummary(run: Pick<PublicRun, "status" | "tests">): string {
  switch (run.status) {
    case "running":
      return "Running on the test runner…";
    case "timeout":
      return "The tests did not finish within the time limit.";
    case "runner_unavailable":
      return "The test runner is unavailable right now. This is a platform problem, not a result about your code.";
    case "infrastructure_error":
      return "The test runner could not start. This is a platform problem, not a result about your code.";
  }
  if (run.tests.length === 0) return "The runner finished but reported no tests.";
  return `${passedCount(run)} of ${run.tests.length} public tests passed`;
}

const passedCount = (run: Pick<PublicRun, "tests">) => run.tests.filter((t) => t.outcome === "passed").length;

// "{passed}/{total} passed" beside the Tests tab, for a run that ran tests.
export function testsBadge(run: PublicRun | null): string | null {
  if (!run || run.status !== "ran" || run.tests.length === 0) return null;
  return `${passedCount(run)}/${run.tests.length} passed`;
}

export function outcomeChip(outcome: string): { label: string; tone: StatusTone } {
  switch (outcome) {
    case "passed":
      return { label: "Passed", tone: "success" };
    case "failed":
      return { label: "Failed", tone: "error" };
    case "error":
      return { label: "Error", tone: "error" };
    case "skipped":
      return { label: "Skipped", tone: "muted" };
    case "missing":
      return { label: "Did not run", tone: "muted" };
    default:
      return { label: outcome, tone: "muted" };
  }
}

// The muted line under a run card's summary, or none without a runner label.
export function runnerLine(run: PublicRun, locale?: string): string | null {
  if (run.runnerLabel === "") return null;
  let line = run.runnerLabel;
  if (!run.isolated) line += " · not isolated";
  if (run.durationMs !== null) line += ` · ${(run.durationMs / 1000).toFixed(1)} s`;
  return `${line} · ${shortTime(run.createdAt, locale)}`;
}

export type RunCounts = { used: number; left: number; wait: number };

// Used, left and the wait in whole seconds. The gap counts from the later of the view's
// latest run (the setup check too) and this page's latest run; `serverNow` is the
// platform's present time in ms.
export function runCounts(
  runs: { used: number; limit: number; minGapSeconds: number; latest: Pick<PublicRun, "createdAt"> | null },
  page: { count: number; latest: Pick<PublicRun, "createdAt"> | null },
  serverNow: number,
): RunCounts {
  const used = Math.max(runs.used, page.count);
  const left = Math.max(0, runs.limit - used);
  const stamps = [runs.latest?.createdAt, page.latest?.createdAt].filter((t): t is string => !!t);
  let wait = 0;
  if (stamps.length > 0) {
    const latest = stamps.reduce((a, b) => (b > a ? b : a));
    const at = Date.parse(latest);
    if (Number.isFinite(at)) wait = Math.max(0, Math.ceil((at + runs.minGapSeconds * 1000 - serverNow) / 1000));
  }
  return { used, left, wait };
}

export function cannotStartReason(busy: boolean, counts: RunCounts): string | null {
  if (busy) return "A run is already in progress.";
  if (counts.left === 0) return "No public test runs are left. You can still submit.";
  if (counts.wait > 0) return `Quorin's runner accepts the next run in ${counts.wait} s.`;
  return null;
}

const files = (n: number) => (n === 1 ? "file is" : "files are");

// The terminal's note before a test run or a command, when edits are not saved.
export const unsavedTestNote = (n: number) => `${n} unsaved ${files(n)} not included. Save first to test your latest edits.`;
export const unsavedCommandNote = (n: number) => `${n} unsaved ${files(n)} not included. Save first to use your latest edits.`;
// The Tests tab's and the terminal's note with its "Save all".
export const unsavedEditsNote = (n: number) =>
  `${n} ${n === 1 ? "file has" : "files have"} unsaved edits that a run will not include.`;

export function durationText(ms: number | null): string {
  if (ms === null) return "";
  return `${(ms / 1000).toFixed(ms < 10_000 ? 1 : 0)} s`;
}

export function allowedBlock(lines: string[]): string {
  return lines.length === 0 ? "" : ["Allowed here:", ...lines.map((l) => `  ${l}`)].join("\n");
}

export function helpText(testCommand: string, usage: string[]): string {
  return [
    `"test" runs the public tests on Quorin's test runner (${testCommand}), like the Tests tab.`,
    "Other approved commands run in Quorin's isolated sandbox against your saved files. Nothing runs on this computer, and there is no shell: pipes, redirects and installs are refused.",
    allowedBlock(usage),
    `"clear" empties the panel. Up and Down recall earlier commands.`,
  ].join("\n");
}

export type TerminalRun = {
  outcome: string;
  message: string | null;
  allowed: string[];
  stdout: string;
  stderr: string;
  exitCode: number | null;
  durationMs: number | null;
  isolated: boolean;
  truncated: boolean;
};

export function decodeTerminalRun(value: unknown): TerminalRun {
  const v = isRecord(value) ? value : {};
  return {
    outcome: text(v.outcome) ?? "",
    message: text(v.message),
    allowed: list(v.allowed).filter((l): l is string => typeof l === "string"),
    stdout: text(v.stdout) ?? "",
    stderr: text(v.stderr) ?? "",
    exitCode: num(v.exitCode),
    durationMs: num(v.durationMs),
    isolated: v.isolated !== false,
    truncated: v.truncated === true,
  };
}

// The last line of a command that ran: how it ended, how long it took and where.
export function terminalMeta(run: TerminalRun): string {
  const ended =
    run.outcome === "timeout"
      ? `Stopped: ${run.message ?? "time limit reached"}`
      : `Exit code ${run.exitCode ?? "unknown"}`;
  const where = run.isolated ? "in Quorin's sandbox" : "on a local development runner (not isolated)";
  const line = `${ended} · ${[durationText(run.durationMs), where].filter(Boolean).join(" ")}`;
  return run.truncated ? `${line} · output cut at 64 KB per stream` : line;
}

const RECORDED_COMMAND = 500;

// The command as the activity log takes it: the log refuses longer ones, so a longer
// command is kept as its first 499 characters and "…".
export function recordedCommand(command: string): string {
  const chars = [...command];
  return chars.length > RECORDED_COMMAND ? `${chars.slice(0, RECORDED_COMMAND - 1).join("")}…` : command;
}
