// A workspace operations table over an in-memory project folder, for tests. Hashes are
// stand-ins ("sha:" + content); every call is recorded.
import { vi } from "vitest";
import type { Activity, WorkspaceOperations } from "./operations";

export type FakeFolder = {
  files: Map<string, { content: string; mtimeMs: number }>;
  clock: number;
  // Writes a file as another editor would, with a new modification time.
  outside(path: string, content: string): void;
  remove(path: string): void;
};

export const fakeHash = (content: string) => `sha:${content}`;

export function fakeFolder(initial: Record<string, string> = {}): FakeFolder {
  const folder: FakeFolder = {
    files: new Map(Object.entries(initial).map(([path, content]) => [path, { content, mtimeMs: 1_000 }])),
    clock: 1_000,
    outside(path, content) {
      folder.clock += 1_000;
      folder.files.set(path, { content, mtimeMs: folder.clock });
    },
    remove(path) {
      folder.files.delete(path);
    },
  };
  return folder;
}

const reject = (name: string) => () => Promise.reject({ code: "io", ref: "QUORIN-E1010", message: `${name} is not faked` });

export type FakeOperations = WorkspaceOperations & { activity: Activity[] };

export function fakeOperations(folder: FakeFolder = fakeFolder(), overrides: Partial<WorkspaceOperations> = {}): FakeOperations {
  const activity: Activity[] = [];
  const fileOf = (path: string) => {
    const f = folder.files.get(path);
    return f && { path, content: f.content, sha256: fakeHash(f.content), bytes: f.content.length, mtimeMs: f.mtimeMs };
  };
  const ops: FakeOperations = {
    activity,
    files: {
      list: vi.fn(async () => ({
        files: [...folder.files.keys()].sort().map((path) => {
          const f = fileOf(path)!;
          return { path, bytes: f.bytes, mtimeMs: f.mtimeMs };
        }),
        truncated: false,
      })),
      read: vi.fn(async (_id: string, path: string) => {
        const f = fileOf(path);
        if (!f) throw { code: "not_found", ref: "QUORIN-E1005", message: `file not found: ${path}` };
        return f;
      }),
      write: vi.fn(async (_id: string, path: string, content: string, baseSha256: string | null) => {
        const current = fileOf(path);
        if (baseSha256 !== null && (!current || current.sha256 !== baseSha256)) {
          return { status: "conflict", file: current ?? null };
        }
        folder.clock += 1_000;
        folder.files.set(path, { content, mtimeMs: folder.clock });
        return { status: "saved", file: fileOf(path) };
      }),
      record: vi.fn(async (_id: string, event: Activity) => {
        activity.push(event);
        return null;
      }),
      manifest: vi.fn(reject("manifest")),
      seal: vi.fn(reject("seal")),
    },
    runTests: vi.fn(reject("runTests")),
    terminal: vi.fn(reject("terminal")),
    collaboration: vi.fn(reject("collaboration")),
    sendTeam: vi.fn(reject("sendTeam")),
    outbox: vi.fn(reject("outbox")),
    saveHandoff: vi.fn(reject("saveHandoff")),
    frozen: vi.fn(async () => null),
    resend: vi.fn(reject("resend")),
    editors: vi.fn(async () => ({ vscode: false, cursor: false })),
    openInEditor: vi.fn(reject("openInEditor")),
    openFolder: vi.fn(async () => null),
    filesStatus: vi.fn(reject("filesStatus")),
    syncFiles: vi.fn(reject("syncFiles")),
    resolveFiles: vi.fn(reject("resolveFiles")),
    ...overrides,
  };
  return ops;
}
