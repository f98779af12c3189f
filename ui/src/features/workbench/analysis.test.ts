import { describe, expect, it } from "vitest";
import { analyseFile, analyseWorkspace, changedLines, ensureBaseline, isTestFile, languageOf, runAnalysis, type FileSource, type FileText } from "./analysis";

const py = (content: string, path = "app.py"): FileText => ({ path, content });
const body = (n: number, indent = "        ") => Array.from({ length: n }, (_, i) => `${indent}x${i} = ${i}`).join("\n");

describe("file kinds", () => {
  it.each([
    ["a.py", "python"],
    ["a.tsx", "typescript"],
    ["a.jsx", "javascript"],
    ["a.PY", "other"],
    ["a.mjs", "other"],
  ])("%s is %s", (path, language) => expect(languageOf(path)).toBe(language));

  it.each([
    ["test_api.py", true],
    ["api_test.py", true],
    ["src/a.test.ts", true],
    ["src/a.spec.js", true],
    ["src/tests/helpers.py", true],
    ["web/__tests__/x.js", true],
    ["tests/helpers.py", false],
    ["src/api.py", false],
  ])("%s is a test file: %s", (path, test) => expect(isTestFile(path)).toBe(test));
});

describe("python outline", () => {
  it("counts each method's own body and tells a later top-level function apart", () => {
    const source = [
      "class Repo:",
      "    def load(self):",
      "        a = 1",
      "",
      "        # note",
      "        return a",
      "    async def save(self):",
      "        pass",
      "def main():",
      "    run()",
    ].join("\n");
    const f = analyseFile(py(source), undefined);
    expect(f.functions.map((r) => [r.name, r.kind, r.startLine, r.endLine, r.length])).toEqual([
      ["load", "method", 2, 6, 2],
      ["save", "method", 7, 8, 1],
      ["main", "function", 9, 10, 1],
      ["Repo", "class", 1, 1, 0],
    ]);
  });

  it("measures nesting in four-column steps, tabs as four columns", () => {
    const source = ["def deep():", "    a = 1", `${" ".repeat(20)}b = 2`, "\t\tc = 3"].join("\n");
    const [r] = analyseFile(py(source), undefined).functions;
    expect(r.maxNesting).toBe(4);
    expect(r.length).toBe(3);
  });

  it.each([
    ["    try:", true],
    ["    try :", true],
    ["    except ValueError:", true],
    ["    except:", true],
    ["    trying = 1", false],
    ["    exceptional = 1", false],
  ])("%j is error handling: %s", (line, handled) => {
    const [r] = analyseFile(py(`def f():\n${line}`), undefined).functions;
    expect(r.hasErrorHandling).toBe(handled);
  });

  it.each([
    ["getValue", true],
    ["get_value", false],
    ["getHTTPValue", false],
    ["parseRow2", true],
  ])("%s is a naming issue: %s", (name, issue) => {
    const f = analyseFile(py(`def ${name}():\n    pass`), undefined);
    expect(f.namingIssues.length > 0).toBe(issue);
  });
});

describe("markers", () => {
  it("takes the first whole upper-case word of a line and cuts its remark to 80 characters", () => {
    const remark = "r".repeat(100);
    const f = analyseFile(py(`# TODO: ${remark}\n# todo lower\n# FIXME\nx = 1  # XXX  later HACK\n# TODOS`), undefined);
    expect(f.todos).toEqual([
      { line: 1, text: `TODO: ${"r".repeat(80)}` },
      { line: 3, text: "FIXME" },
      { line: 4, text: "XXX: later HACK" },
    ]);
  });
  it("are not looked for in other files", () => {
    expect(analyseFile({ path: "notes.md", content: "TODO: x" }, undefined).todos).toEqual([]);
  });
});

it("finds script functions without naming issues", () => {
  const source = "export async function loadAll() {}\nconst save = async (x) => x;\nconst n = 3;\nfunction testThing() { try { x() } catch {} }";
  const f = analyseFile({ path: "a.js", content: source }, undefined);
  expect(f.functions.map((r) => [r.name, r.startLine, r.hasErrorHandling, r.isTest])).toEqual([
    ["loadAll", 1, true, false],
    ["save", 2, true, false],
    ["testThing", 4, true, true],
  ]);
  expect(f.namingIssues).toEqual([]);
});

it.each([
  ["a\nb", "b\na", 0, 0],
  ["a\nb", "a\nb\nc", 1, 0],
  ["a\na\nb", "a", 0, 2],
  ["", "x\ny", 2, 1],
])("%j to %j adds %i and removes %i lines", (before, after, added, removed) =>
  expect(changedLines(before, after)).toEqual({ added, removed }));

