// The project collector: which files of a connected folder would be sent, read through
// the native listing, read and git commands, and why every other file stays.
import type { ReadAnswer } from "../../bridge";
import { isRecord, list, num, text } from "../../shared/decode";
import { cutUnits, describeRule, IgnoreRules, type IgnoreFile } from "./ignoreRules";
import {
  buildManifest,
  byPath,
  collectionDigest,
  isoMillis,
  sha256Hex,
  type Manifest,
  type ManifestFile,
  type ProjectRoot,
  type SkippedEntry,
} from "./manifest";
import { heaviestFolders, packedEstimate, type HeavyFolder } from "./packedSize";
import {
  isCoverageReport,
  isCredentialName,
  isDependencyFolderName,
  isTranscriptFile,
  isTranscriptFolder,
  lateSkipReason,
  scanSecrets,
} from "./skipRules";

// What the collector needs of the native side; `collectClient` of the bridge is one.
// Without `readMany` every file is asked for on its own.
export type CollectClient = {
  list: (linkId: string) => Promise<{ rootName: unknown; files: unknown; skipped: unknown; attributePaths: unknown }>;
  read: (linkId: string, path: string) => Promise<Uint8Array>;
  readMany?: (linkId: string, paths: string[]) => Promise<ReadAnswer[]>;
  git: (linkId: string, selected: Iterable<string>, attributePaths: Iterable<string>) => Promise<unknown>;
};

// How far a collection is: the files to read once they are known, and a low estimate
// of their packed size.
export type CollectProgress = {
  total: number;
  read: number;
  totalBytes: number;
  bytes: number;
  packed: number;
  heaviest: HeavyFolder[];
};

export type CollectOptions = {
  signal?: AbortSignal;
  onProgress?: (progress: CollectProgress) => void;
};

// Thrown once the collection's signal is aborted: nothing more is read.
export class CollectAborted extends Error {
  constructor() {
    super("The collection was stopped.");
  }
}

export type ListedFile = { path: string; size: number };

export type Collection = {
  manifest: Manifest;
  contents: Map<string, Uint8Array>;
  skipped: SkippedEntry[];
  overrides: string[];
  rootName: string;
  removed: ListedFile[];
};

export type CollectorErrorCode = "too_many_entries" | "root_refused" | "nothing_to_collect";

export class CollectorError extends Error {
  readonly code: CollectorErrorCode;
  constructor(code: CollectorErrorCode, message: string) {
    super(message);
    this.code = code;
  }
}

export const NOTHING_TO_COLLECT =
  "No source files were found after leaving out dependency folders, build output, links and credentials.";

const TEXT_FILE_MAX = 262_144;
// A call asks for this many files, or about this many bytes, and a few calls are in flight.
const BATCH_FILES = 256;
const BATCH_BYTES = 2_097_152;
const CALLS_IN_FLIGHT = 4;
// The longest the collector works on the page's thread before it lets the page draw.
const SLICE_MS = 30;
const PATH_MAX = 240;
const DETAIL_MAX = 200;

const messageOf = (e: unknown) =>
  isRecord(e) && "message" in e ? String(e.message) : e instanceof Error ? e.message : String(e);

export function listingError(e: unknown): CollectorError {
  const message = messageOf(e);
  const found = (["too_many_entries", "root_refused"] as const)
    .map((code) => ({ code, at: message.indexOf(`${code}: `) }))
    .filter((f) => f.at >= 0)
    .sort((a, b) => a.at - b.at)[0];
  if (found) return new CollectorError(found.code, message.slice(found.at + found.code.length + 2));
  return new CollectorError("root_refused", message.replace(/^[a-z ]*error: /, ""));
}

// The skip entry of a one-file read that failed.
export function readRefusal(path: string, e: unknown): SkippedEntry {
  const code = isRecord(e) ? e.code : undefined;
  if (code === "path_escape") return { path, reason: "outside_root", detail: "resolves outside the folder" };
  if (code === "integrity_error") return { path, reason: "symlink", detail: "link not followed" };
  return { path, reason: "unreadable", detail: cutUnits(messageOf(e).replace(/^io error: /, ""), DETAIL_MAX) };
}

