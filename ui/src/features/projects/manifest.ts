// The collection manifest: the files a run would send with size and SHA-256, what it
// left out and why, the folder's git state, its project roots and one digest over the
// file list; and what the project screens derive from manifests.
import { isRecord, num, text } from "../../shared/decode";
import { byCodeUnits } from "../../shared/projects";

export type ManifestFile = { path: string; size: number; sha256: string };
export type SkippedEntry = { path: string; reason: string; detail?: string };
export type ProjectRoot = { path: string; kind: string; markers: string[] };

export const ADAPTER = {
  kind: "node-fs",
  capabilities: { detectsSymlinks: true, verifiesContainment: true, readsGitMetadata: true, prunesBeforeListing: true },
} as const;

export const MANIFEST_SKIPPED_MAX = 200;

export type Manifest = {
  version: "quorin-collect-v1";
  adapter: typeof ADAPTER;
  createdAt: string;
  root: { name: string };
  files: ManifestFile[];
  skipped: SkippedEntry[];
  skippedTotal: number;
  digest: { algorithm: "sha256"; value: string };
  git: unknown;
  projectRoots: ProjectRoot[];
};

export const WEB_CRYPTO_MISSING = "Web Crypto is unavailable in this environment.";

function subtle(): SubtleCrypto {
  const s = globalThis.crypto?.subtle;
  if (!s || typeof s.digest !== "function") throw new Error(WEB_CRYPTO_MISSING);
  return s;
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  // A fresh buffer: the view may cover part of a larger one, or a shared one.
  const copy = new Uint8Array(bytes.byteLength);
  copy.set(bytes);
  const digest = new Uint8Array(await subtle().digest("SHA-256", copy));
  let hex = "";
  for (const b of digest) hex += b.toString(16).padStart(2, "0");
  return hex;
}

export const byPath = <T extends { path: string }>(a: T, b: T) => byCodeUnits(a.path, b.path);

export function collectionDigest(files: ManifestFile[]): Promise<string> {
  const lines = [...files].sort(byPath).map((f) => `${f.path}\u0000${f.size}\u0000${f.sha256}\n`);
  return sha256Hex(new TextEncoder().encode(lines.join("")));
}

// UTC with milliseconds and "Z", as every manifest and check record writes its times.
export const isoMillis = (ms: number) => new Date(ms).toISOString();

export function buildManifest(parts: {
  createdAt: string;
  rootName: string;
  files: ManifestFile[];
  skipped: SkippedEntry[];
  digest: string;
  git: unknown;
  projectRoots: ProjectRoot[];
}): Manifest {
  return {
    version: "quorin-collect-v1",
    adapter: ADAPTER,
    createdAt: parts.createdAt,
    root: { name: parts.rootName || "project" },
    files: parts.files.map((f) => ({ path: f.path, size: f.size, sha256: f.sha256 })),
    skipped: parts.skipped
      .slice(0, MANIFEST_SKIPPED_MAX)
      .map((s) => (s.detail === undefined ? { path: s.path, reason: s.reason } : { path: s.path, reason: s.reason, detail: s.detail })),
    skippedTotal: parts.skipped.length,
    digest: { algorithm: "sha256", value: parts.digest },
    git: parts.git,
    projectRoots: parts.projectRoots,
  };
}

export const SKIP_REASON_LABELS: Record<string, string> = {
  dependency_or_build: "dependency, build or editor folder",
  ai_transcripts: "AI tool transcript or chat history (separate opt-in; never uploaded with project files)",
  possible_secret: "credential or environment file",
  secret_content: "contains what looks like a credential",
  not_source: "binary, generated, lockfile or unsupported type",
  over_limit: "over the file or size limit",
  symlink: "symbolic link or junction (never followed)",
  outside_root: "resolves outside the project folder",
  unsafe_path: "name cannot be stored safely",
  case_collision: "differs from another file only by letter case",
  unreadable: "could not be read",
  ignored: "left out by .gitignore or .quorinignore",
};

