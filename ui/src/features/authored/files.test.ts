import { describe, expect, it } from "vitest";
import {
  buildTree,
  changeDecision,
  keepingEntries,
  languageOf,
  listingChanges,
  nextActive,
  saveChip,
  withoutOwnSaves,
  type Buffer,
  type TreeNode,
} from "./files";

const entry = (path: string, mtimeMs = 1, bytes = 1) => ({ path, mtimeMs, bytes });

describe("listingChanges", () => {
  it("finds added, modified and deleted paths, sorted by code units", () => {
    const before = [entry("b.txt"), entry("c.txt"), entry("d.txt", 1, 5)];
    const after = [entry("a.txt"), entry("B.txt"), entry("c.txt", 2), entry("d.txt", 1, 6)];
    expect(listingChanges(before, after)).toEqual([
      { path: "B.txt", change: "added" },
      { path: "a.txt", change: "added" },
      { path: "b.txt", change: "deleted" },
      { path: "c.txt", change: "modified" },
      { path: "d.txt", change: "modified" },
    ]);
  });
});

describe("keepingEntries", () => {
  it("takes the kept paths from before, whether the listing has them or not, and the rest from the listing", () => {
    const before = [entry("kept.py", 1), entry("gone.py", 1), entry("other.py", 1)];
    const listed = [entry("kept.py", 2), entry("new.py", 2), entry("other.py", 2)];
    const kept = (path: string) => ["kept.py", "gone.py", "new.py"].includes(path);
    expect(keepingEntries(before, listed, kept)).toEqual([entry("kept.py", 1), entry("other.py", 2), entry("gone.py", 1)]);
  });
});

describe("withoutOwnSaves", () => {
  it("drops a change carrying the own save's time and keeps the mark; any other clears it", () => {
    const own = new Map([
      ["a.py", 5],
      ["b.py", 5],
    ]);
    const after = [entry("a.py", 5), entry("b.py", 9)];
    const changes = withoutOwnSaves(
      [
        { path: "a.py", change: "modified" },
        { path: "b.py", change: "modified" },
      ],
      after,
      own,
    );
    expect(changes).toEqual([{ path: "b.py", change: "modified" }]);
    expect([...own.keys()]).toEqual(["a.py"]);
  });
});

describe("changeDecision", () => {
  const buffer = (dirty: boolean): Buffer => ({
    path: "a.py",
    content: dirty ? "mine" : "base",
    savedContent: "base",
    diskSha256: "h1",
    diskMtimeMs: 1,
    conflict: null,
  });
  const disk = (sha256: string) => ({ path: "a.py", content: "x", sha256, bytes: 1, mtimeMs: 2 });
  it.each([
    ["deleted", false, null, "close"],
    ["deleted", true, null, "conflict"],
    ["modified", false, disk("h1"), "ignore"],
    ["modified", true, disk("h1"), "ignore"],
    ["modified", false, disk("h2"), "reload"],
    ["modified", true, disk("h2"), "conflict"],
    ["modified", true, null, "conflict"],
    ["added", false, disk("h2"), "reload"],
  ] as const)("%s, dirty %s, disk %j: %s", (change, dirty, file, decision) => {
    expect(changeDecision(change, buffer(dirty), file)).toBe(decision);
  });
});

describe("buildTree", () => {
  const names = (nodes: TreeNode[]): unknown[] =>
    nodes.map((n) => (n.kind === "folder" ? { [n.name]: names(n.children) } : n.name));

  it("puts folders first and sorts names without regard to case", () => {
    const tree = buildTree([
      entry("README.md"),
      entry("b.txt"),
      entry("src/util/x.py"),
      entry("A.txt"),
      entry("src/app.py"),
      entry("docs/b.md"),
    ]);
    expect(names(tree)).toEqual([{ docs: ["b.md"] }, { src: [{ util: ["x.py"] }, "app.py"] }, "A.txt", "b.txt", "README.md"]);
  });

  it("keeps each folder's path", () => {
    const [folder] = buildTree([entry("src/util/x.py")]);
    expect(folder.kind === "folder" && folder.children[0].path).toBe("src/util");
  });
});

describe("languageOf", () => {
  it.each([
    ["app.py", "python"],
    ["src/Main.JS", "javascript"],
    ["x.mjs", "javascript"],
    ["x.cjs", "javascript"],
    ["view.jsx", "javascript"],
    ["a.ts", "typescript"],
    ["a.tsx", "typescript"],
    ["package.json", "json"],
    ["notes.md", "markdown"],
    ["index.html", "html"],
    ["style.css", "css"],
    ["ci.yml", "yaml"],
    ["ci.yaml", "yaml"],
    ["pyproject.toml", "ini"],
    ["setup.ini", "ini"],
    ["run.sh", "shell"],
    ["q.sql", "sql"],
    ["main.go", "go"],
    ["lib.rs", "rust"],
    ["A.java", "java"],
    ["x.rb", "ruby"],
    ["Makefile", "plaintext"],
    [".gitignore", "plaintext"],
    ["dir.py/README", "plaintext"],
    ["a.txt", "plaintext"],
  ])("%s is %s", (path, language) => {
    expect(languageOf(path)).toBe(language);
  });
});

describe("saveChip", () => {
  it.each([
    [{ kind: "saving", path: "a.py" }, 3, "Saving…", "pending", "Writing a.py to the project folder."],
    [{ kind: "failed", path: "a.py", message: "disk full" }, 3, "Save failed", "error", "a.py was not saved: disk full"],
    [{ kind: "idle" }, 1, "Unsaved", "attention", "1 file has unsaved changes. Press Ctrl+S to save."],
    [{ kind: "saved", at: 0 }, 2, "Unsaved", "attention", "2 files have unsaved changes. Press Ctrl+S to save."],
    [{ kind: "saved", at: Date.UTC(2025, 0, 1, 9, 5) }, 0, "Saved", "success", "Saved to the project folder at 09:05 AM."],
    [{ kind: "idle" }, 0, "No edits yet", "neutral", "Edits are saved to the project folder when you press Ctrl+S."],
  ] as const)("%j with %i dirty", (state, dirty, label, tone, detail) => {
    expect(saveChip(state, dirty)).toEqual({ label, tone, detail });
  });
});

describe("nextActive", () => {
  it.each([
    [["a", "b", "c"], "b", "b", "a"],
    [["a", "b", "c"], "a", "a", "b"],
    [["a"], "a", "a", null],
    [["a", "b"], "b", "a", "a"],
  ])("closing %j's %s with %s active gives %s", (tabs, path, active, next) => {
    expect(nextActive(tabs, path, active)).toBe(next);
  });
});
