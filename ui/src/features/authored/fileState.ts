// The files of the project folder the workspace has open: the listing polled for
// outside changes, one buffer per open file, saves guarded by the hash of the version
// the buffer is based on, and the candidate's choice when both sides changed.
import { errorText } from "../../bridge";
import {
  changeDecision,
  decodeDiskFile,
  decodeListing,
  decodeWrite,
  isDirty,
  keepingEntries,
  listingChanges,
  nextActive,
  withoutOwnSaves,
  type Buffer,
  type Change,
  type DiskFile,
  type ListingEntry,
  type SaveState,
} from "./files";
import { recordActivity, type WorkspaceOperations } from "./operations";

export type FileSnapshot = {
  files: ListingEntry[] | null;
  truncated: boolean;
  listError: string | null;
  buffers: ReadonlyMap<string, Buffer>;
  tabs: string[];
  active: string | null;
  openError: string | null;
  saveState: SaveState;
  dirtyPaths: string[];
  conflictPaths: string[];
};

export type Resolution = "keep_mine" | "load_disk";

export const CONFLICT_ON_SAVE = "the file changed on disk since you opened it. Choose which version to keep.";
const POLL_MS = 2_000;

type Base = Omit<FileSnapshot, "dirtyPaths" | "conflictPaths">;

export class FileState {
  private state: FileSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly ownSaves = new Map<string, number>();
  // By path: a count that moves as each save starts and as it ends, and the saves under
  // way. A listing taken while either moved may hold the file from before the write or
  // from after it, whatever its answer's place beside the write's.
  private readonly saveMoves = new Map<string, number>();
  private readonly savesUnderWay = new Map<string, number>();
  private refreshing = false;
  private disposed = false;

  constructor(
    private readonly ops: WorkspaceOperations,
    private readonly attemptId: string,
    private readonly onClose: (path: string) => void,
    private readonly now: () => number = Date.now,
  ) {
    this.state = derive({
      files: null,
      truncated: false,
      listError: null,
      buffers: new Map(),
      tabs: [],
      active: null,
      openError: null,
      saveState: { kind: "idle" },
    });
  }