export function skipReasonLabel(reason: string): string {
  return Object.hasOwn(SKIP_REASON_LABELS, reason) ? SKIP_REASON_LABELS[reason] : reason;
}

export type SkippedGroup = { reason: string; label: string; entries: SkippedEntry[] };

// One group per reason, largest first; equal groups keep the order their reasons appeared in.
export function skippedGroups(skipped: SkippedEntry[]): SkippedGroup[] {
  const groups = new Map<string, SkippedGroup>();
  for (const entry of skipped) {
    let group = groups.get(entry.reason);
    if (!group) {
      group = { reason: entry.reason, label: skipReasonLabel(entry.reason), entries: [] };
      groups.set(entry.reason, group);
    }
    group.entries.push(entry);
  }
  return [...groups.values()].sort((a, b) => b.entries.length - a.entries.length);
}

export type ChangeKind = "added" | "changed" | "removed";
export type ChangeEntry = { path: string; kind: ChangeKind; before?: number; after?: number };
export type ChangeSummary = { added: number; changed: number; removed: number; files: ChangeEntry[] };

export function changeSummary(earlier: ManifestFile[], later: ManifestFile[]): ChangeSummary {
  const before = new Map(earlier.map((f) => [f.path, f]));
  const after = new Map(later.map((f) => [f.path, f]));
  const files: ChangeEntry[] = [];
  for (const f of later) {
    const old = before.get(f.path);
    if (!old) files.push({ path: f.path, kind: "added", after: f.size });
    else if (old.sha256 !== f.sha256 || old.size !== f.size)
      files.push({ path: f.path, kind: "changed", before: old.size, after: f.size });
  }
  for (const f of earlier) if (!after.has(f.path)) files.push({ path: f.path, kind: "removed", before: f.size });
  files.sort(byPath);
  const count = (kind: ChangeKind) => files.filter((e) => e.kind === kind).length;
  return { added: count("added"), changed: count("changed"), removed: count("removed"), files };
}

export const hasChanges = (s: { added: number; changed: number; removed: number }) =>
  s.added + s.changed + s.removed > 0;

export function changeText(s: { added: number; changed: number; removed: number }): string {
  const parts = [
    s.added ? `${s.added} added` : "",
    s.changed ? `${s.changed} changed` : "",
    s.removed ? `${s.removed} removed` : "",
  ].filter(Boolean);
  return parts.length ? parts.join(", ") : "No file changes";
}

export type GitState = { revision: string | null; label: string; dirty: true | "unknown" | null };

// The git member's label, or none for a status this interface does not know.
export function gitStateLabel(git: unknown): GitState | null {
  if (git === undefined || git === null) return { revision: null, label: "Git state not recorded", dirty: null };
  if (!isRecord(git)) return null;
  switch (git.status) {
    case "none":
      return { revision: null, label: "Not a git repository", dirty: null };
    case "not_collected":
      return { revision: null, label: `Git state not collected: ${text(git.reason) ?? ""}`, dirty: null };
    case "unsupported":
      return { revision: null, label: `Git layout not supported (${text(git.layout) ?? ""})`, dirty: null };
    case "ok": {
      const head = isRecord(git.head) ? git.head : {};
      const name = head.kind === "branch" ? (text(head.branch) ?? "") : "detached HEAD";
      const revision = text(head.revision) || null;
      const dirty = git.dirty === true ? true : "unknown";
      return revision
        ? { revision, label: `${name} at ${revision.slice(0, 7)}`, dirty }
        : { revision: null, label: `${name}, no commits yet`, dirty };
    }
    default:
      return null;
  }
}

const plural = (n: number, one: string) => `${n} ${one.replace("{s}", n === 1 ? "" : "s")}`;

export function uncommittedText(git: unknown): string | null {
  if (!isRecord(git) || git.status !== "ok") return null;
  if (git.dirty !== true) return "Uncommitted changes could not be ruled out";
  const modified = num(git.trackedModified) ?? 0;
  const untracked = num(git.untrackedIncluded) ?? 0;
  const parts = [
    modified ? plural(modified, "tracked file{s} modified") : "",
    untracked ? plural(untracked, "untracked file{s} included") : "",
  ].filter(Boolean);
  return parts.length ? `Uncommitted changes: ${parts.join(", ")}` : "Uncommitted changes";
}