export function isSafeRelativePath(path: string): boolean {
  if (path === "" || path.startsWith("/") || /^[A-Za-z]:/.test(path) || path.includes("\\")) return false;
  return path.split("/").every((s) => s !== "" && s !== "." && s !== "..");
}

// eslint-disable-next-line no-control-regex
const UNSAFE_CHARS = /[\u0000-\u001f\u007f\ufffd]/;
// eslint-disable-next-line no-control-regex
const CONTROL_CHARS = /[\u0000-\u001f\u007f]/g;

const isUnsafePath = (path: string) => !isSafeRelativePath(path) || UNSAFE_CHARS.test(path) || path.length > PATH_MAX;
const shownUnsafe = (path: string) => path.slice(0, PATH_MAX).replace(CONTROL_CHARS, "?");

const decoder = () => new TextDecoder("utf-8", { fatal: false });
const folderOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

const files = (value: unknown): ListedFile[] =>
  list(value).flatMap((f) => {
    if (!isRecord(f)) return [];
    const path = text(f.path);
    const size = num(f.size);
    return path !== null && size !== null ? [{ path, size }] : [];
  });

const skippedOf = (value: unknown): SkippedEntry[] =>
  list(value).flatMap((s) => {
    if (!isRecord(s) || text(s.path) === null || text(s.reason) === null) return [];
    return [s.detail === undefined ? { path: String(s.path), reason: String(s.reason) } : { path: String(s.path), reason: String(s.reason), detail: String(s.detail) }];
  });

export function isExcluded(path: string, exclusions: readonly string[]): boolean {
  return exclusions.some((e) => (e.endsWith("/") ? path.startsWith(e) : path === e));
}

// The "node-fs" adapter: the native commands for one link and one list of exclusions.
export function adapter(client: CollectClient, linkId: string, exclusions: readonly string[]) {
  let attributePaths: string[] = [];
  const state = { rootName: "project", removed: [] as ListedFile[] };
  return {
    state,
    async list(): Promise<{ files: ListedFile[]; skipped: SkippedEntry[] }> {
      let listing;
      try {
        listing = await client.list(linkId);
      } catch (e) {
        throw listingError(e);
      }
      attributePaths = list(listing.attributePaths).filter((p): p is string => typeof p === "string");
      state.rootName = text(listing.rootName) || "project";
      const listed = files(listing.files);
      state.removed = listed.filter((f) => isExcluded(f.path, exclusions));
      return { files: listed.filter((f) => !isExcluded(f.path, exclusions)), skipped: skippedOf(listing.skipped) };
    },
    read: (path: string) => client.read(linkId, path),
    readMany: (paths: string[]): Promise<ReadAnswer[]> =>
      client.readMany
        ? client.readMany(linkId, paths)
        : Promise.all(paths.map((p) => client.read(linkId, p).then((bytes) => ({ bytes }), (e: unknown) => ({ refused: e })))),
    git: (selected: string[]) => client.git(linkId, selected, attributePaths),
  };
}

type Adapter = ReturnType<typeof adapter>;

// Lets the page draw once the collector has held its thread for SLICE_MS, and stops the
// collection once its signal is aborted.
function pacer(signal: AbortSignal | undefined) {
  let since = performance.now();
  const check = () => {
    if (signal?.aborted) throw new CollectAborted();
  };
  return {
    check,
    async pause() {
      check();
      if (performance.now() - since < SLICE_MS) return;
      await new Promise((resolve) => setTimeout(resolve, 0));
      since = performance.now();
      check();
    },
  };
}

type Pacer = ReturnType<typeof pacer>;

