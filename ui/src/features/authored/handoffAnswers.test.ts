import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HandoffAnswers } from "./handoffAnswers";
import { fakeOperations } from "./testOperations";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function started(outbox: () => Promise<unknown>) {
  const ops = fakeOperations(undefined, {
    outbox: vi.fn(outbox),
    saveHandoff: vi.fn(async () => "2025-01-01T09:05:00Z"),
  });
  const answers = new HandoffAnswers(ops, "attempt-1");
  const stop = answers.start();
  return { ops, answers, stop };
}

describe("HandoffAnswers", () => {
  it("saves the loaded answers again 0.4 s after opening", async () => {
    const { ops, answers } = started(async () => ({ handoff: { what: "fixed" }, aiUse: "none", handoffSavedAt: null }));
    await vi.advanceTimersByTimeAsync(0);
    expect(answers.snapshot()).toMatchObject({ load: "ok", answers: { what: "fixed" }, aiUse: "none", savedAt: null });
    await vi.advanceTimersByTimeAsync(399);
    expect(ops.saveHandoff).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(ops.saveHandoff).toHaveBeenCalledWith("attempt-1", { what: "fixed" }, "none");
    expect(answers.snapshot().savedAt).toBe("2025-01-01T09:05:00Z");
  });

  it("waits for typing to pause and sends everything once", async () => {
    const { ops, answers } = started(async () => ({ handoff: {}, aiUse: "", handoffSavedAt: null }));
    await vi.advanceTimersByTimeAsync(400);
    vi.mocked(ops.saveHandoff).mockClear();
    answers.setAnswer("what", "f");
    await vi.advanceTimersByTimeAsync(300);
    answers.setAnswer("what", "fixed");
    answers.setAiUse("ChatGPT for a regex");
    await vi.advanceTimersByTimeAsync(300);
    expect(ops.saveHandoff).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(ops.saveHandoff).toHaveBeenCalledTimes(1);
    expect(ops.saveHandoff).toHaveBeenCalledWith("attempt-1", { what: "fixed" }, "ChatGPT for a regex");
  });

  it("shows a failed save and clears it on the next success", async () => {
    const { ops, answers } = started(async () => ({ handoff: {}, aiUse: "", handoffSavedAt: null }));
    vi.mocked(ops.saveHandoff).mockRejectedValueOnce({ message: "the handoff answers are longer than the task allows", ref: "QUORIN-E1009" });
    await vi.advanceTimersByTimeAsync(400);
    expect(answers.snapshot().saveError).toBe("the handoff answers are longer than the task allows (QUORIN-E1009)");
    answers.setAnswer("what", "x");
    await vi.advanceTimersByTimeAsync(400);
    expect(answers.snapshot().saveError).toBeNull();
  });

  it("keeps the text boxes usable but saves nothing when the outbox cannot be read", async () => {
    const { ops, answers } = started(() => Promise.reject({ message: "disk error", ref: "QUORIN-E1010" }));
    await vi.advanceTimersByTimeAsync(0);
    expect(answers.snapshot()).toMatchObject({ load: "failed", saveError: "disk error (QUORIN-E1010)" });
    answers.setAnswer("what", "typed");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(answers.snapshot().answers).toEqual({ what: "typed" });
    expect(ops.saveHandoff).not.toHaveBeenCalled();
  });

  it("sends nothing after it stopped", async () => {
    const { ops, answers, stop } = started(async () => ({ handoff: {}, aiUse: "", handoffSavedAt: null }));
    await vi.advanceTimersByTimeAsync(0);
    answers.setAnswer("what", "x");
    stop();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(ops.saveHandoff).not.toHaveBeenCalled();
  });
});
