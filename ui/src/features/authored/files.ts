// The project folder as the Code view reads it: the listing, what changed between two
// listings, what an outside change does to an open file, the tree, the editor language
// of a file and the header's save chip.
import { isRecord, list, num, text } from "../../shared/decode";
import { shortTime } from "../../shared/format";
import { byCodeUnits } from "../../shared/projects";

export type ListingEntry = { path: string; bytes: number; mtimeMs: number };
export type Listing = { files: ListingEntry[]; truncated: boolean };
export type DiskFile = { path: string; content: string; sha256: string; bytes: number; mtimeMs: number };
export type ChangeKind = "added" | "modified" | "deleted";
export type Change = { path: string; change: ChangeKind };

export type Conflict = { kind: "modified" | "deleted"; disk: DiskFile | null; detectedAt: number };

export type Buffer = {
  path: string;
  content: string;
  savedContent: string;
  diskSha256: string | null;
  diskMtimeMs: number | null;
  conflict: Conflict | null;
};

export const isDirty = (buffer: Buffer) => buffer.content !== buffer.savedContent;

export function decodeListing(value: unknown): Listing {
  const v = isRecord(value) ? value : {};
  return {
    files: list(v.files)
      .filter(isRecord)
      .map((f) => ({ path: text(f.path) ?? "", bytes: num(f.bytes) ?? 0, mtimeMs: num(f.mtimeMs) ?? 0 }))
      .filter((f) => f.path !== ""),
    truncated: v.truncated === true,
  };
}

export function decodeDiskFile(value: unknown): DiskFile | null {
  if (!isRecord(value) || typeof value.path !== "string" || typeof value.content !== "string") return null;
  return {
    path: value.path,
    content: value.content,
    sha256: text(value.sha256) ?? "",
    bytes: num(value.bytes) ?? 0,
    mtimeMs: num(value.mtimeMs) ?? 0,
  };
}

export type WriteAnswer = { status: "saved"; file: DiskFile } | { status: "conflict"; file: DiskFile | null };

export function decodeWrite(value: unknown): WriteAnswer {
  const v = isRecord(value) ? value : {};
  const file = decodeDiskFile(v.file);
  if (v.status === "saved" && file) return { status: "saved", file };
  if (v.status === "conflict") return { status: "conflict", file };
  throw new Error("The project folder gave an answer this app does not read.");
}

export function listingChanges(before: ListingEntry[], after: ListingEntry[]): Change[] {
  const old = new Map(before.map((f) => [f.path, f]));
  const changes: Change[] = [];
  for (const f of after) {
    const previous = old.get(f.path);
    if (!previous) changes.push({ path: f.path, change: "added" });
    else if (previous.mtimeMs !== f.mtimeMs || previous.bytes !== f.bytes) changes.push({ path: f.path, change: "modified" });
    old.delete(f.path);
  }
  for (const path of old.keys()) changes.push({ path, change: "deleted" });
  return changes.sort((a, b) => byCodeUnits(a.path, b.path));
}

// The listing, but for the `kept` paths the entries of `previous` (or none where it has none).
export function keepingEntries(previous: ListingEntry[], listed: ListingEntry[], kept: (path: string) => boolean): ListingEntry[] {
  const before = new Map(previous.map((f) => [f.path, f]));
  const listedPaths = new Set(listed.map((f) => f.path));
  return [
    ...listed.flatMap((f) => (kept(f.path) ? (before.has(f.path) ? [before.get(f.path)!] : []) : [f])),
    ...previous.filter((f) => kept(f.path) && !listedPaths.has(f.path)),
  ];
}

// Drops the changes the app's own saves made. An own save counts once: any other
// change of that path clears its mark. `ownSaves` is updated in place.
export function withoutOwnSaves(changes: Change[], after: ListingEntry[], ownSaves: Map<string, number>): Change[] {
  const now = new Map(after.map((f) => [f.path, f]));
  return changes.filter((c) => {
    const own = ownSaves.get(c.path);
    if (own !== undefined && now.get(c.path)?.mtimeMs === own) return false;
    ownSaves.delete(c.path);
    return true;
  });
}

