import { cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import type { OpenAttempt } from "./logic";
import { useInvitationBadge } from "./useInvitationBadge";

const calls = vi.hoisted(() => ({ count: 0 }));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  sessionClient: {
    listInvitations: () => {
      calls.count += 1;
      return Promise.resolve([{ id: "s1" }]);
    },
  },
  engClient: { listTasks: () => Promise.reject(new Error("offline")) },
}));

afterEach(cleanup);

it("counts again each time an attempt is opened, the same one included", async () => {
  // Opening the attempt that was already open used to leave the badge as it was.
  let attempt: OpenAttempt | null = null;
  const { result, rerender } = renderHook(() => useInvitationBadge(false, attempt));
  await waitFor(() => expect(result.current).toBe(1));
  expect(calls.count).toBe(1);

  attempt = { id: "a1", kind: "standard" };
  rerender();
  await waitFor(() => expect(calls.count).toBe(2));
  attempt = { id: "a1", kind: "standard" };
  rerender();
  await waitFor(() => expect(calls.count).toBe(3));
  rerender();
  expect(calls.count).toBe(3);
});