export type Category = "source" | "tests" | "docs" | "config" | "other";

export const CATEGORY_LABELS: Record<Category, string> = {
  source: "Source code",
  tests: "Tests",
  docs: "Documentation",
  config: "Configuration",
  other: "Other files",
};

const TEST_FOLDERS = new Set(["tests", "test", "__tests__", "spec", "specs"]);
const CONFIG_NAMES = new Set([
  "Dockerfile",
  "Makefile",
  "Procfile",
  ".gitignore",
  ".gitattributes",
  ".dockerignore",
  ".nvmrc",
  "Gemfile",
  "Pipfile",
]);
const DOC_ENDINGS = [".md", ".mdx", ".rst", ".txt", ".adoc"];
const CONFIG_ENDINGS = [".json", ".yaml", ".yml", ".toml", ".ini", ".cfg", ".conf", ".xml", ".gradle", ".properties", ".editorconfig"];
const SOURCE_ENDINGS =
  ".c .cc .cpp .cs .go .h .hpp .java .js .jsx .kt .m .mjs .cjs .php .py .rb .rs .scala .sh .sql .swift .ts .tsx .vue .svelte .dart .ex .exs .clj .hs .lua .r .jl .zig .css .scss .html".split(
    " ",
  );

export function fileCategory(path: string): Category {
  const lower = path.toLowerCase();
  const segments = lower.split("/");
  const folders = segments.slice(0, -1);
  const name = path.split("/").pop() ?? "";
  const lowerName = segments[segments.length - 1];
  const endsIn = (endings: string[]) => endings.some((e) => lowerName.endsWith(e));
  if (
    folders.some((s) => TEST_FOLDERS.has(s)) ||
    /[._-](test|spec)\.[a-z0-9]+$/.test(lower) ||
    (name.startsWith("test_") && name.endsWith(".py"))
  )
    return "tests";
  if (endsIn(DOC_ENDINGS) || folders.some((s) => s === "doc" || s === "docs")) return "docs";
  if (CONFIG_NAMES.has(name) || endsIn(CONFIG_ENDINGS)) return "config";
  if (endsIn(SOURCE_ENDINGS)) return "source";
  return "other";
}

export type CategoryTotal = { category: Category; label: string; count: number; bytes: number };

export function categoryTotals(files: ManifestFile[]): CategoryTotal[] {
  const order: Category[] = ["source", "tests", "docs", "config", "other"];
  const totals = new Map(order.map((c) => [c, { category: c, label: CATEGORY_LABELS[c], count: 0, bytes: 0 }]));
  for (const f of files) {
    const t = totals.get(fileCategory(f.path))!;
    t.count++;
    t.bytes += f.size;
  }
  return order.map((c) => totals.get(c)!).filter((t) => t.count > 0);
}

export const totalSize = (files: ManifestFile[]) => files.reduce((sum, f) => sum + f.size, 0);

// A file list kept on this computer (the baseline's) or sent by the platform, read defensively.
export function decodeFiles(value: unknown): ManifestFile[] {
  if (!Array.isArray(value)) return [];
  const files: ManifestFile[] = [];
  for (const f of value) {
    if (!isRecord(f)) continue;
    const path = text(f.path);
    const size = num(f.size);
    const sha256 = text(f.sha256);
    if (path !== null && size !== null && sha256 !== null) files.push({ path, size, sha256 });
  }
  return files;
}

export function decodeSkipped(value: unknown): SkippedEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: SkippedEntry[] = [];
  for (const s of value) {
    if (!isRecord(s)) continue;
    const path = text(s.path);
    const reason = text(s.reason);
    if (path === null || reason === null) continue;
    const detail = text(s.detail);
    entries.push(detail === null ? { path, reason } : { path, reason, detail });
  }
  return entries;
}
