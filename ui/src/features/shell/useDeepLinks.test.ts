import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import { useDeepLinks } from "./useDeepLinks";

const bridge = vi.hoisted(() => ({
  links: [] as string[],
  accepts: [] as ((attemptId: string) => void)[],
  handlers: new Map<string, () => void>(),
}));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  engClient: {
    takeAssignmentLink: () => Promise.resolve(bridge.links.shift() ?? null),
    acceptInvitation: () => new Promise((resolve) => bridge.accepts.push(resolve)),
    listTasks: () => Promise.resolve({ attempts: [], invitations: [] }),
  },
  workroomClient: { takeOpenLink: () => Promise.resolve(null) },
  useAppEvent: (event: string, handler: () => void) => bridge.handlers.set(event, handler),
}));

afterEach(cleanup);

it("keeps a link that arrives while another is being opened", async () => {
  // The second link's dialog used to vanish when the first one's answer came back.
  bridge.links.push("inv-1");
  const open = vi.fn();
  const { result } = renderHook(() => useDeepLinks(open, () => {}));
  await waitFor(() => expect(result.current.pending).toEqual({ kind: "assignment", id: "inv-1" }));
  act(() => result.current.confirm());
  await waitFor(() => expect(bridge.accepts).toHaveLength(1));

  bridge.links.push("inv-2");
  act(() => bridge.handlers.get("assignment-link")!());
  await waitFor(() => expect(result.current.pending).toEqual({ kind: "assignment", id: "inv-2" }));

  await act(async () => bridge.accepts[0]("attempt-1"));
  await waitFor(() => expect(open).toHaveBeenCalledWith({ id: "attempt-1", kind: "authored" }, "simulations"));
  expect(result.current.busy).toBe(false);
  expect(result.current.pending).toEqual({ kind: "assignment", id: "inv-2" });
});
