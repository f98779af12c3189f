import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CONFLICT_ON_SAVE, FileState } from "./fileState";
import { fakeFolder, fakeHash, fakeOperations, type FakeFolder, type FakeOperations } from "./testOperations";

let folder: FakeFolder;
let ops: FakeOperations;
let closed: string[];
let state: FileState;
let stop: () => void;

async function started(files: Record<string, string>) {
  folder = fakeFolder(files);
  ops = fakeOperations(folder);
  closed = [];
  state = new FileState(ops, "attempt-1", (path) => closed.push(path), () => 42);
  stop = state.start();
  await vi.advanceTimersByTimeAsync(0);
}

const poll = () => vi.advanceTimersByTimeAsync(2_000);
const buffer = (path: string) => state.snapshot().buffers.get(path)!;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  stop();
  vi.useRealTimers();
});

describe("FileState listing", () => {
  it("lists at once and every 2 s, and reports no changes on the first listing", async () => {
    await started({ "a.py": "1" });
    expect(state.snapshot().files?.map((f) => f.path)).toEqual(["a.py"]);
    expect(ops.files.list).toHaveBeenCalledTimes(1);
    await poll();
    expect(ops.files.list).toHaveBeenCalledTimes(2);
    expect(ops.activity).toEqual([]);
  });

  it("lists again when the window gains focus", async () => {
    await started({});
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(ops.files.list).toHaveBeenCalledTimes(2);
  });

  it("keeps the last listing and shows the error when a listing fails", async () => {
    await started({ "a.py": "1" });
    vi.mocked(ops.files.list).mockRejectedValueOnce({ code: "io", ref: "QUORIN-E1010", message: "disk gone" });
    await poll();
    expect(state.snapshot().listError).toBe("disk gone (QUORIN-E1010)");
    expect(state.snapshot().files).toHaveLength(1);
    await poll();
    expect(state.snapshot().listError).toBeNull();
  });

  it("records every outside change, open or not", async () => {
    await started({ "a.py": "1", "b.py": "2" });
    folder.outside("a.py", "changed");
    folder.remove("b.py");
    folder.outside("c.py", "new");
    await poll();
    expect(ops.activity).toEqual([
      { kind: "external_change", path: "a.py", change: "modified" },
      { kind: "external_change", path: "b.py", change: "deleted" },
      { kind: "external_change", path: "c.py", change: "added" },
    ]);
  });
});

describe("FileState outside changes of open files", () => {
  it("reloads a clean file silently", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    folder.outside("a.py", "2");
    await poll();
    expect(buffer("a.py")).toMatchObject({ content: "2", savedContent: "2", diskSha256: fakeHash("2"), conflict: null });
  });

  it("gives a dirty file the conflict, keeping the candidate's text", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "mine");
    folder.outside("a.py", "theirs");
    await poll();
    expect(buffer("a.py").content).toBe("mine");
    expect(buffer("a.py").conflict).toMatchObject({ kind: "modified", disk: { content: "theirs" }, detectedAt: 42 });
    expect(state.snapshot().conflictPaths).toEqual(["a.py"]);
    expect(await state.save("a.py")).toBe(false);
    expect(ops.files.write).not.toHaveBeenCalled();
  });

  it("only takes the new time when the content is the same", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "mine");
    folder.outside("a.py", "1");
    await poll();
    expect(buffer("a.py")).toMatchObject({ content: "mine", conflict: null, diskMtimeMs: folder.clock });
  });

  it("closes a clean file deleted outside", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    folder.remove("a.py");
    await poll();
    expect(state.snapshot().tabs).toEqual([]);
    expect(closed).toEqual(["a.py"]);
  });

  it("recreates a dirty file deleted outside when the candidate keeps theirs and saves", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "mine");
    folder.remove("a.py");
    await poll();
    expect(buffer("a.py").conflict).toMatchObject({ kind: "deleted", disk: null });
    state.resolve("a.py", "keep_mine");
    expect(buffer("a.py")).toMatchObject({ conflict: null, diskSha256: null, savedContent: "" });
    expect(await state.save("a.py")).toBe(true);
    expect(folder.files.get("a.py")?.content).toBe("mine");
    expect(vi.mocked(ops.files.write).mock.calls[0][3]).toBeNull();
    expect(ops.activity).toContainEqual({ kind: "conflict_resolved", path: "a.py", choice: "keep_mine" });
  });

  it("writes a kept empty file that was deleted outside", async () => {
    await started({ "a.py": "x" });
    await state.open("a.py");
    state.edit("a.py", "");
    folder.remove("a.py");
    await poll();
    state.resolve("a.py", "keep_mine");
    expect(state.snapshot().dirtyPaths).toEqual([]);
    expect(await state.save("a.py")).toBe(true);
    expect(folder.files.get("a.py")?.content).toBe("");
  });

  it("loads the disk version, or closes the file when it was deleted", async () => {
    await started({ "a.py": "1", "b.py": "1" });
    await state.open("a.py");
    await state.open("b.py");
    state.edit("a.py", "mine");
    state.edit("b.py", "mine");
    folder.outside("a.py", "theirs");
    folder.remove("b.py");
    await poll();
    state.resolve("a.py", "load_disk");
    state.resolve("b.py", "load_disk");
    expect(buffer("a.py")).toMatchObject({ content: "theirs", savedContent: "theirs", conflict: null });
    expect(state.snapshot().tabs).toEqual(["a.py"]);
  });

  it("counts a failed read as no disk version, whose load only clears the conflict", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "mine");
    folder.outside("a.py", "2");
    vi.mocked(ops.files.read).mockRejectedValueOnce(new Error("busy"));
    await poll();
    expect(buffer("a.py").conflict).toMatchObject({ kind: "modified", disk: null });
    state.resolve("a.py", "load_disk");
    expect(buffer("a.py")).toMatchObject({ content: "mine", conflict: null });
  });
});