describe("workspace analysis", () => {
  it("reports nothing changed at the first analysis and the new function after an edit", () => {
    const base = [py("def load():\n    pass\n")];
    const first = analyseWorkspace(base, base);
    expect(first.filesChanged).toBe(0);
    expect(first.functionsAdded).toEqual([]);

    const edited = [py("def load():\n    pass\n\ndef parse_row(r):\n    return r\n")];
    const next = analyseWorkspace(edited, base);
    expect(next.functionsAdded).toEqual([{ file: "app.py", name: "parse_row", kind: "function" }]);
    expect(next.filesChanged).toBe(1);
    expect(next.totalLinesAdded).toBe(3);
  });

  it("lists removed functions, skips deleted files and counts swapped lines as changed only", () => {
    const base = [py("def a():\n    pass\ndef b():\n    pass"), py("x = 1", "gone.py"), py("one\ntwo", "swap.py")];
    const report = analyseWorkspace([py("def a():\n    pass"), py("two\none", "swap.py")], base);
    expect(report.functionsRemoved).toEqual([{ file: "app.py", name: "b" }]);
    expect(report.files.map((f) => f.path)).toEqual(["app.py", "swap.py"]);
    const swap = report.files[1];
    expect([swap.changed, swap.linesAdded, swap.linesRemoved]).toEqual([true, 0, 0]);
  });

  it("raises the three signals and finds test references by whole word", () => {
    const long = `def long_one():\n${body(45, "    ")}`;
    const nested = `def nested():\n${" ".repeat(20)}x = 1`;
    const plain = `def plain():\n${body(12, "    ")}`;
    const testing = `def test_parse():\n${body(12, "    ")}`;
    const app = py([long, nested, plain, testing].join("\n"));
    const tests = py("from app import plain\nplain()\nlong_ones()", "tests/test_app.py");
    const report = analyseWorkspace([app, tests], []);
    expect(report.signals.longFunctions).toEqual([{ file: "app.py", name: "long_one", lines: 45 }]);
    expect(report.signals.deepNesting).toEqual([{ file: "app.py", name: "nested", depth: 4 }]);
    expect(report.signals.missingErrorHandling.map((f) => f.name)).toEqual(["long_one", "plain"]);
    expect(report.signals.testFiles).toEqual(["tests/test_app.py"]);
    const cover = Object.fromEntries(report.coverage.map((c) => [c.functionName, c.referencedByTests]));
    expect(cover).toEqual({ long_one: [], nested: [], plain: ["tests/test_app.py"] });
  });

  it("lists every script function as added, since no names come from script baselines", () => {
    const file = { path: "a.ts", content: "function keep() {}" };
    expect(analyseWorkspace([file], [file]).functionsAdded).toEqual([{ file: "a.ts", name: "keep", kind: "function" }]);
  });
});

describe("loading", () => {
  const source = (files: Record<string, string>, failing: string[] = []): FileSource => ({
    listFiles: async () => Object.keys(files).map((path) => ({ path, rev: 1, bytes: 1 })),
    readFile: async (path) => {
      if (failing.includes(path)) throw new Error("unreadable");
      return { path, content: files[path], rev: 1 };
    },
  });
  const memory = () => {
    const kept = new Map<string, string>();
    return { getItem: (k: string) => kept.get(k) ?? null, setItem: (k: string, v: string) => void kept.set(k, v), kept };
  };

  it("takes the baseline at the first analysis and compares with it afterwards", async () => {
    const store = memory();
    const files = { "app.py": "def a():\n    pass\n" };
    expect((await runAnalysis("s1", source(files), store)).filesChanged).toBe(0);
    expect(store.kept.has("quorin-baseline-s1")).toBe(true);
    const later = await runAnalysis("s1", source({ "app.py": "def a():\n    pass\ndef b():\n    pass\n" }), store);
    expect(later.functionsAdded.map((f) => f.name)).toEqual(["b"]);
  });

  it("leaves unreadable files out and keeps no baseline for a session under another key", async () => {
    const store = memory();
    const baseline = await ensureBaseline(null, source({ "a.py": "x", "b.py": "y" }, ["b.py"]), store);
    expect(baseline).toEqual([{ path: "a.py", content: "x" }]);
    expect([...store.kept.keys()]).toEqual(["quorin-baseline-unknown"]);
  });

  it("takes the current files as baseline when storage refuses, and fails with the listing", async () => {
    const refusing = { getItem: () => null, setItem: () => { throw new Error("full"); } };
    const report = await runAnalysis("s2", source({ "a.py": "def f():\n    pass" }), refusing);
    expect(report.filesChanged).toBe(0);
    const broken: FileSource = { listFiles: () => Promise.reject({ message: "no session", ref: "QUORIN-E1001" }), readFile: async () => null };
    await expect(runAnalysis("s3", broken, memory())).rejects.toEqual({ message: "no session", ref: "QUORIN-E1001" });
  });
});