  snapshot = (): FileSnapshot => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Polls every 2 s and on window focus, starting now; the returned function stops it
  // and drops every later answer.
  start(): () => void {
    this.disposed = false;
    void this.refresh();
    const timer = window.setInterval(() => void this.refresh(), POLL_MS);
    const onFocus = () => void this.refresh();
    window.addEventListener("focus", onFocus);
    return () => {
      this.disposed = true;
      window.clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }

  private update(change: (s: Base) => Partial<Base>): void {
    if (this.disposed) return;
    this.state = derive({ ...this.state, ...change(this.state) });
    for (const listener of this.listeners) listener();
  }

  private setBuffer(path: string, change: (b: Buffer) => Partial<Buffer>): void {
    this.update((s) => {
      const buffer = s.buffers.get(path);
      if (!buffer) return {};
      const buffers = new Map(s.buffers);
      buffers.set(path, { ...buffer, ...change(buffer) });
      return { buffers };
    });
  }

  async refresh(): Promise<void> {
    if (this.refreshing) return;
    this.refreshing = true;
    const moves = new Map(this.saveMoves);
    try {
      let answer: unknown;
      try {
        answer = await this.ops.files.list(this.attemptId);
      } catch (e) {
        this.update(() => ({ listError: errorText(e) }));
        return;
      }
      const listing = decodeListing(answer);
      const previous = this.state.files;
      // Of a file saved meanwhile the listing tells nothing: the save's own record stands,
      // and the next listing compares against it.
      const overlapped = (path: string) => (this.savesUnderWay.get(path) ?? 0) > 0 || this.saveMoves.get(path) !== moves.get(path);
      const files = previous ? keepingEntries(previous, listing.files, overlapped) : listing.files;
      this.update(() => ({ files, truncated: listing.truncated, listError: null }));
      if (!previous) return;
      const changes = withoutOwnSaves(listingChanges(previous, files), files, this.ownSaves);
      for (const change of changes) await this.handleChange(change);
    } finally {
      this.refreshing = false;
    }
  }

  private async handleChange({ path, change }: Change): Promise<void> {
    recordActivity(this.ops, this.attemptId, { kind: "external_change", path, change });
    if (!this.state.buffers.has(path)) return;
    let disk: DiskFile | null = null;
    if (change !== "deleted") {
      try {
        disk = decodeDiskFile(await this.ops.files.read(this.attemptId, path));
      } catch {
        disk = null;
      }
    }
    const buffer = this.state.buffers.get(path);
    if (!buffer) return;
    const decision = changeDecision(change, buffer, disk);
    if (decision === "close") {
      this.close(path);
    } else if (decision === "conflict") {
      const kind = change === "deleted" ? "deleted" : "modified";
      this.setBuffer(path, () => ({ conflict: { kind, disk, detectedAt: this.now() } }));
    } else if (decision === "reload" && disk) {
      const file = disk;
      this.setBuffer(path, () => ({
        content: file.content,
        savedContent: file.content,
        diskSha256: file.sha256,
        diskMtimeMs: file.mtimeMs,
      }));
    } else if (disk) {
      const mtime = disk.mtimeMs;
      this.setBuffer(path, () => ({ diskMtimeMs: mtime }));
    }
  }

  async open(path: string): Promise<void> {
    this.update(() => ({ openError: null }));
    if (this.state.buffers.has(path)) {
      this.update(() => ({ active: path }));
      return;
    }
    try {
      const file = decodeDiskFile(await this.ops.files.read(this.attemptId, path));
      if (!file) throw new Error("The file could not be read.");
      this.update((s) => {
        const buffers = new Map(s.buffers);
        if (!buffers.has(path)) {
          buffers.set(path, {
            path,
            content: file.content,
            savedContent: file.content,
            diskSha256: file.sha256,
            diskMtimeMs: file.mtimeMs,
            conflict: null,
          });
        }
        return { buffers, tabs: s.tabs.includes(path) ? s.tabs : [...s.tabs, path], active: path };
      });
    } catch (e) {
      this.update(() => ({ openError: `${path} could not be opened: ${errorText(e)}` }));
    }
  }

  activate(path: string): void {
    if (this.state.buffers.has(path)) this.update(() => ({ active: path }));
  }

  edit(path: string, content: string): void {
    const buffer = this.state.buffers.get(path);
    if (buffer && buffer.content !== content) this.setBuffer(path, () => ({ content }));
  }

  async save(path: string): Promise<boolean> {
    const buffer = this.state.buffers.get(path);
    if (!buffer || buffer.conflict) return false;
    if (!isDirty(buffer) && buffer.diskSha256 !== null) return true;
    const step = (underWay: number) => {
      this.saveMoves.set(path, (this.saveMoves.get(path) ?? 0) + 1);
      this.savesUnderWay.set(path, (this.savesUnderWay.get(path) ?? 0) + underWay);
    };
    step(1);
    try {
      return await this.write(path, buffer);
    } finally {
      step(-1);
    }
  }

  private async write(path: string, buffer: Buffer): Promise<boolean> {
    const content = buffer.content;
    this.update(() => ({ saveState: { kind: "saving", path } }));
    let answer;
    try {
      answer = decodeWrite(await this.ops.files.write(this.attemptId, path, content, buffer.diskSha256));
    } catch (e) {
      this.update(() => ({ saveState: { kind: "failed", path, message: errorText(e) } }));
      return false;
    }
    if (answer.status === "conflict") {
      const disk = answer.file;
      this.setBuffer(path, () => ({
        conflict: { kind: disk ? "modified" : "deleted", disk, detectedAt: this.now() },
      }));
      this.update(() => ({ saveState: { kind: "failed", path, message: CONFLICT_ON_SAVE } }));
      return false;
    }
    const written = answer.file;
    this.ownSaves.set(path, written.mtimeMs);
    this.setBuffer(path, () => ({ savedContent: content, diskSha256: written.sha256, diskMtimeMs: written.mtimeMs }));
    this.update((s) => {
      const entry = { path, bytes: written.bytes, mtimeMs: written.mtimeMs };
      const files = s.files ?? [];
      const at = files.findIndex((f) => f.path === path);
      const next = at < 0 ? [...files, entry] : files.map((f, i) => (i === at ? entry : f));
      return { files: s.files ? next : s.files, saveState: { kind: "saved", at: this.now() } };
    });
    return true;
  }

  async saveAll(): Promise<boolean> {
    let all = true;
    for (const path of this.state.dirtyPaths) {
      if (!(await this.save(path))) all = false;
    }
    return all;
  }

  close(path: string): void {
    this.update((s) => {
      const buffers = new Map(s.buffers);
      buffers.delete(path);
      return { buffers, tabs: s.tabs.filter((t) => t !== path), active: nextActive(s.tabs, path, s.active) };
    });
    this.onClose(path);
  }

  resolve(path: string, choice: Resolution): void {
    const buffer = this.state.buffers.get(path);
    const conflict = buffer?.conflict;
    if (!buffer || !conflict) return;
    const disk = conflict.disk;
    if (choice === "keep_mine") {
      this.setBuffer(path, (b) => ({
        diskSha256: disk?.sha256 ?? null,
        diskMtimeMs: disk?.mtimeMs ?? null,
        savedContent: conflict.kind === "deleted" ? "" : b.savedContent,
        conflict: null,
      }));
    } else if (disk) {
      this.setBuffer(path, () => ({
        content: disk.content,
        savedContent: disk.content,
        diskSha256: disk.sha256,
        diskMtimeMs: disk.mtimeMs,
        conflict: null,
      }));
    } else {
      this.setBuffer(path, () => ({ conflict: null }));
    }
    recordActivity(this.ops, this.attemptId, { kind: "conflict_resolved", path, choice });
    if (choice === "load_disk" && conflict.kind === "deleted") this.close(path);
  }
}

function derive(base: Base): FileSnapshot {
  const buffers = [...base.buffers.values()];
  return {
    ...base,
    dirtyPaths: buffers.filter(isDirty).map((b) => b.path),
    conflictPaths: buffers.filter((b) => b.conflict !== null).map((b) => b.path),
  };
}