describe("FileState saving", () => {
  it("writes with the base hash and does not report its own save as an outside change", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "2");
    expect(await state.save("a.py")).toBe(true);
    expect(vi.mocked(ops.files.write).mock.calls[0]).toEqual(["attempt-1", "a.py", "2", fakeHash("1")]);
    expect(state.snapshot().saveState).toEqual({ kind: "saved", at: 42 });
    expect(state.snapshot().dirtyPaths).toEqual([]);
    await poll();
    expect(ops.activity).toEqual([]);
    folder.outside("a.py", "3");
    await poll();
    expect(ops.activity).toEqual([{ kind: "external_change", path: "a.py", change: "modified" }]);
  });

  it("drops the own save when a listing taken during the write sees it", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "2");
    let release!: () => void;
    vi.mocked(ops.files.list).mockImplementationOnce(async () => {
      await new Promise<void>((r) => (release = r));
      const f = folder.files.get("a.py")!;
      return { files: [{ path: "a.py", bytes: f.content.length, mtimeMs: f.mtimeMs }], truncated: false };
    });
    const refresh = state.refresh();
    await state.save("a.py");
    release();
    await refresh;
    expect(ops.activity).toEqual([]);
  });

  // A listing that overlapped a save (the write on disk before the write's answer, or the
  // disk read before the write and answered after it) used to report the candidate's own
  // save as an outside change.
  it.each([
    ["reads the disk after the write and is answered before it", "after", "listing", false, []],
    ["reads the disk before the write and is answered after it", "before", "write", false, []],
    [
      "sees a change made outside after the write",
      "after",
      "listing",
      true,
      [{ kind: "external_change", path: "a.py", change: "modified" }],
    ],
  ] as const)("tells the own save from outside changes when a listing %s", async (_, reads, first, outside, activity) => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "2");
    const gate = () => {
      let open!: () => void;
      const opened = new Promise<void>((r) => (open = r));
      return { open, opened };
    };
    const [onDisk, writeAnswered, listingAnswered] = [gate(), gate(), gate()];
    const write = vi.mocked(ops.files.write).getMockImplementation()!;
    const list = vi.mocked(ops.files.list).getMockImplementation()!;
    vi.mocked(ops.files.write).mockImplementationOnce(async (...args) => {
      const answer = await write(...args);
      if (outside) folder.outside("a.py", "3");
      onDisk.open();
      await writeAnswered.opened;
      return answer;
    });
    vi.mocked(ops.files.list).mockImplementationOnce(async (...args) => {
      if (reads === "after") await onDisk.opened;
      const listing = await list(...args);
      await listingAnswered.opened;
      return listing;
    });
    const refresh = state.refresh();
    const saved = state.save("a.py");
    await onDisk.opened;
    const answers = first === "listing" ? [listingAnswered, writeAnswered] : [writeAnswered, listingAnswered];
    for (const answer of answers) {
      answer.open();
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(await saved).toBe(true);
    await refresh;
    // The next listing decides what the overlapping one could not.
    await poll();
    expect(ops.activity).toEqual(activity);
  });

  it("does nothing for a clean file and counts it a success", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    expect(await state.save("a.py")).toBe(true);
    expect(ops.files.write).not.toHaveBeenCalled();
  });

  it("turns a write conflict into the buffer's conflict without overwriting", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "mine");
    folder.outside("a.py", "theirs");
    expect(await state.save("a.py")).toBe(false);
    expect(folder.files.get("a.py")?.content).toBe("theirs");
    expect(buffer("a.py").conflict).toMatchObject({ kind: "modified", disk: { content: "theirs" } });
    expect(state.snapshot().saveState).toEqual({ kind: "failed", path: "a.py", message: CONFLICT_ON_SAVE });
  });

  it("keeps edits typed during the write dirty", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "2");
    const saving = state.save("a.py");
    state.edit("a.py", "3");
    await saving;
    expect(buffer("a.py")).toMatchObject({ content: "3", savedContent: "2" });
    expect(state.snapshot().dirtyPaths).toEqual(["a.py"]);
  });

  it("shows a failed write with its error text", async () => {
    await started({ "a.py": "1" });
    await state.open("a.py");
    state.edit("a.py", "2");
    vi.mocked(ops.files.write).mockRejectedValueOnce({ message: "a.py would be larger than 1 MB", ref: "QUORIN-E1010" });
    expect(await state.save("a.py")).toBe(false);
    expect(state.snapshot().saveState).toEqual({
      kind: "failed",
      path: "a.py",
      message: "a.py would be larger than 1 MB (QUORIN-E1010)",
    });
  });

  it("saves every dirty file in order and tells whether all succeeded", async () => {
    await started({ "a.py": "1", "b.py": "1", "c.py": "1" });
    for (const p of ["a.py", "b.py", "c.py"]) await state.open(p);
    state.edit("c.py", "x");
    state.edit("a.py", "x");
    expect(await state.saveAll()).toBe(true);
    expect(vi.mocked(ops.files.write).mock.calls.map((c) => c[1])).toEqual(["a.py", "c.py"]);
    state.edit("b.py", "y");
    folder.outside("b.py", "z");
    expect(await state.saveAll()).toBe(false);
  });
});

