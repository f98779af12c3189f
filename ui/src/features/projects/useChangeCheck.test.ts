import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import type { ConnectedFolder } from "../../shared/projects";
import type { BaselineState } from "./changeCheck";
import { useChangeCheck, type CheckState } from "./useChangeCheck";
import { testFolder } from "./testFolder";

const native = vi.hoisted(() => ({ lists: 0, saved: [] as unknown[] }));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  collectClient: {
    list: () => {
      native.lists += 1;
      return Promise.resolve({ rootName: "demo", files: [{ path: "a.ts", size: 1 }], skipped: [], attributePaths: [] });
    },
    read: () => Promise.resolve(new TextEncoder().encode("a")),
    git: () => Promise.resolve({ status: "none" }),
  },
  projectsClient: {
    saveCheck: (_id: string, check: unknown) => {
      native.saved.push(check);
      return Promise.resolve(null);
    },
  },
}));

beforeEach(() => {
  native.lists = 0;
  native.saved = [];
});
afterEach(cleanup);

const folder = testFolder;

type Props = { folder: ConnectedFolder; baseline: BaselineState; open: boolean };

function mount(initial: Props) {
  const clock = { now: 1_000_000 };
  const reloads = { count: 0 };
  const view = renderHook((p: Props) => useChangeCheck(p.folder, p.baseline, p.open, () => (reloads.count += 1), () => clock.now), {
    initialProps: initial,
  });
  return { ...view, clock, reloads };
}

const settled = (view: ReturnType<typeof mount>) => waitFor(() => expect(view.result.current.check.state).toBe("done"));

// A check starts in the turn that asks for it: it shows "checking" and lists the folder
// before the effect or handler that asked returns, so once a rerender or an event has
// been handled, a check it did not start will not come later.
function startedNone(view: ReturnType<typeof mount>, lists: number, state: CheckState["state"] = "done") {
  expect(view.result.current.check.state).toBe(state);
  expect(native.lists).toBe(lists);
}

it("saves a check and reloads without starting another when the reload brings a new folder record", async () => {
  // Each reload used to hand over a new folder object, which started the next check.
  const view = mount({ folder: folder(), baseline: null, open: false });
  await settled(view);
  await waitFor(() => expect(view.reloads.count).toBe(1));
  expect(native.saved).toHaveLength(1);
  expect(native.saved[0]).toMatchObject({ added: 0, changed: 1, removed: 0 });

  const check = { at: "2026-03-01T00:00:00.000Z", digest: "d2", added: 0, changed: 1, removed: 0 };
  view.rerender({ folder: folder({ lastCheck: check, exclusions: ["dist/"] }), baseline: null, open: false });
  view.rerender({ folder: folder({ lastCheck: check, name: "renamed" }), baseline: null, open: false });
  startedNone(view, 1);
});

it("checks on focus at most once a minute", async () => {
  const view = mount({ folder: folder(), baseline: null, open: false });
  await settled(view);
  await waitFor(() => expect(native.saved).toHaveLength(1));
  view.clock.now += 30_000;
  act(() => void window.dispatchEvent(new Event("focus")));
  startedNone(view, 1);
  view.clock.now += 30_000;
  act(() => void window.dispatchEvent(new Event("focus")));
  await waitFor(() => expect(native.lists).toBe(2));
  await waitFor(() => expect(native.saved).toHaveLength(2));
});

it("forces a check when the exclusions change by value, and when the review panel closes", async () => {
  const view = mount({ folder: folder(), baseline: null, open: false });
  await settled(view);
  await waitFor(() => expect(native.saved).toHaveLength(1));
  view.rerender({ folder: folder({ exclusions: ["dist/", "b.ts"] }), baseline: null, open: false });
  await waitFor(() => expect(native.lists).toBe(2));
  // A check runs until its record is saved; one asked for before that is dropped.
  await waitFor(() => expect(native.saved).toHaveLength(2));
  view.rerender({ folder: folder({ exclusions: ["dist/", "b.ts"] }), baseline: null, open: true });
  view.rerender({ folder: folder({ exclusions: ["dist/", "b.ts"] }), baseline: null, open: false });
  await waitFor(() => expect(native.lists).toBe(3));
  await waitFor(() => expect(native.saved).toHaveLength(3));
});

it("waits for the baseline, and saves nothing for a folder never uploaded", async () => {
  const view = mount({ folder: folder({ lastUpload: null }), baseline: "unknown", open: false });
  startedNone(view, 0, "idle");
  view.rerender({ folder: folder({ lastUpload: null }), baseline: null, open: false });
  await settled(view);
  expect(native.saved).toEqual([]);
  expect(view.reloads.count).toBe(0);
});

it("counts the changes against the baseline's files", async () => {
  const baseline = { digest: "d1", files: [{ path: "gone.ts", size: 2, sha256: "x" }], skipped: [], skippedTotal: 0, git: null };
  const view = mount({ folder: folder(), baseline, open: false });
  await settled(view);
  await waitFor(() => expect(native.saved).toHaveLength(1));
  expect(native.saved[0]).toMatchObject({ added: 1, changed: 0, removed: 1 });
});
