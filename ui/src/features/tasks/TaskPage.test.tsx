import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import { TaskPage } from "./TaskPage";
import { SUBMITTED_POLL_MS, WORKING_POLL_MS } from "./useTaskPage";

const eng = vi.hoisted(() => ({
  openAttempt: vi.fn(),
  submit: vi.fn(),
  localDrafts: vi.fn(),
  storeDraft: vi.fn(),
  saveDraft: vi.fn(),
  editors: vi.fn(),
  getReport: vi.fn(),
}));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  engClient: eng,
  onEvent: () => Promise.resolve(() => {}),
}));

const ID = "3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c35";

function detail(status: string, extra: Record<string, unknown> = {}) {
  return {
    view: {
      serverNow: new Date().toISOString(),
      attempt: {
        id: ID,
        status,
        consentedAt: "2026-03-10T09:00:00Z",
        dueAt: status === "in_progress" ? new Date(Date.now() + 3_600_000).toISOString() : null,
        allowedMinutes: 90,
        extensionMinutes: 0,
        window: "open",
      },
      role: { title: "Backend engineer", organizationName: "Acme" },
      scenario: { title: "Order totals drift", summary: "Totals drift.", handoffPrompts: [], testCommands: {}, setupCommands: {} },
      messages: [],
      drafts: {},
      uploads: [
        {
          id: "u1",
          status: "accepted",
          byte_size: 10,
          sha256: "abc",
          file_list: [],
          created_at: "2026-03-10T10:00:00Z",
        },
      ],
      receipt: null,
      ...extra,
    },
    local: null,
    plannedProjectDir: "/p",
    os: "linux",
  };
}

const flush = () => act(async () => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  eng.localDrafts.mockResolvedValue({ fields: {} });
  eng.editors.mockResolvedValue({ vscode: false, cursor: false });
  eng.getReport.mockResolvedValue(null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.resetAllMocks();
});

function open(timed = vi.fn(), expired = vi.fn()) {
  const view = render(<TaskPage attemptId={ID} onBack={() => {}} onSignInExpired={expired} onTimedWork={timed} />);
  return { view, timed, expired };
}

describe("loading and polling", () => {
  it.each([
    ["in_progress", WORKING_POLL_MS, true],
    ["submitted", SUBMITTED_POLL_MS, false],
  ])("polls a %s attempt every %i ms, and reports timed work: %s", async (status, period, timedWork) => {
    eng.openAttempt.mockResolvedValue(detail(status));
    const { timed, view } = open();
    await flush();
    expect(eng.openAttempt).toHaveBeenCalledTimes(1);
    expect(timed).toHaveBeenLastCalledWith(timedWork);
    await act(async () => vi.advanceTimersByTimeAsync(period - 1));
    expect(eng.openAttempt).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(eng.openAttempt).toHaveBeenCalledTimes(2);
    view.unmount();
    expect(timed).toHaveBeenLastCalledWith(false);
  });

  it("never polls before the timer runs, and shows no timer", async () => {
    eng.openAttempt.mockResolvedValue(detail("accepted"));
    open();
    await flush();
    await act(async () => vi.advanceTimersByTimeAsync(SUBMITTED_POLL_MS * 2));
    expect(eng.openAttempt).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("timer")).toBeNull();
  });

  it("counts the timer down every second between polls", async () => {
    eng.openAttempt.mockResolvedValue(detail("in_progress"));
    open();
    await flush();
    const first = screen.getByRole("timer").textContent;
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByRole("timer").textContent).not.toBe(first);
  });

  it("shows a failed first load as a state block, and a later one as the refresh callout over the task", async () => {
    eng.openAttempt.mockRejectedValueOnce({ code: "platform_error", ref: "QUORIN-E1007", message: "platform error: load task: down" });
    open();
    await flush();
    expect(screen.getByText("This task could not be opened")).toBeTruthy();
    eng.openAttempt.mockResolvedValueOnce(detail("in_progress"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(screen.getByRole("timer")).toBeTruthy();
    eng.openAttempt.mockRejectedValueOnce({ code: "platform_error", ref: "QUORIN-E1007", message: "platform error: load task: down" });
    await act(async () => vi.advanceTimersByTimeAsync(WORKING_POLL_MS));
    expect(screen.getByText("Quorin could not refresh this task")).toBeTruthy();
    expect(screen.getByRole("timer")).toBeTruthy();
  });

  it("takes the sign-in-expired path and shows nothing of its own", async () => {
    eng.openAttempt.mockRejectedValue({ code: "auth_required", ref: "QUORIN-E1008", message: "authentication required: x" });
    const { expired } = open();
    await flush();
    expect(expired).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("This task could not be opened")).toBeNull();
  });
});

describe("submitting", () => {
  it("never offers or fails a delivered submission when the reload after it fails", async () => {
    // A reload failing after the platform took the submission used to show a submit error and offer it again.
    eng.openAttempt.mockResolvedValue(detail("in_progress"));
    eng.submit.mockResolvedValue({ submissionId: "s1" });
    open();
    await flush();
    fireEvent.click(screen.getByRole("tab", { name: "Package & submit" }));
    const review = screen.getByRole("button", { name: "Review and submit" }) as HTMLButtonElement;
    expect(review.disabled).toBe(false);
    fireEvent.click(review);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    eng.openAttempt.mockRejectedValueOnce({ code: "platform_error", ref: "QUORIN-E1007", message: "platform error: load task: down" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Submit" })));
    await flush();
    expect(eng.submit).toHaveBeenCalledWith(ID, "u1", { ai_use: "" });
    expect(screen.getByText("Quorin could not refresh this task")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect((screen.getByRole("button", { name: "Review and submit" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([
      expect.stringContaining("Quorin could not refresh this task"),
    ]);
  });

  it("shows a refused submission under Submit and reloads", async () => {
    eng.openAttempt.mockResolvedValue(detail("in_progress"));
    eng.submit.mockRejectedValue({ code: "platform_error", ref: "QUORIN-E1007", message: "platform error: submit: window closed" });
    open();
    await flush();
    fireEvent.click(screen.getByRole("tab", { name: "Package & submit" }));
    fireEvent.click(screen.getByRole("button", { name: "Review and submit" }));
    await act(async () => vi.advanceTimersByTimeAsync(1));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Submit" })));
    await flush();
    expect(screen.getByText("platform error: submit: window closed (QUORIN-E1007)")).toBeTruthy();
    expect(eng.openAttempt).toHaveBeenCalledTimes(2);
    expect((screen.getByRole("button", { name: "Review and submit" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
