import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import { TestsPanel } from "./TestsPanel";

const session = vi.hoisted(() => ({ runTests: vi.fn(), workspaceFingerprint: vi.fn() }));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  sessionClient: session,
}));

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

// The native side's answer for a local unittest run: the report is on standard error,
// and a local run has no errors count of its own.
function unittestRun(passed: number, failed: number, report: string) {
  return {
    mode: "local",
    status: "completed",
    exit_code: failed === 0 ? 0 : 1,
    passed,
    failed,
    total: passed + failed,
    duration_ms: 212,
    stdout: "",
    stderr: `${".".repeat(passed + failed)}\n${"-".repeat(70)}\n${report}`,
    truncated: false,
    status_reason: null,
    run_id: null,
    snapshot_hash: null,
    workspace_fingerprint: "f1",
    suite_version: null,
    tests: [],
    errors: null,
    restored_trusted: [],
    ignored: [],
  };
}

// The panel with `run_tests` answering `answer`, after `requests` runs asked for; the
// status callback it reports to.
function panelAnswering(answer: object, requests: number) {
  session.runTests.mockResolvedValue(answer);
  session.workspaceFingerprint.mockResolvedValue("f1");
  const onStatus = vi.fn();
  render(
    <QueryClientProvider client={new QueryClient()}>
      <TestsPanel onStatus={onStatus} onRan={() => {}} beforeRun={() => Promise.resolve()} requests={requests} />
    </QueryClientProvider>,
  );
  return onStatus;
}

it.each([
  ["All 1 passed", unittestRun(1, 0, "Ran 1 test in 0.004s\n\nOK\n"), "passed"],
  ["2 failing, 2 passed", unittestRun(2, 2, "Ran 4 tests in 0.001s\n\nFAILED (failures=1, errors=1)\n"), "failed"],
])("shows a unittest run as %s", async (text, answer, status) => {
  const onStatus = panelAnswering(answer, 0);
  fireEvent.click(screen.getAllByRole("button", { name: "Run tests" })[0]);
  const region = await screen.findByRole("region", { name: "Test output" });
  expect(region.querySelector(".wb-run-summary")?.textContent).toBe(`${text} · 0.2s`);
  expect(region.textContent).toContain("--- standard error ---");
  expect(onStatus).toHaveBeenLastCalledWith(status);
});

// node:test's dot reporter, which prints no counts, exiting 1 read "No tests ran." in the
// panel and "passed" in the status bar.
it("shows a failing exit without counts as failed, as it reports to the status bar", async () => {
  const onStatus = panelAnswering({
    ...unittestRun(0, 0, ""),
    exit_code: 1,
    passed: null,
    failed: null,
    total: null,
    stdout: "\x1b[32m.\x1b[39m\x1b[31mX\x1b[39m\n\x1b[31mFailed tests:\x1b[39m\n",
    stderr: "",
  }, 1);
  const region = await screen.findByRole("region", { name: "Test output" });
  expect(region.querySelector(".wb-run-summary")?.textContent).toBe("The run failed with exit code 1. · 0.2s");
  expect(region.querySelector(".wb-output")?.textContent).toBe(".X\nFailed tests:\n");
  expect(onStatus).toHaveBeenLastCalledWith("failed");
});

// node:test's dot reporter with every test passing exits 0 without counts: it read
// "No tests ran." in the panel and "failed" in the status bar.
it("shows a passing exit without counts as passed, as it reports to the status bar", async () => {
  const onStatus = panelAnswering({
    ...unittestRun(0, 0, ""),
    exit_code: 0,
    passed: null,
    failed: null,
    total: null,
    stdout: "\x1b[32m.\x1b[39m\x1b[32m.\x1b[39m\n",
    stderr: "",
  }, 1);
  const region = await screen.findByRole("region", { name: "Test output" });
  expect(region.querySelector(".wb-run-summary")?.textContent).toBe(
    "Passed (exit code 0); no test counts were found in the output. · 0.2s",
  );
  expect(region.querySelector(".wb-pass")).not.toBeNull();
  expect(onStatus).toHaveBeenLastCalledWith("passed");
});
