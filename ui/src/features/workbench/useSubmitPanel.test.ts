import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type * as Bridge from "../../bridge";
import { syncWarning, useSubmitPanel } from "./useSubmitPanel";

const bridge = vi.hoisted(() => ({ answers: [] as unknown[], reads: 0 }));

vi.mock("../../bridge", async (original) => ({
  ...(await original<typeof Bridge>()),
  sessionClient: {
    syncStatus: async () => {
      const answer = bridge.answers[0];
      bridge.reads += 1;
      if (answer instanceof Error) throw answer;
      return answer;
    },
  },
}));

const view = (phase: string, dirty: string[] = []) => ({
  phase,
  dirty_paths: dirty,
  last_error: null,
  server_revision: 2,
  conflict_server_rev: phase === "conflict" ? 3 : null,
  last_synced_at: null,
});

afterEach(() => {
  cleanup();
  bridge.answers = [];
  bridge.reads = 0;
});

it.each([
  ["synced", view("synced"), null],
  ["no view", null, null],
  ["one unsynced file", view("saved_local", ["a.py"]), "1 file is saved on this device but not yet acknowledged by the server."],
  ["two unsynced files", view("saved_local", ["a.py", "b.py"]), "2 files are saved on this device but not yet acknowledged by the server."],
  ["a failed sync", view("sync_failed", ["a.py"]), "Remote sync failed — the server may not have your latest files."],
  ["a conflict", view("conflict"), "A sync conflict is unresolved: another session changed this assignment on the server."],
])("warns of %s", (_name, given, start) => {
  const warning = syncWarning(given);
  if (start === null) expect(warning).toBeNull();
  else expect(warning?.startsWith(start)).toBe(true);
});

it("reads the sync state each time the dialog opens, and shows no warning it cannot read", async () => {
  const { result } = renderHook(() => useSubmitPanel("s1", async () => {}, () => {}));
  const opens: [unknown, RegExp | null][] = [
    [view("saved_local", ["a.py", "b.py"]), /^2 files are saved on this device/],
    [view("synced"), null],
    [view("conflict"), /^A sync conflict is unresolved/],
    [new Error("bridge gone"), null],
  ];
  for (const [answer, expected] of opens) {
    bridge.answers = [answer];
    await act(() => result.current.review());
    expect(result.current.dialog).toBe(true);
    if (expected) expect(result.current.warning).toMatch(expected);
    else expect(result.current.warning).toBeNull();
    act(() => void result.current.closeDialog());
  }
  expect(bridge.reads).toBe(opens.length);
});