// Reads `files` in calls of several files each, a few calls at a time, and hands each
// answer to `take` in turn; a file the byte limit left unread is asked for again.
async function readAll(
  source: Adapter,
  files: ListedFile[],
  pace: Pacer,
  take: (file: ListedFile, answer: Exclude<ReadAnswer, "later">) => Promise<void>,
): Promise<void> {
  const queue: ListedFile[][] = [];
  let batch: ListedFile[] = [];
  let bytes = 0;
  for (const f of files) {
    if (batch.length > 0 && (batch.length >= BATCH_FILES || bytes + f.size > BATCH_BYTES)) {
      queue.push(batch);
      batch = [];
      bytes = 0;
    }
    batch.push(f);
    bytes += f.size;
  }
  if (batch.length > 0) queue.push(batch);

  const caller = async () => {
    for (let next = queue.shift(); next; next = queue.shift()) {
      pace.check();
      const answers = await source.readMany(next.map((f) => f.path));
      const later: ListedFile[] = [];
      for (const [i, f] of next.entries()) {
        await pace.pause();
        const answer = answers[i];
        if (answer === "later") later.push(f);
        else await take(f, answer);
      }
      if (later.length > 0) queue.unshift(later);
    }
  };
  await Promise.all(Array.from({ length: CALLS_IN_FLIGHT }, caller));
}

async function readText(read: Adapter["read"], path: string): Promise<string | null> {
  try {
    const bytes = await read(path);
    return bytes.byteLength > TEXT_FILE_MAX ? null : decoder().decode(bytes);
  } catch {
    return null;
  }
}

// The rules of the listed ignore files, and of those the repository's exclude files leave
// out of the listing: never sent, their rules still count, as git reads them. The bytes
// read are kept, so that a listed ignore file is not read a second time.
async function ignoreRules(
  listed: ListedFile[],
  skipped: SkippedEntry[],
  source: Adapter,
  pace: Pacer,
  early: Map<string, Exclude<ReadAnswer, "later">>,
): Promise<IgnoreRules> {
  const rules = new IgnoreRules();
  const withheld = skipped.filter((s) => s.reason === "ignored").map((s) => ({ path: s.path, size: 0 }));
  const wanted = [...listed, ...withheld].filter((f) => {
    const name = nameOf(f.path);
    return (name === ".gitignore" || name === ".quorinignore") && f.size <= TEXT_FILE_MAX && isSafeRelativePath(f.path);
  });
  await readAll(source, wanted, pace, async (f, answer) => {
    early.set(f.path, answer);
  });
  for (const f of wanted) {
    const answer = early.get(f.path);
    if (!answer || !("bytes" in answer) || answer.bytes.byteLength > TEXT_FILE_MAX) continue;
    rules.add(folderOf(f.path), nameOf(f.path) as IgnoreFile, decoder().decode(answer.bytes));
  }
  return rules;
}

// Folder paths of `path`, outermost first.
function foldersOf(path: string): string[] {
  const segments = path.split("/");
  return segments.slice(0, -1).map((_, k) => segments.slice(0, k + 1).join("/"));
}

// Names of the files directly in each folder ("" for the root), in path order.
function namesByFolder(paths: string[]): Map<string, string[]> {
  const byFolder = new Map<string, string[]>();
  for (const p of paths) {
    const folder = folderOf(p);
    const names = byFolder.get(folder);
    if (names) names.push(nameOf(p));
    else byFolder.set(folder, [nameOf(p)]);
  }
  return byFolder;
}

function coverageRule(paths: string[]): (folder: string) => boolean {
  const byFolder = namesByFolder(paths);
  const memo = new Map<string, boolean>();
  return (folder) => {
    let known = memo.get(folder);
    if (known === undefined) {
      known = isCoverageReport(byFolder.get(folder) ?? []);
      memo.set(folder, known);
    }
    return known;
  };
}

function folderMark(folder: string, byFolder: Map<string, string[]>, isCoverage: (f: string) => boolean) {
  const name = nameOf(folder);
  if (isTranscriptFolder(name)) return "ai_transcripts";
  if (isDependencyFolderName(name) || name.startsWith(".next-") || name.startsWith("cmake-build-")) return "dependency_or_build";
  if (name.startsWith("target-") && (byFolder.get(folderOf(folder)) ?? []).includes("Cargo.toml")) return "dependency_or_build";
  if (name === "coverage" && isCoverage(folder)) return "dependency_or_build";
  return null;
}

const ROOT_MARKERS: Record<string, string> = {
  "package.json": "npm_package",
  "pnpm-workspace.yaml": "pnpm_workspace",
  "pnpm-workspace.yml": "pnpm_workspace",
  "go.mod": "go_module",
  "pyproject.toml": "python_project",
  "setup.py": "python_project",
  "Cargo.toml": "cargo_package",
};

