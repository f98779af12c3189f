import { afterEach, describe, expect, it, vi } from "vitest";
import {
  categoryTotals,
  changeSummary,
  changeText,
  collectionDigest,
  fileCategory,
  gitStateLabel,
  sha256Hex,
  skippedGroups,
  uncommittedText,
  WEB_CRYPTO_MISSING,
  type ManifestFile,
} from "./manifest";

const enc = new TextEncoder();
const ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

afterEach(() => vi.unstubAllGlobals());

describe("the collection digest", () => {
  it("is the SHA-256 of path, NUL, size, NUL, hash and a line feed per file", async () => {
    expect(await sha256Hex(enc.encode("abc"))).toBe(ABC);
    const files = [{ path: "a.txt", size: 3, sha256: ABC }];
    expect(await collectionDigest(files)).toBe(await sha256Hex(enc.encode(`a.txt\u00003\u0000${ABC}\n`)));
  });

  it("does not depend on the order and follows a size of its own", async () => {
    const a = { path: "a", size: 1, sha256: ABC };
    const b = { path: "B", size: 2, sha256: ABC };
    expect(await collectionDigest([a, b])).toBe(await collectionDigest([b, a]));
    expect(await collectionDigest([a, { ...b, size: 3 }])).not.toBe(await collectionDigest([a, b]));
  });

  it("hashes only the bytes a view covers", async () => {
    const whole = enc.encode("xxabcxx");
    expect(await sha256Hex(whole.subarray(2, 5))).toBe(ABC);
  });

  it("fails plainly without Web Crypto", async () => {
    vi.stubGlobal("crypto", undefined);
    await expect(sha256Hex(enc.encode("abc"))).rejects.toThrow(WEB_CRYPTO_MISSING);
  });
});

const file = (path: string, size = 1, sha256 = "h"): ManifestFile => ({ path, size, sha256 });

describe("changeSummary", () => {
  it("finds nothing between a list and itself", () => {
    const list = [file("a"), file("b")];
    const summary = changeSummary(list, list);
    expect(summary.files).toEqual([]);
    expect(changeText(summary)).toBe("No file changes");
  });

  it("lists removed, changed and added files in path order", () => {
    const summary = changeSummary([file("a"), file("b", 1, "old")], [file("b", 2, "new"), file("c", 5)]);
    expect(summary.files).toEqual([
      { path: "a", kind: "removed", before: 1 },
      { path: "b", kind: "changed", before: 1, after: 2 },
      { path: "c", kind: "added", after: 5 },
    ]);
    expect(changeText(summary)).toBe("1 added, 1 changed, 1 removed");
  });

  it("counts a file whose size alone changed", () => {
    expect(changeSummary([file("a", 1)], [file("a", 2)]).changed).toBe(1);
  });
});

describe("the git state texts", () => {
  const ok = (head: object, extra: object = {}) => ({ status: "ok", head, ...extra });
  it.each<[unknown, string | null, string | null]>([
    [undefined, "Git state not recorded", null],
    [{ status: "none" }, "Not a git repository", null],
    [{ status: "not_collected", reason: "too many files" }, "Git state not collected: too many files", null],
    [{ status: "unsupported", layout: "reftable" }, "Git layout not supported (reftable)", null],
    [
      ok({ kind: "branch", branch: "main", revision: "0123456789abcdef" }, { dirty: true, trackedModified: 1, untrackedIncluded: 2 }),
      "main at 0123456",
      "Uncommitted changes: 1 tracked file modified, 2 untracked files included",
    ],
    [ok({ kind: "detached", revision: "fedcba9876" }, { dirty: "unknown" }), "detached HEAD at fedcba9", "Uncommitted changes could not be ruled out"],
    [ok({ kind: "branch", branch: "dev" }, { dirty: true }), "dev, no commits yet", "Uncommitted changes"],
    [{ status: "later" }, null, null],
  ])("%o reads %s", (git, label, uncommitted) => {
    expect(gitStateLabel(git)?.label ?? null).toBe(label);
    expect(uncommittedText(git)).toBe(uncommitted);
  });

  it("tells a proven dirty tree from one that could not be proven clean", () => {
    expect(gitStateLabel({ status: "ok", head: { kind: "branch", branch: "m", revision: "r" }, dirty: true })?.dirty).toBe(true);
    expect(gitStateLabel({ status: "ok", head: { kind: "branch", branch: "m", revision: "r" }, dirty: false })?.dirty).toBe("unknown");
  });
});

describe("file categories", () => {
  it.each([
    ["docs/guide.md", "docs"],
    ["src/app.test.ts", "tests"],
    ["Makefile", "config"],
    ["styles/site.css", "source"],
    ["logo.svg", "other"],
    ["tests/fixture.json", "tests"],
    ["test_parser.py", "tests"],
    ["Test_parser.py", "source"],
    ["doc/diagram.png", "docs"],
    ["README.MD", "docs"],
    ["tsconfig.JSON", "config"],
    ["makefile", "other"],
  ])("%s is %s", (path, category) => {
    expect(fileCategory(path)).toBe(category);
  });

  it("totals each category in a fixed order and leaves out empty ones", () => {
    expect(categoryTotals([file("README.md", 10), file("a.ts", 2), file("b.go", 3)])).toEqual([
      { category: "source", label: "Source code", count: 2, bytes: 5 },
      { category: "docs", label: "Documentation", count: 1, bytes: 10 },
    ]);
  });
});

describe("skippedGroups", () => {
  it("puts the largest group first and keeps the first-seen order among equals", () => {
    const groups = skippedGroups([
      { path: "a", reason: "ignored" },
      { path: "b", reason: "not_source" },
      { path: "c", reason: "not_source" },
      { path: "d", reason: "symlink" },
    ]);
    expect(groups.map((g) => [g.label, g.entries.length])).toEqual([
      ["binary, generated, lockfile or unsupported type", 2],
      ["left out by .gitignore or .quorinignore", 1],
      ["symbolic link or junction (never followed)", 1],
    ]);
  });
});