describe("FileState tabs", () => {
  it("opens once, activates, and closes to the tab before", async () => {
    await started({ "a.py": "1", "b.py": "2", "c.py": "3" });
    for (const p of ["a.py", "b.py", "c.py"]) await state.open(p);
    await state.open("a.py");
    expect(ops.files.read).toHaveBeenCalledTimes(3);
    expect(state.snapshot().active).toBe("a.py");
    state.activate("b.py");
    state.close("b.py");
    expect(state.snapshot()).toMatchObject({ tabs: ["a.py", "c.py"], active: "a.py" });
    state.close("a.py");
    expect(state.snapshot()).toMatchObject({ tabs: ["c.py"], active: "c.py" });
    expect(closed).toEqual(["b.py", "a.py"]);
  });

  it("shows why a file could not be opened", async () => {
    await started({});
    vi.mocked(ops.files.read).mockRejectedValueOnce({
      message: "big.bin is not a text file, so it opens only in your own editor",
      ref: "QUORIN-E1004",
    });
    await state.open("big.bin");
    expect(state.snapshot().openError).toBe(
      "big.bin could not be opened: big.bin is not a text file, so it opens only in your own editor (QUORIN-E1004)",
    );
    expect(state.snapshot().tabs).toEqual([]);
  });

  it("drops answers that arrive after it stopped", async () => {
    await started({ "a.py": "1" });
    const opening = state.open("a.py");
    stop();
    await opening;
    expect(state.snapshot().tabs).toEqual([]);
  });
});
