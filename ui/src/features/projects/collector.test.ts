import { describe, expect, it, vi } from "vitest";
import { CollectAborted, collectProject, CollectorError, NOTHING_TO_COLLECT, type CollectClient } from "./collector";
import { collectionDigest } from "./manifest";

type Entry = string | { refuse: unknown } | Uint8Array;

// A connected folder as the native commands would answer for it.
function fakeFolder(
  entries: Record<string, Entry>,
  options: {
    skipped?: unknown[];
    listError?: unknown;
    rootName?: string;
    unlisted?: Record<string, string>;
    // Answers through readMany, leaving these paths for a later call the first time.
    many?: { later?: string[]; hold?: Promise<void> };
  } = {},
) {
  const enc = new TextEncoder();
  const bytesOf = (e: Entry) => (typeof e === "string" ? enc.encode(e) : e instanceof Uint8Array ? e : new Uint8Array());
  const reads: string[] = [];
  const gits: { selected: string[]; attributePaths: string[] }[] = [];
  const batches: string[][] = [];
  const laterOnce = new Set(options.many?.later ?? []);
  const client: CollectClient = {
    list: async () => {
      if (options.listError !== undefined) throw options.listError;
      const paths = Object.keys(entries).sort();
      return {
        rootName: options.rootName ?? "demo",
        files: paths.map((path) => ({ path, size: bytesOf(entries[path]).byteLength })),
        skipped: options.skipped ?? [],
        attributePaths: paths.filter((p) => p.endsWith(".gitattributes")),
      };
    },
    read: async (_link, path) => {
      reads.push(path);
      const e = entries[path] ?? options.unlisted?.[path];
      if (typeof e === "object" && !(e instanceof Uint8Array)) throw e.refuse;
      return bytesOf(e);
    },
    ...(options.many
      ? {
          readMany: async (_link: string, paths: string[]) => {
            batches.push(paths);
            await options.many?.hold;
            return paths.map((path) => {
              if (laterOnce.delete(path)) return "later" as const;
              reads.push(path);
              const e = entries[path] ?? options.unlisted?.[path];
              return typeof e === "object" && !(e instanceof Uint8Array) ? { refused: e.refuse } : { bytes: bytesOf(e) };
            });
          },
        }
      : {}),
    git: async (_link, selected, attributePaths) => {
      gits.push({ selected: [...selected], attributePaths: [...attributePaths] });
      return { status: "none" };
    },
  };
  return { client, reads, gits, batches };
}

const run = (entries: Record<string, Entry>, exclusions: string[] = [], options = {}) =>
  collectProject(fakeFolder(entries, options).client, "link", exclusions, () => Date.parse("2026-03-10T12:00:00Z"));

const kept = async (entries: Record<string, Entry>, exclusions: string[] = []) =>
  (await run(entries, exclusions)).manifest.files.map((f) => f.path);

const skippedOf = async (entries: Record<string, Entry>) => (await run({ "keep.ts": "x", ...entries })).skipped;

