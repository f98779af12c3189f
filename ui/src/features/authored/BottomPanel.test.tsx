import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BottomPanel } from "./BottomPanel";
import { OperationsContext } from "./operations";
import { fakeOperations, type FakeOperations } from "./testOperations";
import type { PublicTests } from "./usePublicTests";

afterEach(cleanup);

const tests = (over: Partial<PublicTests> = {}): PublicTests => ({
  used: 0,
  left: 3,
  wait: 0,
  latest: null,
  limit: 3,
  busy: false,
  error: null,
  run: vi.fn(async () => null),
  ...over,
});

function terminal(ops: FakeOperations, t = tests()) {
  render(
    <OperationsContext.Provider value={ops}>
      <BottomPanel
        attemptId="a-1"
        tabs={["terminal", "tests"]}
        tab="terminal"
        onTab={() => {}}
        tests={t}
        testCommand="python -m unittest"
        environment="python-stdlib"
        dirty={0}
        onSaveAll={() => {}}
        onCollapse={() => {}}
      />
    </OperationsContext.Provider>,
  );
  const input = screen.getByLabelText("Terminal command") as HTMLInputElement;
  const enter = async (text: string) => {
    fireEvent.change(input, { target: { value: text } });
    await act(async () => {
      fireEvent.submit(input.closest("form")!);
    });
  };
  return { input, enter };
}

const output = () => screen.getByRole("log").textContent ?? "";

describe("Terminal", () => {
  it("clears without a history entry, helps with one, and recalls commands with the arrows", async () => {
    const ops = fakeOperations();
    const { input, enter } = terminal(ops);
    await enter("help");
    expect(output()).toContain("$ help");
    expect(output()).toContain(`"clear" empties the panel.`);
    await enter("clear");
    expect(output()).toMatch(/^Type test to run the public tests/);
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(input.value).toBe("help");
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(input.value).toBe("help");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(input.value).toBe("");
  });

  it("sends a command predicted to be refused, and explains the prediction when it could not be sent", async () => {
    const ops = fakeOperations(undefined, {
      terminal: vi.fn().mockRejectedValue({ message: "could not reach Quorin: offline", ref: "QUORIN-E1007" }),
    });
    const { input, enter } = terminal(ops);
    fireEvent.change(input, { target: { value: "ls | wc" } });
    expect(screen.getByText(/^This will be refused: "\|" is shell syntax\./)).toBeTruthy();
    await enter("ls | wc");
    expect(ops.terminal).toHaveBeenCalledWith("a-1", "ls | wc");
    expect(output()).toContain("Not sent: could not reach Quorin: offline (QUORIN-E1007)");
    expect(output()).toContain('"|" is shell syntax.');
    expect(output()).toContain("Allowed here:\n  test");
    expect(ops.activity).toEqual([{ kind: "terminal_command", command: "ls | wc", outcome: "failed" }]);
  });

  it("shows a run's output and how it ended, and a refusal with what is allowed", async () => {
    const ops = fakeOperations(undefined, {
      terminal: vi
        .fn()
        .mockResolvedValueOnce({ outcome: "ok", stdout: "hello\n", stderr: "warn\n", exitCode: 0, durationMs: 12_345, isolated: true })
        .mockResolvedValueOnce({ outcome: "refused", message: " not here ", allowed: ["test"] }),
    });
    const { enter } = terminal(ops);
    await enter("python app.py");
    expect(output()).toContain("hello");
    expect(output()).toContain("warn");
    expect(output()).toContain("Exit code 0 · 12 s in Quorin's sandbox");
    await enter("python app.py");
    expect(output()).toContain("Refused, not run. not here");
    expect(ops.activity.map((a) => a.kind === "terminal_command" && a.outcome)).toEqual(["ran", "refused"]);
  });

  // A command over 500 characters was sent but its record was refused by the log.
  it("records a long command cut to the log's limit and still sends it whole", async () => {
    const ops = fakeOperations(undefined, { terminal: vi.fn().mockResolvedValue({ outcome: "ok", exitCode: 0 }) });
    const { enter } = terminal(ops);
    const long = `python a.py ${"x".repeat(600)}`;
    await enter(long);
    expect(ops.terminal).toHaveBeenCalledWith("a-1", long);
    const recorded = ops.activity[0];
    expect(recorded.kind === "terminal_command" && [...recorded.command].length).toBe(500);
    expect(recorded.kind === "terminal_command" && recorded.command.endsWith("…")).toBe(true);
  });

  it("refuses a test run that cannot start and records it", async () => {
    const ops = fakeOperations();
    const t = tests({ left: 0, used: 3 });
    const { enter } = terminal(ops, t);
    await enter("test");
    expect(t.run).not.toHaveBeenCalled();
    expect(output()).toContain("No public test runs are left. You can still submit.");
    expect(ops.activity).toEqual([{ kind: "terminal_command", command: "test", outcome: "refused" }]);
  });
});
