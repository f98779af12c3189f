import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import type { SessionView } from "../../shared/session";
import { FLUSH_FAILED } from "./logic";
import { useWorkbench } from "./useWorkbench";

type Written = { path: string; content: string; rev: number };

const bridge = vi.hoisted(() => ({
  disk: new Map<string, { content: string; rev: number }>(),
  writes: [] as Written[],
  failWrite: null as unknown,
  gate: null as Promise<void> | null,
  syncs: 0,
  syncView: { phase: "saved_local", dirty_paths: [] as string[], last_error: null, server_revision: 1, conflict_server_rev: null, last_synced_at: null },
  closeHandler: null as null | ((r: { preventDefault(): void }) => void),
  closed: 0,
  // What the editor's kept models were given, as [model path, text].
  replaced: [] as [string, string][],
  // Runs after each accepted write, as the native side's journal would.
  afterWrite: null as null | ((path: string) => void),
}));

vi.mock("../../shared/useCodeEditor", () => ({
  loadedEditor: () =>
    Promise.resolve({ replaceModelText: (path: string, text: string) => bridge.replaced.push([path, text]) }),
}));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  sessionClient: {
    listFiles: async () => [...bridge.disk].map(([path, f]) => ({ path, rev: f.rev, bytes: f.content.length })),
    readFile: async (path: string) => {
      const f = bridge.disk.get(path);
      if (!f) throw { code: "not_found", ref: "QUORIN-E1005", message: "no such file" };
      return { path, ...f };
    },
    writeFile: async (req: Written) => {
      if (bridge.gate) await bridge.gate;
      bridge.writes.push(req);
      if (bridge.failWrite) throw bridge.failWrite;
      const f = bridge.disk.get(req.path) ?? { content: "", rev: 0 };
      if (f.rev !== req.rev) throw { code: "revision_conflict", ref: "QUORIN-E1006", message: "conflict", expected_rev: req.rev, actual_rev: f.rev };
      bridge.disk.set(req.path, { content: req.content, rev: f.rev + 1 });
      bridge.afterWrite?.(req.path);
      return { path: req.path, content: req.content, rev: f.rev + 1 };
    },
    syncNow: async () => {
      bridge.syncs += 1;
      return bridge.syncView;
    },
    syncStatus: async () => bridge.syncView,
    recoveryStatus: async () => ({ kind: "none" }),
    appendEvent: async () => 1,
  },
  subscribeWhileShown: () => () => {},
  loadWindowInterface: async () => ({
    onCloseRequested: async (handler: (r: { preventDefault(): void }) => void) => {
      bridge.closeHandler = handler;
      return () => {
        bridge.closeHandler = null;
      };
    },
    closeWindow: async () => {
      // The shell asks the page again; an approved close goes through.
      let held = false;
      bridge.closeHandler?.({ preventDefault: () => (held = true) });
      if (!held) bridge.closed += 1;
    },
  }),
}));

const session: SessionView = {
  status: "active",
  platform_session_id: "s1",
  title: "Retry policy",
  organization: "Acme",
  duration_minutes: 60,
  ends_at: null,
  started_at: null,
  consent_accepted: true,
  scenario_id: "retry",
};

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function open(path = "app.py") {
  const hook = renderHook(() => useWorkbench(session));
  await tick(0);
  await act(() => hook.result.current.openFile(path));
  return hook;
}

