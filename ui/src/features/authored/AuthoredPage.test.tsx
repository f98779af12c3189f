import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import { AuthoredPage } from "./AuthoredPage";
import { fakeOperations } from "./testOperations";

const client = vi.hoisted(() => ({
  view: vi.fn(),
  local: vi.fn(),
  frozen: vi.fn(),
}));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  authoredClient: client,
}));

const view = (status: string, extra: Record<string, unknown> = {}) => ({
  serverNow: new Date(Date.now() + 60_000).toISOString(),
  attempt: { id: "a-1", status, consentedAt: "2025-01-01T09:00:00Z", dueAt: new Date(Date.now() + 3_600_000).toISOString() },
  role: { title: "Payments engineer", organizationName: "Acme" },
  task: { title: "Invoice rounding", summary: "Round half up." },
  evaluation: "pending",
  ...extra,
});

const local = { local: null, plannedProjectDir: "/p", folderState: "not_created", lastAccepted: null };

function page() {
  const props = { onBack: vi.fn(), onAuthExpired: vi.fn(), onTimedChange: vi.fn() };
  const rendered = render(<AuthoredPage attemptId="a-1" operations={fakeOperations()} {...props} />);
  return { ...props, rendered };
}

const settle = () => act(async () => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  client.local.mockResolvedValue(local);
  client.frozen.mockResolvedValue(null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.resetAllMocks();
});

describe("AuthoredPage", () => {
  it("reloads a working attempt every 30 s, ticks its platform clock and reports timed work", async () => {
    client.view.mockResolvedValue(view("in_progress"));
    const { onTimedChange, rendered } = page();
    await settle();
    expect(screen.getByRole("navigation", { name: "Workspace" })).toBeTruthy();
    expect(onTimedChange).toHaveBeenLastCalledWith(true);
    const before = screen.getByTitle("Quorin's server clock").textContent;
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(screen.getByTitle("Quorin's server clock").textContent).not.toBe(before);
    expect(client.view).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(28_000));
    expect(client.view).toHaveBeenCalledTimes(2);
    rendered.unmount();
    expect(onTimedChange).toHaveBeenLastCalledWith(false);
  });

  it("polls a submitted attempt every 60 s without a countdown and reads its sealed copy again", async () => {
    client.view.mockResolvedValue(view("submitted"));
    const { onTimedChange } = page();
    await settle();
    expect(screen.getByRole("heading", { name: "Submission receipt" })).toBeTruthy();
    expect(screen.queryByTitle("Quorin's server clock")).toBeNull();
    expect(onTimedChange).toHaveBeenLastCalledWith(false);
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(client.view).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(client.view).toHaveBeenCalledTimes(2);
    expect(client.frozen.mock.calls.length).toBeGreaterThanOrEqual(2);
  });

  it("does not poll before the work starts", async () => {
    client.view.mockResolvedValue(view("accepted", { attempt: { id: "a-1", status: "accepted", consentedAt: null } }));
    page();
    await settle();
    expect(screen.getByRole("heading", { name: "Prepare for the task" })).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(120_000));
    expect(client.view).toHaveBeenCalledTimes(1);
  });

  it("leaves through the sign-in path, without error text, when a poll finds the sign-in gone", async () => {
    client.view.mockResolvedValueOnce(view("in_progress"));
    client.view.mockRejectedValue({ code: "auth_required", ref: "QUORIN-E1008", message: "sign in first" });
    const { onAuthExpired } = page();
    await settle();
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(onAuthExpired).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(/sign in first/)).toBeNull();
  });

  it("shows a failed first load with its reference code, and tries again", async () => {
    client.view.mockRejectedValueOnce({ code: "platform_error", ref: "QUORIN-E1007", message: "load work sample: HTTP 500" });
    page();
    await settle();
    expect(screen.getByText("This task could not be opened")).toBeTruthy();
    expect(screen.getByText("load work sample: HTTP 500 (QUORIN-E1007)")).toBeTruthy();
    client.view.mockResolvedValue(view("withdrawn"));
    await act(async () => screen.getByRole("button", { name: "Try again" }).click());
    await settle();
    expect(screen.getByRole("heading", { name: "The employer withdrew this task" })).toBeTruthy();
  });

  it("shows the receipt saved on this computer when Quorin cannot be reached", async () => {
    client.view.mockRejectedValue({ code: "platform_error", ref: "QUORIN-E1007", message: "could not reach Quorin: offline" });
    client.frozen.mockResolvedValue({
      clientSubmissionId: "c-1",
      frozenAt: "2025-01-01T09:00:00Z",
      files: [],
      archiveBytes: 10,
      archiveSha256: "abc",
      state: "accepted",
      receipt: { submissionId: "s-1", submittedAt: "2025-01-01T09:01:00Z", archiveSha256: "abc", archiveBytes: 10 },
    });
    page();
    await settle();
    expect(screen.getByText("Copy saved on this computer")).toBeTruthy();
    expect(screen.getByText("s-1")).toBeTruthy();
    expect(screen.getByText(/could not reach Quorin: offline \(QUORIN-E1007\)/)).toBeTruthy();
  });
});