describe("collectProject", () => {
  it("keeps the upper-case one of two names that differ only by letter case", async () => {
    expect(await skippedOf({ "README.md": "a", "readme.md": "b" })).toEqual([
      { path: "readme.md", reason: "case_collision", detail: "same name as README.md" },
    ]);
  });

  it("lists a transcript folder once and every file of a dependency folder", async () => {
    const skipped = await skippedOf({
      ".Claude/a.md": "1",
      ".Claude/b.md": "2",
      ".Claude/sub/c.md": "3",
      "node_modules/x/index.js": "4",
      "node_modules/y.js": "5",
      "Node_Modules/z.js": "6",
    });
    expect(skipped).toEqual([
      { path: ".Claude/", reason: "ai_transcripts" },
      { path: "node_modules/x/index.js", reason: "dependency_or_build" },
      { path: "node_modules/y.js", reason: "dependency_or_build" },
    ]);
  });

  it.each([
    [true, ["Cargo.toml", "keep.ts"]],
    [false, ["keep.ts", "target-x/out.ts"]],
  ])("treats target-x as build output only beside a Cargo.toml (%s)", async (cargo, files) => {
    const entries: Record<string, Entry> = { "keep.ts": "x", "target-x/out.ts": "y" };
    if (cargo) entries["Cargo.toml"] = "[package]";
    expect(await kept(entries)).toEqual(files);
  });

  it("leaves out a coverage folder only when it holds a coverage report", async () => {
    expect(await kept({ "keep.ts": "x", "coverage/index.html": "<html>", "coverage/lcov.info": "TN:" })).toEqual(["keep.ts"]);
    expect(await kept({ "coverage/a.py": "x = 1", "coverage/index.html": "<html>" })).toEqual([
      "coverage/a.py",
      "coverage/index.html",
    ]);
  });

  it.each<[string, string | null]>([
    ["src/build", "dependency_or_build"],
    ["id_rsa.old", "possible_secret"],
    ["credentials.yaml", null],
    [".env.local", "possible_secret"],
    ["config/.env", "possible_secret"],
    ["yarn.lock", "not_source"],
    ["logo.PNG", "not_source"],
    ["app.min.js", "not_source"],
    ["third_party/lib.c", "dependency_or_build"],
    ["certs/server.pem", "possible_secret"],
    [".aider.chat.history.md", "ai_transcripts"],
    ["notes.chat.history.md", "ai_transcripts"],
  ])("decides the file %s by its path: %s", async (path, reason) => {
    const skipped = await skippedOf({ [path]: "plain text" });
    expect(skipped.find((s) => s.path === path)?.reason ?? null).toBe(reason);
  });

  it("keeps a line whose AWS key id is a placeholder and refuses a real one", async () => {
    const skipped = await skippedOf({
      "example.ts": 'const id = "AKIAIOSFODNN7EXAMPLE";',
      "real.ts": 'const id = "AKIAZ3MHQ4V7TR2LXQ9B";',
    });
    expect(skipped).toEqual([{ path: "real.ts", reason: "secret_content", detail: "line 1: AWS access key" }]);
  });

  it("names the first three findings with their lines and kinds", async () => {
    const lines = Array.from({ length: 12 }, () => "ok");
    lines[2] = "-----BEGIN OPENSSH PRIVATE KEY-----";
    lines[8] = "DATABASE_URL=postgres://admin:s3cr3tpw@db.internal:5432/app";
    lines[10] = "token = ghp_0123456789abcdefghijABCDEFGHIJklmnop";
    lines[11] = "slack = xoxb-1234567890-abcdefghijklmnop";
    const skipped = await skippedOf({ "deploy.sh": lines.join("\n") });
    expect(skipped[0]).toEqual({
      path: "deploy.sh",
      reason: "secret_content",
      detail: "line 3: private key; line 9: password in a connection string; line 11: GitHub token",
    });
  });

  it("does not scan a line over 4,000 characters", async () => {
    expect(await kept({ "big.ts": `${"x".repeat(4_001)} AKIAZ3MHQ4V7TR2LXQ9B` })).toEqual(["big.ts"]);
  });

  it("fails when every file is left out", async () => {
    await expect(run({ "node_modules/a.js": "x", ".env": "A=1" })).rejects.toEqual(
      new CollectorError("nothing_to_collect", NOTHING_TO_COLLECT),
    );
  });

  it("refuses a path longer than 240 units and lists it under its first 240, control characters shown as ?", async () => {
    const long = `${"a".repeat(236)}/\u0001${"b".repeat(10)}`;
    const skipped = await skippedOf({ [long]: "x", "tab\there.ts": "y", "../up.ts": "z" });
    expect(skipped).toEqual([
      { path: "../up.ts", reason: "unsafe_path" },
      { path: `${"a".repeat(236)}/?bb`, reason: "unsafe_path" },
      { path: "tab?here.ts", reason: "unsafe_path" },
    ]);
  });

  it("applies the ignore files and notes what .quorinignore brings back", async () => {
    const collection = await run({
      ".gitignore": "*.log\nlogs/\n",
      ".quorinignore": "!keep.log\n",
      "keep.log": "kept",
      "debug.log": "dropped",
      "logs/keep.log": "inside an ignored folder",
      "main.go": "package main",
    });
    expect(collection.manifest.files.map((f) => f.path)).toEqual([".gitignore", ".quorinignore", "keep.log", "main.go"]);
    expect(collection.overrides).toEqual(["keep.log"]);
    expect(collection.skipped).toEqual([
      { path: "debug.log", reason: "ignored", detail: ".gitignore: *.log" },
      { path: "logs/keep.log", reason: "ignored", detail: ".gitignore: logs/" },
    ]);
  });

  it("keeps what an ignore file the repository's exclude files leave out brings back", async () => {
    // Used to drop private/mine.txt: the withheld file's "!" rule was never read.
    const withheld = { path: "private/.gitignore", reason: "ignored", detail: ".git/info/exclude: private/.gitignore" };
    const collection = await run({ ".gitignore": "*.txt\n", "private/mine.txt": "mine", "other.txt": "x" }, [], {
      skipped: [withheld],
      unlisted: { "private/.gitignore": "!mine.txt\n" },
    });
    expect(collection.manifest.files.map((f) => f.path)).toEqual([".gitignore", "private/mine.txt"]);
    expect(collection.skipped).toEqual([{ path: "other.txt", reason: "ignored", detail: ".gitignore: *.txt" }, withheld]);
  });

  it("takes the user's exclusions out before anything else and reports them", async () => {
    const collection = await run({ "src/a.ts": "a", "src/b.ts": "b", "docs/x.md": "x", "main.ts": "m" }, ["src/", "docs/x.md"]);
    expect(collection.manifest.files.map((f) => f.path)).toEqual(["main.ts"]);
    expect(collection.removed.map((f) => f.path)).toEqual(["docs/x.md", "src/a.ts", "src/b.ts"]);
  });

  it.each<[string, unknown, string]>([
    ["a refused link", { code: "integrity_error", message: "assignment integrity check failed: link not followed" }, "symlink"],
    ["a path outside the folder", { code: "path_escape", message: "path escapes the workspace" }, "outside_root"],
  ])("lists %s as its refusal", async (_, refuse, reason) => {
    const skipped = await skippedOf({ "link.ts": { refuse } });
    expect(skipped).toEqual([
      { path: "link.ts", reason, detail: reason === "symlink" ? "link not followed" : "resolves outside the folder" },
    ]);
  });

  it("lists any other failed read as unreadable with its message", async () => {
    const skipped = await skippedOf({ "big.bin.ts": { refuse: { code: "io_error", message: `io error: ${"file larger than 1 MB ".repeat(20)}` } } });
    expect(skipped[0].reason).toBe("unreadable");
    expect(skipped[0].detail).toBe("file larger than 1 MB ".repeat(20).slice(0, 200));
  });

  it.each<[unknown, string, string]>([
    [{ code: "execution_error", message: "execution error: too_many_entries: the folder holds more than 50000 entries" }, "too_many_entries", "the folder holds more than 50000 entries"],
    [{ code: "execution_error", message: "execution error: root_refused: the folder is a link" }, "root_refused", "the folder is a link"],
    [{ code: "execution_error", message: "execution error: the folder went away" }, "root_refused", "the folder went away"],
    [{ code: "not_found", message: "file not found: the project folder (gone)" }, "root_refused", "file not found: the project folder (gone)"],
    ["plain text", "root_refused", "plain text"],
  ])("turns a failed listing %o into %s", async (listError, code, message) => {
    await expect(run({ "a.ts": "x" }, [], { listError })).rejects.toEqual(new CollectorError(code as "root_refused", message));
  });

  it("builds the manifest: sorted files, the first 200 skipped entries, the git state and the digest", async () => {
    const entries: Record<string, Entry> = { "b.ts": "bb", "a.ts": "a" };
    for (let i = 0; i < 205; i++) entries[`node_modules/m${String(i).padStart(3, "0")}.js`] = "x";
    const folder = fakeFolder(entries, { rootName: "" });
    const { manifest } = await collectProject(folder.client, "link", [], () => Date.parse("2026-03-10T12:00:00Z"));
    expect(Object.keys(manifest)).toEqual([
      "version",
      "adapter",
      "createdAt",
      "root",
      "files",
      "skipped",
      "skippedTotal",
      "digest",
      "git",
      "projectRoots",
    ]);
    expect(manifest.createdAt).toBe("2026-03-10T12:00:00.000Z");
    expect(manifest.root).toEqual({ name: "project" });
    expect(manifest.files.map((f) => [f.path, f.size])).toEqual([
      ["a.ts", 1],
      ["b.ts", 2],
    ]);
    expect(manifest.files[0].sha256).toBe("ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
    expect(manifest.skipped).toHaveLength(200);
    expect(manifest.skippedTotal).toBe(205);
    expect(manifest.digest).toEqual({ algorithm: "sha256", value: await collectionDigest(manifest.files) });
    expect(manifest.git).toEqual({ status: "none" });
    expect(folder.gits).toEqual([{ selected: ["a.ts", "b.ts"], attributePaths: [] }]);
  });

  // The ignore files used to be read twice, once for their rules and once to be sent.
  it("reads each file once, in path order and the ignore files first", async () => {
    const folder = fakeFolder({ "z.ts": "z", "a.ts": "a", "sub/.gitignore": "tmp\n", ".gitignore": "*.tmp\n" });
    const { manifest } = await collectProject(folder.client, "link", []);
    expect(folder.reads).toEqual([".gitignore", "sub/.gitignore", "a.ts", "z.ts"]);
    expect(manifest.files.map((f) => f.path)).toEqual([".gitignore", "a.ts", "sub/.gitignore", "z.ts"]);
  });

  it("reads many files a call, asks again for what a call left, and refuses as a single read would", async () => {
    const entries: Record<string, Entry> = { "gone.ts": { refuse: { code: "io_error", message: "io error: No such file or directory" } } };
    for (let i = 0; i < 600; i++) entries[`src/f${String(i).padStart(3, "0")}.ts`] = `export const n = ${i};\n`;
    const folder = fakeFolder(entries, { many: { later: ["src/f010.ts", "src/f599.ts"] } });
    const progress: number[] = [];
    const { manifest, skipped } = await collectProject(folder.client, "link", [], Date.now, { onProgress: (p) => progress.push(p.read) });
    expect(manifest.files).toHaveLength(600);
    expect([...folder.reads].sort()).toEqual(Object.keys(entries).sort());
    expect(folder.batches.length).toBeLessThan(6);
    expect(folder.batches.every((b) => b.length <= 256)).toBe(true);
    expect(skipped).toEqual([{ path: "gone.ts", reason: "unreadable", detail: "No such file or directory" }]);
    expect(progress[0]).toBe(0);
    expect(progress[progress.length - 1]).toBe(601);
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
  });

  // The whole folder was read, hashed and listed in one turn of the page, which froze it.
  it("gives the page its turns while it works, once the thread was held for a slice", async () => {
    const entries: Record<string, Entry> = {};
    for (let i = 0; i < 600; i++) entries[`src/f${String(i).padStart(3, "0")}.ts`] = `export const n = ${i};\n`;
    // Every look at the clock finds a slice gone, as on a slow machine.
    let now = 0;
    const clock = vi.spyOn(performance, "now").mockImplementation(() => (now += 40));
    let turns = 0;
    let working = true;
    const turn = () => {
      if (!working) return;
      turns++;
      setTimeout(turn, 0);
    };
    try {
      setTimeout(turn, 0);
      await collectProject(fakeFolder(entries, { many: {} }).client, "link", []);
    } finally {
      working = false;
      clock.mockRestore();
    }
    // The fake folder answers without a turn of its own: each turn here is one the collector gave.
    expect(turns).toBeGreaterThan(100);
  });

  it("reads nothing more once its signal is aborted", async () => {
    const entries: Record<string, Entry> = {};
    for (let i = 0; i < 2000; i++) entries[`f${i}.ts`] = "x";
    let release = () => {};
    const hold = new Promise<void>((resolve) => (release = resolve));
    const folder = fakeFolder(entries, { many: { hold } });
    const stop = new AbortController();
    const run = collectProject(folder.client, "link", [], Date.now, { signal: stop.signal });
    await vi.waitFor(() => expect(folder.batches.length).toBeGreaterThan(0));
    const asked = folder.batches.length;
    stop.abort();
    release();
    await expect(run).rejects.toBeInstanceOf(CollectAborted);
    expect(folder.batches.length).toBe(asked);
    expect(folder.reads.length).toBeLessThan(2000);
  });

  it("finds the project roots and their workspaces", async () => {
    const { manifest } = await run(
      {
        "package.json": JSON.stringify({ workspaces: { packages: ["web"] } }),
        "web/package.json": JSON.stringify({ name: "web" }),
        "api/pyproject.toml": "[project]",
        "api/setup.py": "setup()",
        "engine/Cargo.toml": "[package]\n  [workspace]\nmembers = []",
        "go/go.mod": "module x",
        "pnpm-workspace.yaml": "packages: []",
        "vendor/Cargo.toml": "[package]",
      },
      [],
      { skipped: [{ path: ".git/", reason: "dependency_or_build" }, { path: "lib/.git", reason: "dependency_or_build" }] },
    );
    expect(manifest.projectRoots).toEqual([
      { path: "", kind: "git_repository", markers: [".git/"] },
      { path: "", kind: "npm_workspace", markers: ["package.json"] },
      { path: "", kind: "pnpm_workspace", markers: ["pnpm-workspace.yaml"] },
      { path: "api", kind: "python_project", markers: ["api/pyproject.toml", "api/setup.py"] },
      { path: "engine", kind: "cargo_workspace", markers: ["engine/Cargo.toml"] },
      { path: "go", kind: "go_module", markers: ["go/go.mod"] },
      { path: "lib", kind: "git_repository", markers: ["lib/.git/"] },
      { path: "vendor", kind: "cargo_package", markers: ["vendor/Cargo.toml"] },
      { path: "web", kind: "npm_package", markers: ["web/package.json"] },
    ]);
  });

  it("gives up when the git call fails", async () => {
    const folder = fakeFolder({ "a.ts": "a" });
    folder.client.git = () => Promise.reject(new Error("git state unreadable"));
    await expect(collectProject(folder.client, "link", [])).rejects.toThrow("git state unreadable");
  });
});