beforeEach(() => {
  vi.useFakeTimers();
  bridge.disk = new Map([
    ["app.py", { content: "x = 1\n", rev: 3 }],
    ["util.py", { content: "y = 2\n", rev: 1 }],
  ]);
  bridge.writes = [];
  bridge.failWrite = null;
  bridge.gate = null;
  bridge.syncs = 0;
  bridge.syncView = { ...bridge.syncView, phase: "saved_local", dirty_paths: [] };
  bridge.closed = 0;
  bridge.replaced = [];
  bridge.afterWrite = null;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it("writes nothing while typing goes on, then once 1.2 s after the last keystroke", async () => {
  const { result } = await open();
  for (let i = 0; i < 25; i++) {
    act(() => result.current.edit(`x = ${i}\n`));
    await tick(200);
  }
  expect(bridge.writes).toEqual([]);
  await tick(1_200);
  expect(bridge.writes).toEqual([{ path: "app.py", content: "x = 24\n", rev: 3 }]);
  expect(result.current.activeTab).toMatchObject({ rev: 4, dirty: false });
});

it("writes again 0.3 s after a save during which the text changed", async () => {
  const { result } = await open();
  let release!: () => void;
  bridge.gate = new Promise<void>((r) => (release = r));
  act(() => result.current.edit("a\n"));
  await tick(1_200);
  expect(result.current.activeTab?.saving).toBe(true);
  act(() => result.current.edit("ab\n"));
  bridge.gate = null;
  release();
  await tick(0);
  expect(result.current.activeTab?.dirty).toBe(true);
  await tick(300);
  expect(bridge.writes.map((w) => [w.content, w.rev])).toEqual([
    ["a\n", 3],
    ["ab\n", 4],
  ]);
});

it("syncs once, 2.5 s after the last of a burst of saves", async () => {
  const { result } = await open();
  await act(() => result.current.openFile("util.py"));
  act(() => result.current.edit("y = 3\n"));
  act(() => result.current.setActive("app.py"));
  act(() => result.current.edit("x = 2\n"));
  await tick(1_200);
  expect(bridge.writes).toHaveLength(2);
  await tick(2_000);
  expect(bridge.syncs).toBe(0);
  await tick(500);
  expect(bridge.syncs).toBe(1);
});

// The label said "Saved remotely" for the 2.5 s between a save and its sync.
it("shows the file as not yet synced right after its save, before any sync", async () => {
  bridge.syncView = { ...bridge.syncView, phase: "synced", dirty_paths: [] };
  bridge.afterWrite = (path) => (bridge.syncView = { ...bridge.syncView, phase: "saved_local", dirty_paths: [path] });
  const { result } = await open();
  expect(result.current.sync?.phase).toBe("synced");
  act(() => result.current.edit("x = 2\n"));
  await tick(1_200);
  expect(bridge.syncs).toBe(0);
  expect(result.current.sync).toMatchObject({ phase: "saved_local", dirty_paths: ["app.py"] });
});

it("asks on a revision conflict; keep mine writes over the new revision", async () => {
  const { result } = await open();
  bridge.disk.set("app.py", { content: "from disk\n", rev: 9 });
  act(() => result.current.edit("mine\n"));
  await tick(1_200);
  expect(result.current.conflict).toEqual({ path: "app.py", content: "from disk\n", rev: 9 });
  expect(result.current.activeTab).toMatchObject({ dirty: true, saving: false, saveError: null });
  await act(async () => result.current.keepMine());
  await tick(0);
  expect(bridge.writes.at(-1)).toEqual({ path: "app.py", content: "mine\n", rev: 9 });
  expect(bridge.disk.get("app.py")).toEqual({ content: "mine\n", rev: 10 });
});

it("takes the server's text and revision when asked, and a later edit starts from it", async () => {
  const { result } = await open();
  bridge.disk.set("app.py", { content: "from disk\n", rev: 9 });
  act(() => result.current.edit("mine\n"));
  await tick(1_200);
  act(() => result.current.takeServerVersion());
  expect(result.current.activeTab).toMatchObject({ content: "from disk\n", rev: 9, dirty: false });
  await tick(0);
  expect(bridge.replaced).toEqual([["s1/app.py", "from disk\n"]]);
  // The editor reporting the replaced text is no edit.
  act(() => result.current.edit("from disk\n"));
  expect(result.current.activeTab?.dirty).toBe(false);
  act(() => result.current.edit("from disk\nmore\n"));
  await tick(1_200);
  expect(bridge.writes.at(-1)).toEqual({ path: "app.py", content: "from disk\nmore\n", rev: 9 });
});

it("keeps a tab whose write fails open with its error, and refuses to go on with unsaved edits", async () => {
  const { result } = await open();
  bridge.failWrite = { code: "io_error", ref: "QUORIN-E1010", message: "disk full" };
  act(() => result.current.edit("lost?\n"));
  await act(() => result.current.closeTab("app.py"));
  expect(result.current.tabs.map((t) => t.path)).toEqual(["app.py"]);
  expect(result.current.activeTab?.saveError).toBe("disk full (QUORIN-E1010)");
  await expect(act(() => result.current.flushEdits())).rejects.toThrow(FLUSH_FAILED);

  bridge.failWrite = null;
  await act(() => result.current.flushEdits());
  await act(() => result.current.closeTab("app.py"));
  expect(result.current.tabs).toEqual([]);
  expect(result.current.active).toBeNull();
});

it("closes at once with nothing pending, and asks with two unsynced files", async () => {
  const { result } = await open();
  await act(async () => bridge.closeHandler!({ preventDefault: () => {} }));
  await tick(0);
  expect(bridge.closed).toBe(1);
  expect(result.current.quit).toBeNull();
});

it("holds the close with unsynced files until the candidate quits without syncing", async () => {
  const { result } = await open();
  bridge.syncView = { ...bridge.syncView, dirty_paths: ["a.py", "b.py"] };
  act(() => result.current.edit("x = 5\n"));
  let held = false;
  await act(async () => bridge.closeHandler!({ preventDefault: () => (held = true) }));
  await tick(0);
  expect(held).toBe(true);
  // The close first saved the open edit.
  expect(bridge.writes.at(-1)?.content).toBe("x = 5\n");
  expect(result.current.quit).toEqual({ facts: { unsavedTabs: false, unsynced: 2, conflict: false }, busy: false });
  await act(() => result.current.quitWithoutSyncing());
  expect(bridge.closed).toBe(1);
});

it("syncs and closes when the sync leaves nothing pending", async () => {
  const { result } = await open();
  bridge.syncView = { ...bridge.syncView, dirty_paths: ["a.py"] };
  await act(async () => bridge.closeHandler!({ preventDefault: () => {} }));
  await tick(0);
  expect(result.current.quit?.facts.unsynced).toBe(1);
  bridge.syncView = { ...bridge.syncView, phase: "synced", dirty_paths: [] };
  await act(() => result.current.syncAndQuit());
  await tick(0);
  expect(bridge.syncs).toBe(1);
  expect(bridge.closed).toBe(1);
});