async function projectRoots(
  listed: ListedFile[],
  skipped: SkippedEntry[],
  contents: Map<string, Uint8Array>,
  read: Adapter["read"],
): Promise<ProjectRoot[]> {
  const roots = new Map<string, ProjectRoot>();
  const add = (path: string, kind: string, marker: string) => {
    const key = `${kind}\u0000${path}`;
    const root = roots.get(key);
    if (!root) roots.set(key, { path, kind, markers: [marker] });
    else if (!root.markers.includes(marker)) root.markers.push(marker);
  };
  for (const f of listed) {
    const name = nameOf(f.path);
    if (Object.hasOwn(ROOT_MARKERS, name)) add(folderOf(f.path), ROOT_MARKERS[name], f.path);
  }
  for (const s of skipped) {
    const path = s.path.endsWith("/") ? s.path.slice(0, -1) : s.path;
    if (nameOf(path) === ".git") add(folderOf(path), "git_repository", `${path}/`);
  }

  const sizes = new Map(listed.map((f) => [f.path, f.size]));
  const markerText = async (path: string) => {
    const kept = contents.get(path);
    if (kept) return kept.byteLength > TEXT_FILE_MAX ? null : decoder().decode(kept);
    if ((sizes.get(path) ?? 0) > TEXT_FILE_MAX) return null;
    return readText(read, path);
  };
  const within = (folder: string, file: string) => (folder === "" ? file : `${folder}/${file}`);

  const out: ProjectRoot[] = [];
  for (const root of roots.values()) {
    if (root.kind === "npm_package") {
      const marker = within(root.path, "package.json");
      if (isNpmWorkspace(await markerText(marker))) {
        out.push({ path: root.path, kind: "npm_workspace", markers: [marker] });
        continue;
      }
    } else if (root.kind === "cargo_package") {
      const marker = within(root.path, "Cargo.toml");
      const body = await markerText(marker);
      if (body !== null && /^\s*\[workspace\]/m.test(body)) {
        out.push({ path: root.path, kind: "cargo_workspace", markers: [marker] });
        continue;
      }
    }
    out.push(root);
  }
  return out.sort((a, b) => byPath(a, b) || (a.kind < b.kind ? -1 : a.kind > b.kind ? 1 : 0));
}

function isNpmWorkspace(body: string | null): boolean {
  if (body === null) return false;
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return false;
  }
  if (!isRecord(value)) return false;
  const ws = value.workspaces;
  return (Array.isArray(ws) && ws.length > 0) || (isRecord(ws) && Array.isArray(ws.packages) && ws.packages.length > 0);
}

