import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Backup, backupLabel, decodeStatus, failedStatus, type BackupStatus } from "./backup";
import { fakeOperations } from "./testOperations";

const status = (state: string, extra: Partial<BackupStatus> = {}) => ({
  state,
  accepted: { revision: 3, acceptedAt: "2025-01-01T09:05:00Z" },
  serverRevision: null,
  detail: null,
  backupDir: null,
  checkedAt: "2025-01-01T09:07:00Z",
  ...extra,
});

describe("backupLabel", () => {
  it.each([
    [null, "collecting", "Collecting locally", "pending", "Reading your project folder and comparing it with Quorin's copy."],
    [status("accepted"), "sending", "Upload pending", "pending", "Sending your changed files to Quorin…"],
    [null, "idle", "Checking", "pending", "Checking your project folder…"],
    [status("accepted"), "idle", "Synced", "success", "Quorin has the same files as this folder, accepted at 09:05 (version 3)."],
    [status("accepted", { accepted: null }), "idle", "Synced", "success", "Quorin has the same files as this folder."],
    [status("pending"), "idle", "Upload pending", "pending", "Changes are saved on this computer and queued; the next pass sends them."],
    [status("pending", { detail: "Saved on this computer." }), "idle", "Upload pending", "pending", "Saved on this computer."],
    [
      status("interrupted"),
      "idle",
      "Interrupted",
      "attention",
      "The last backup at 09:07 did not reach Quorin. Your files are safe in the folder; the app tries again every 20 seconds.",
    ],
    [
      status("conflict", { serverRevision: 7 }),
      "idle",
      "Two copies",
      "attention",
      "The copy saved on the website changed separately (version 7). Nothing was overwritten. Choose which copy to keep.",
    ],
    [status("conflict"), "idle", "Two copies", "attention", "The copy saved on the website changed separately (version ?). Nothing was overwritten. Choose which copy to keep."],
    [status("missing"), "idle", "Folder missing", "error", "The project folder is no longer where Quorin created it. Nothing can be backed up until it is back."],
    [status("blocked", { detail: "a file is too large" }), "idle", "Not sent", "attention", "Quorin cannot take this folder yet: a file is too large"],
    [status("blocked"), "idle", "Not sent", "attention", "Quorin cannot take this folder yet."],
  ] as const)("%j while %s", (s, phase, label, tone, text) => {
    expect(backupLabel(s, phase, "en-GB")).toEqual({ label, tone, text });
  });

  it("keeps the accepted copy and a conflict through a failure", () => {
    const error = { message: "could not reach Quorin: offline", ref: "QUORIN-E1007" };
    expect(failedStatus(decodeStatus(status("conflict", { serverRevision: 7 })), error, "now")).toEqual({
      state: "conflict",
      accepted: { revision: 3, acceptedAt: "2025-01-01T09:05:00Z" },
      serverRevision: 7,
      detail: "could not reach Quorin: offline (QUORIN-E1007)",
      backupDir: null,
      checkedAt: "now",
    });
    expect(failedStatus(null, error, "now")).toMatchObject({ state: "interrupted", accepted: null });
  });
});

describe("Backup passes", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function backup(filesStatus: () => Promise<unknown>, syncFiles: () => Promise<unknown> = async () => status("accepted")) {
    const ops = fakeOperations(undefined, {
      filesStatus: vi.fn(filesStatus),
      syncFiles: vi.fn(syncFiles),
      resolveFiles: vi.fn(async () => status("accepted")),
    });
    const missing = vi.fn();
    const engine = new Backup(ops, "attempt-1", missing, () => new Date("2025-01-01T10:00:00Z"));
    return { ops, missing, engine };
  }

  it("sends nothing when the folder matches what Quorin accepted, and passes every 20 s", async () => {
    const { ops, engine } = backup(async () => status("accepted"));
    const stop = engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.snapshot()).toMatchObject({ status: { state: "accepted" }, phase: "idle", running: false });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(ops.filesStatus).toHaveBeenCalledTimes(2);
    expect(ops.syncFiles).not.toHaveBeenCalled();
    stop();
  });

  it("collects, then sends a changed folder", async () => {
    let sent!: (v: unknown) => void;
    const { engine } = backup(
      async () => status("pending"),
      () => new Promise((r) => (sent = r)),
    );
    const phases: string[] = [];
    engine.subscribe(() => phases.push(engine.snapshot().phase));
    const stop = engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.snapshot().phase).toBe("sending");
    sent(status("accepted", { accepted: { revision: 4, acceptedAt: "2025-01-01T09:30:00Z" } }));
    await vi.advanceTimersByTimeAsync(0);
    expect(phases).toEqual(["collecting", "sending", "sending", "idle"]);
    expect(engine.snapshot().status?.accepted?.revision).toBe(4);
    stop();
  });

  it("runs one pass at a time and drops the triggers that come meanwhile", async () => {
    let answer!: (v: unknown) => void;
    const { ops, engine } = backup(() => new Promise((r) => (answer = r)));
    const stop = engine.start();
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(20_000);
    expect(ops.filesStatus).toHaveBeenCalledTimes(1);
    answer(status("accepted"));
    await vi.advanceTimersByTimeAsync(0);
    window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    expect(ops.filesStatus).toHaveBeenCalledTimes(2);
    stop();
  });

  it("ends a failing pass interrupted at its own time, and tells the page about a missing folder", async () => {
    const { ops, engine, missing } = backup(async () => status("pending"), () => Promise.reject({ message: "offline", ref: "QUORIN-E1007" }));
    await engine.pass();
    expect(engine.snapshot().status).toMatchObject({ state: "interrupted", checkedAt: "2025-01-01T10:00:00.000Z", detail: "offline (QUORIN-E1007)" });
    vi.mocked(ops.filesStatus).mockResolvedValueOnce(status("missing"));
    await engine.pass();
    expect(missing).toHaveBeenCalledTimes(1);
  });

  it("keeps two copies through a failing pass and resolves them by choice", async () => {
    const { ops, engine } = backup(async () => status("conflict", { serverRevision: 7 }));
    await engine.pass();
    vi.mocked(ops.filesStatus).mockRejectedValueOnce(new Error("busy"));
    await engine.pass();
    expect(engine.snapshot().status).toMatchObject({ state: "conflict", serverRevision: 7 });
    vi.mocked(ops.resolveFiles).mockRejectedValueOnce({ message: "save files: the website copy is not available while the task is closed", ref: "QUORIN-E1007" });
    await engine.choose("use_website");
    expect(engine.snapshot().choiceError).toBe("save files: the website copy is not available while the task is closed (QUORIN-E1007)");
    await engine.choose("keep_local");
    expect(ops.resolveFiles).toHaveBeenLastCalledWith("attempt-1", "keep_local");
    expect(engine.snapshot()).toMatchObject({ status: { state: "accepted" }, choiceError: null, choosing: false });
  });
});
