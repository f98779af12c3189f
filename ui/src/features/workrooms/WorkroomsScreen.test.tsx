import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import { WorkroomsScreen } from "./WorkroomsScreen";

const { list, open, listTasks } = vi.hoisted(() => ({ list: vi.fn(), open: vi.fn(), listTasks: vi.fn() }));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  workroomClient: { list, open },
  engClient: { listTasks },
}));

afterEach(() => {
  cleanup();
  vi.resetAllMocks();
});

const show = async () => {
  const opened = vi.fn();
  const expired = vi.fn();
  render(<WorkroomsScreen onOpenAttempt={opened} onSignInExpired={expired} />);
  await act(async () => {});
  return { opened, expired };
};

it.each([
  // A message that only mentions a session used to be taken for an expired sign-in.
  ["a message about a session", { code: "platform_error", ref: "QUORIN-E1007", message: "platform error: session store is down" }, false],
  ["a 401 in the text", { code: "platform_error", ref: "QUORIN-E1007", message: "platform error: HTTP 401 from a proxy" }, false],
  ["the sign-in error", { code: "auth_required", ref: "QUORIN-E1008", message: "authentication required: sign in" }, true],
])("takes the sign-in-expired path for %s only by its code", async (_, failure, takes) => {
  list.mockRejectedValue(failure);
  const { expired } = await show();
  expect(expired).toHaveBeenCalledTimes(takes ? 1 : 0);
  expect(screen.getByRole("alert").textContent).toBe(`${failure.message} (${failure.ref})`);
});

it("shows a failure without a message as Could not load Workrooms., and no list", async () => {
  list.mockRejectedValue("Command workroom_list not found");
  await show();
  expect(screen.getByRole("alert").textContent).toBe("Could not load Workrooms.");
  expect(screen.queryByText("Nothing here")).toBeNull();
  expect(screen.queryByText("Loading Workrooms…")).toBeNull();
});

it("sends an open code trimmed, opens its attempt as authored when the list does not know it, and keeps a refused code", async () => {
  list.mockResolvedValue({ workrooms: [] });
  listTasks.mockResolvedValue({ attempts: [{ id: "std-1", kind: "standard" }] });
  open.mockRejectedValueOnce({ code: "platform_error", ref: "QUORIN-E1007", message: "platform error: that open code has expired" });
  const { opened } = await show();
  const field = screen.getByLabelText("Workroom open code");
  const button = screen.getByRole("button", { name: "Open" });

  fireEvent.change(field, { target: { value: "   " } });
  expect((button as HTMLButtonElement).disabled).toBe(true);

  fireEvent.change(field, { target: { value: "  WR-1  " } });
  await act(async () => fireEvent.click(button));
  expect(open).toHaveBeenLastCalledWith("WR-1");
  expect(screen.getByRole("alert").textContent).toBe("platform error: that open code has expired (QUORIN-E1007)");
  expect((field as HTMLInputElement).value).toBe("  WR-1  ");

  open.mockResolvedValueOnce({ attemptId: "new-1" });
  await act(async () => fireEvent.click(button));
  expect(opened).toHaveBeenCalledWith({ id: "new-1", kind: "authored" });
});