export async function collectProject(
  client: CollectClient,
  linkId: string,
  exclusions: readonly string[],
  now: () => number = Date.now,
  options: CollectOptions = {},
): Promise<Collection> {
  const pace = pacer(options.signal);
  const source = adapter(client, linkId, exclusions);
  const createdAt = isoMillis(now());
  const { files: listed, skipped: listingSkipped } = await source.list();
  pace.check();
  const skipped: SkippedEntry[] = [...listingSkipped];

  const early = new Map<string, Exclude<ReadAnswer, "later">>();
  const rules = await ignoreRules(listed, listingSkipped, source, pace, early);

  // First pass: path safety, ignore rules, overrides, letter case.
  const overrides = new Set<string>();
  const lowered = new Map<string, string>();
  const first: ListedFile[] = [];
  const sorted = [...listed].sort(byPath);
  for (const f of sorted) {
    await pace.pause();
    if (isUnsafePath(f.path)) {
      skipped.push({ path: shownUnsafe(f.path), reason: "unsafe_path" });
      continue;
    }
    const decision = rules.decide(f.path, false);
    if (decision.ignored) {
      skipped.push(decision.by ? { path: f.path, reason: "ignored", detail: describeRule(decision.by) } : { path: f.path, reason: "ignored" });
      continue;
    }
    if (rules.isOverride(f.path, false)) overrides.add(f.path);
    const lower = f.path.toLowerCase();
    const earlier = lowered.get(lower);
    if (earlier !== undefined) {
      skipped.push({ path: f.path, reason: "case_collision", detail: `same name as ${earlier}` });
      continue;
    }
    lowered.set(lower, f.path);
    first.push(f);
  }

  // Second pass: built-in folders, transcripts and credential names.
  const byFolder = namesByFolder(first.map((f) => f.path));
  const firstCoverage = coverageRule(first.map((f) => f.path));
  const marks = new Map<string, string | null>();
  const markOf = (folder: string) => {
    if (!marks.has(folder)) marks.set(folder, folderMark(folder, byFolder, firstCoverage));
    return marks.get(folder)!;
  };
  const transcriptFolders = new Set<string>();
  const second: ListedFile[] = [];
  for (const f of first) {
    await pace.pause();
    let mark: { folder: string; reason: string } | null = null;
    for (const folder of foldersOf(f.path)) {
      const reason = markOf(folder);
      if (reason) {
        mark = { folder, reason };
        break;
      }
    }
    if (mark?.reason === "ai_transcripts") {
      if (!transcriptFolders.has(mark.folder)) {
        transcriptFolders.add(mark.folder);
        skipped.push({ path: `${mark.folder}/`, reason: "ai_transcripts" });
      }
      continue;
    }
    if (mark) {
      skipped.push({ path: f.path, reason: mark.reason });
      continue;
    }
    const name = nameOf(f.path);
    if (isTranscriptFile(name)) skipped.push({ path: f.path, reason: "ai_transcripts" });
    else if (isCredentialName(name)) skipped.push({ path: f.path, reason: "possible_secret" });
    else second.push(f);
  }

  // Third pass: the late path rules.
  const thirdCoverage = coverageRule(second.map((f) => f.path));
  const third: ListedFile[] = [];
  for (const f of second) {
    await pace.pause();
    const reason = lateSkipReason(f.path, thirdCoverage);
    if (reason) skipped.push({ path: f.path, reason });
    else third.push(f);
  }

  // Read, scan and hash; a file the ignore rules were read from is not asked for again.
  const progress: CollectProgress = {
    total: third.length,
    read: 0,
    totalBytes: third.reduce((n, f) => n + f.size, 0),
    bytes: 0,
    packed: packedEstimate(third),
    heaviest: heaviestFolders(third),
  };
  const report = () => options.onProgress?.({ ...progress });
  report();
  const contents = new Map<string, Uint8Array>();
  const kept: ManifestFile[] = [];
  const take = async (f: ListedFile, answer: Exclude<ReadAnswer, "later">) => {
    progress.read++;
    progress.bytes += f.size;
    if (!("bytes" in answer)) {
      skipped.push(readRefusal(f.path, answer.refused));
      return;
    }
    const bytes = answer.bytes;
    const findings = scanSecrets(decoder().decode(bytes));
    if (findings.length > 0) {
      const detail = findings
        .slice(0, 3)
        .map((x) => `line ${x.line}: ${x.kind}`)
        .join("; ");
      skipped.push({ path: f.path, reason: "secret_content", detail });
      return;
    }
    contents.set(f.path, bytes);
    kept.push({ path: f.path, size: bytes.byteLength, sha256: await sha256Hex(bytes) });
  };
  let lastReport = performance.now();
  const unread: ListedFile[] = [];
  for (const f of third) {
    const answer = early.get(f.path);
    if (answer) await take(f, answer);
    else unread.push(f);
  }
  await readAll(source, unread, pace, async (f, answer) => {
    await take(f, answer);
    if (performance.now() - lastReport >= 100 || progress.read === progress.total) {
      lastReport = performance.now();
      report();
    }
  });
  report();
  pace.check();

  if (kept.length === 0) throw new CollectorError("nothing_to_collect", NOTHING_TO_COLLECT);

  kept.sort(byPath);
  skipped.sort(byPath);
  const git = await source.git(kept.map((f) => f.path));
  pace.check();
  const roots = await projectRoots(listed, skipped, contents, source.read);
  const manifest = buildManifest({
    createdAt,
    rootName: source.state.rootName,
    files: kept,
    skipped,
    digest: await collectionDigest(kept),
    git,
    projectRoots: roots,
  });
  return {
    manifest,
    contents,
    skipped,
    overrides: [...overrides].filter((p) => contents.has(p)).sort(),
    rootName: source.state.rootName,
    removed: source.state.removed,
  };
}