export type Decision = "ignore" | "reload" | "conflict" | "close";

export function changeDecision(change: ChangeKind, buffer: Buffer, disk: DiskFile | null): Decision {
  if (change === "deleted") return isDirty(buffer) ? "conflict" : "close";
  if (disk && disk.sha256 === buffer.diskSha256) return "ignore";
  return isDirty(buffer) ? "conflict" : "reload";
}

export type TreeNode =
  | { kind: "folder"; name: string; path: string; children: TreeNode[] }
  | { kind: "file"; name: string; path: string; bytes: number };

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

export function buildTree(files: ListingEntry[]): TreeNode[] {
  const root: TreeNode[] = [];
  const folders = new Map<string, TreeNode[]>();
  for (const file of files) {
    const segments = file.path.split("/");
    let level = root;
    for (let i = 0; i < segments.length - 1; i += 1) {
      const path = segments.slice(0, i + 1).join("/");
      let children = folders.get(path);
      if (!children) {
        children = [];
        folders.set(path, children);
        level.push({ kind: "folder", name: segments[i], path, children });
      }
      level = children;
    }
    level.push({ kind: "file", name: segments[segments.length - 1], path: file.path, bytes: file.bytes });
  }
  const sort = (nodes: TreeNode[]) => {
    nodes.sort((a, b) => (a.kind === b.kind ? collator.compare(a.name, b.name) : a.kind === "folder" ? -1 : 1));
    for (const node of nodes) if (node.kind === "folder") sort(node.children);
  };
  sort(root);
  return root;
}

const LANGUAGES: Record<string, string> = {
  py: "python",
  js: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  jsx: "javascript",
  ts: "typescript",
  tsx: "typescript",
  json: "json",
  md: "markdown",
  html: "html",
  css: "css",
  yml: "yaml",
  yaml: "yaml",
  toml: "ini",
  ini: "ini",
  sh: "shell",
  sql: "sql",
  go: "go",
  rs: "rust",
  java: "java",
  rb: "ruby",
};

export function languageOf(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot < 0) return "plaintext";
  const extension = name.slice(dot + 1).toLowerCase();
  return Object.hasOwn(LANGUAGES, extension) ? LANGUAGES[extension] : "plaintext";
}

export const modelPath = (attemptId: string, path: string) => `quorin-sim/${attemptId}/${path}`;

export type SaveState =
  | { kind: "idle" }
  | { kind: "saving"; path: string }
  | { kind: "failed"; path: string; message: string }
  | { kind: "saved"; at: number };

export type ChipTone = "pending" | "error" | "attention" | "success" | "neutral";
export type Chip = { label: string; tone: ChipTone; detail: string };

export function saveChip(state: SaveState, dirtyCount: number): Chip {
  if (state.kind === "saving") return { label: "Saving…", tone: "pending", detail: `Writing ${state.path} to the project folder.` };
  if (state.kind === "failed") {
    return { label: "Save failed", tone: "error", detail: `${state.path} was not saved: ${state.message}` };
  }
  if (dirtyCount > 0) {
    const has = dirtyCount === 1 ? "file has" : "files have";
    return { label: "Unsaved", tone: "attention", detail: `${dirtyCount} ${has} unsaved changes. Press Ctrl+S to save.` };
  }
  if (state.kind === "saved") {
    return { label: "Saved", tone: "success", detail: `Saved to the project folder at ${shortTime(state.at)}.` };
  }
  return { label: "No edits yet", tone: "neutral", detail: "Edits are saved to the project folder when you press Ctrl+S." };
}

// The tab that becomes active when `path` closes: the one before it, else the new first.
export function nextActive(tabs: string[], path: string, active: string | null): string | null {
  if (active !== path) return active;
  const i = tabs.indexOf(path);
  const rest = tabs.filter((t) => t !== path);
  if (rest.length === 0) return null;
  return i > 0 ? rest[i - 1] : rest[0];
}
