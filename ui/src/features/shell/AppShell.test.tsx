import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import { NOTICED_KEY } from "../../shared/reports";
import { TOAST_MS } from "../../shared/Toast";
import { AppShell, type ShellProps } from "./AppShell";
import { START, type Nav } from "./logic";

const { none } = vi.hoisted(() => ({ none: () => Promise.resolve(null) }));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  sessionClient: { listInvitations: () => Promise.resolve([]), getProfile: none, syncStatus: none },
  captureClient: { listSessions: none },
  engClient: { listTasks: none, takeAssignmentLink: none },
  workroomClient: { takeOpenLink: none },
  projectsClient: {
    links: () => Promise.resolve([]),
    imports: () => Promise.resolve({ jobs: [] }),
    serverList: () =>
      Promise.resolve({
        projects: [
          {
            id: "p1",
            repoFullName: "acme/shop",
            latestReport: { id: "r1", version: 1, createdAt: new Date(Date.now() - 60_000).toISOString() },
          },
        ],
      }),
  },
  useAppEvent: () => {},
}));

const props: Omit<ShellProps, "shown"> = {
  email: "candidate@example.com",
  session: null,
  onSignOut: () => {},
  onContinueSession: () => {},
  onSignInExpired: () => {},
  onAcceptInvitation: () => Promise.resolve(null),
  onTimedTask: () => {},
};

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it("holds the report toast and its time-out back while the shell is hidden", async () => {
  // Behind the workbench the toast used to time out unseen and count the reports as announced.
  const view = render(<AppShell shown={false} {...props} />);
  await act(async () => vi.advanceTimersByTimeAsync(TOAST_MS * 2));
  expect(screen.queryByText("1 report ready to review")).toBeNull();
  expect(localStorage.getItem(NOTICED_KEY)).toBeNull();

  view.rerender(<AppShell shown {...props} />);
  expect(screen.getByText("1 report ready to review")).toBeTruthy();
  await act(async () => vi.advanceTimersByTimeAsync(TOAST_MS));
  expect(screen.queryByText("1 report ready to review")).toBeNull();
  expect(JSON.parse(localStorage.getItem(NOTICED_KEY)!)).toEqual(["r1"]);
});

it("opens where it is told to and reports each move, so a new sign-in can come back there", async () => {
  const moves: Nav[] = [];
  render(<AppShell shown {...props} resume={{ ...START, page: "reports" }} onNav={(nav) => moves.push(nav)} />);
  await act(async () => vi.advanceTimersByTimeAsync(0));
  expect(screen.getByRole("button", { name: /^Reports/ }).getAttribute("aria-current")).toBe("page");
  fireEvent.click(screen.getByRole("button", { name: "Home" }));
  expect(moves.map((m) => m.page)).toEqual(["reports", "home"]);
});

it("says in the code bar's hint that an open task holds it, and frees it", async () => {
  // The disabled bar used to keep its usual hint, with no word of the open task.
  render(<AppShell shown {...props} resume={{ ...START, attempt: { id: "a1", kind: "standard" } }} />);
  await act(async () => vi.advanceTimersByTimeAsync(0));
  const field = screen.getByLabelText("Assignment code") as HTMLInputElement;
  const hint = () => document.getElementById(field.getAttribute("aria-describedby") ?? "")?.textContent ?? "";
  expect(field.disabled).toBe(true);
  expect(hint()).toContain("Close the open task to join with a code.");
  fireEvent.click(screen.getByRole("button", { name: "Close task" }));
  expect(field.disabled).toBe(false);
  expect(hint()).toContain("Codes come from your employer invite email.");
});
