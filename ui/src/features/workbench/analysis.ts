// A heuristic, interface-side reading of the workspace's text against a copy taken at
// the first analysis: structure, markers and changes for a human reviewer. It counts,
// it never judges, and it never changes a file. Loaded on demand.
import { sessionClient } from "../../bridge";
import { isRecord, list, text } from "../../shared/decode";
import { localStore, readText, writeText, type Store } from "../../shared/storage";
import { decodeFileContent, decodeFiles } from "./logic";

export type FileText = { path: string; content: string };
export type Language = "python" | "typescript" | "javascript" | "other";
export type FunctionKind = "function" | "method" | "class";

export type FunctionRecord = {
  name: string;
  kind: FunctionKind;
  startLine: number;
  endLine: number;
  length: number;
  maxNesting: number;
  hasErrorHandling: boolean;
  isTest: boolean;
};

export type Marker = { line: number; text: string };
export type NamingIssue = { line: number; name: string; issue: string };

export type FileAnalysis = {
  path: string;
  language: Language;
  functions: FunctionRecord[];
  todos: Marker[];
  namingIssues: NamingIssue[];
  changed: boolean;
  linesAdded: number;
  linesRemoved: number;
};

export type AnalysisReport = {
  generatedAt: string;
  fileCount: number;
  filesChanged: number;
  totalLinesAdded: number;
  totalLinesRemoved: number;
  files: FileAnalysis[];
  functionsAdded: { file: string; name: string; kind: FunctionKind }[];
  functionsRemoved: { file: string; name: string }[];
  coverage: { functionName: string; file: string; referencedByTests: string[] }[];
  signals: {
    longFunctions: { file: string; name: string; lines: number }[];
    deepNesting: { file: string; name: string; depth: number }[];
    missingErrorHandling: { file: string; name: string }[];
    todoCount: number;
    testFiles: string[];
  };
  scope: string;
};

export const SCOPE =
  "Heuristic static analysis of workspace text. It counts structure, not quality: long functions and missing try/except are signals for a human reviewer, never verdicts.";

const LONG_FUNCTION = 40;
const DEEP_NESTING = 4;
const NEEDS_ERROR_HANDLING = 10;
const MARKER_TEXT = 80;
const TAB = "    ";
const NAMING_ISSUE = "camelCase function name in a snake_case codebase";

export function languageOf(path: string): Language {
  if (path.endsWith(".py")) return "python";
  if (path.endsWith(".ts") || path.endsWith(".tsx")) return "typescript";
  if (path.endsWith(".js") || path.endsWith(".jsx")) return "javascript";
  return "other";
}

export function isTestFile(path: string): boolean {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return (
    name.startsWith("test_") ||
    name.endsWith("_test.py") ||
    name.includes(".test.") ||
    name.includes(".spec.") ||
    path.includes("/tests/") ||
    path.includes("/__tests__/")
  );
}

const columns = (whiteSpace: string) => whiteSpace.replace(/\t/g, TAB).length;

type OutlineEntry = { name: string; kind: FunctionKind; line: number; indent: number };

const DEFINITION = /^(\s*)(?:async\s+)?(def|class)\s+([A-Za-z_][A-Za-z0-9_]*)/;

function pythonOutline(lines: string[]): OutlineEntry[] {
  const entries: OutlineEntry[] = [];
  let lastClass: OutlineEntry | null = null;
  lines.forEach((line, i) => {
    const m = DEFINITION.exec(line);
    if (!m) return;
    const indent = columns(m[1]);
    if (m[2] === "class") {
      lastClass = { name: m[3], kind: "class", line: i + 1, indent };
      entries.push(lastClass);
      return;
    }
    const method = lastClass !== null && indent > (lastClass as OutlineEntry).indent;
    entries.push({ name: m[3], kind: method ? "method" : "function", line: i + 1, indent });
  });
  return entries;
}

function pythonFunctions(lines: string[], outline: OutlineEntry[]): FunctionRecord[] {
  const records: FunctionRecord[] = [];
  for (const entry of outline) {
    if (entry.kind === "class") continue;
    const next = outline.find((e) => e.line > entry.line);
    const endLine = next ? next.line - 1 : lines.length;
    let length = 0;
    let maxNesting = 0;
    let hasErrorHandling = false;
    for (let n = entry.line + 1; n <= endLine; n++) {
      const line = lines[n - 1];
      const trimmed = line.trim();
      if (trimmed === "" || trimmed.startsWith("#")) continue;
      length++;
      const indent = line.replace(/\t/g, TAB).length - line.trimStart().length;
      maxNesting = Math.max(maxNesting, Math.floor((indent - entry.indent) / 4) - 1);
      if (/^try\s*:/.test(trimmed) || /^except[\s:]/.test(trimmed)) hasErrorHandling = true;
    }
    records.push({
      name: entry.name,
      kind: entry.kind,
      startLine: entry.line,
      endLine,
      length,
      maxNesting,
      hasErrorHandling,
      isTest: entry.name.startsWith("test_"),
    });
  }
  for (const entry of outline) {
    if (entry.kind !== "class") continue;
    records.push({
      name: entry.name,
      kind: "class",
      startLine: entry.line,
      endLine: entry.line,
      length: 0,
      maxNesting: 0,
      hasErrorHandling: false,
      isTest: false,
    });
  }
  return records;
}

const JS_FUNCTION = /^\s*(?:export\s+)?(?:async\s+)?function\s+([A-Za-z_][A-Za-z0-9_]*)/;
const JS_ARROW = /^\s*(?:export\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(?:async\s*)?\(/;

function scriptFunctions(lines: string[], content: string): FunctionRecord[] {
  const hasErrorHandling = /try\s*\{/.test(content);
  const records: FunctionRecord[] = [];
  lines.forEach((line, i) => {
    const m = JS_FUNCTION.exec(line) ?? JS_ARROW.exec(line);
    if (!m) return;
    records.push({
      name: m[1],
      kind: "function",
      startLine: i + 1,
      endLine: i + 1,
      length: 0,
      maxNesting: 0,
      hasErrorHandling,
      isTest: m[1].startsWith("test"),
    });
  });
  return records;
}

const MARKER = /\b(TODO|FIXME|XXX|HACK)\b\s*:?\s*(.*)$/;

function markers(lines: string[]): Marker[] {
  const found: Marker[] = [];
  lines.forEach((line, i) => {
    const m = MARKER.exec(line);
    if (!m) return;
    const rest = m[2].trim().slice(0, MARKER_TEXT);
    found.push({ line: i + 1, text: rest === "" ? m[1] : `${m[1]}: ${rest}` });
  });
  return found;
}

const CAMEL_CASE = /^[a-z]+(?:[A-Z][a-z0-9]+)+$/;

// Added and removed lines, counting each distinct line; order does not matter.
export function changedLines(baseline: string, current: string): { added: number; removed: number } {
  const count = (t: string) => {
    const counts = new Map<string, number>();
    for (const line of t.split("\n")) counts.set(line, (counts.get(line) ?? 0) + 1);
    return counts;
  };
  const before = count(baseline);
  const after = count(current);
  let added = 0;
  let removed = 0;
  for (const [line, n] of after) added += Math.max(0, n - (before.get(line) ?? 0));
  for (const [line, n] of before) removed += Math.max(0, n - (after.get(line) ?? 0));
  return { added, removed };
}

export function analyseFile(file: FileText, baseline: string | undefined): FileAnalysis {
  const language = languageOf(file.path);
  const lines = file.content.split("\n");
  let functions: FunctionRecord[] = [];
  let namingIssues: NamingIssue[] = [];
  if (language === "python") {
    functions = pythonFunctions(lines, pythonOutline(lines));
    namingIssues = functions
      .filter((f) => f.kind !== "class" && CAMEL_CASE.test(f.name))
      .map((f) => ({ line: f.startLine, name: f.name, issue: NAMING_ISSUE }));
  } else if (language !== "other") {
    functions = scriptFunctions(lines, file.content);
  }
  const todos = language === "other" ? [] : markers(lines);
  let changed: boolean;
  let linesAdded = 0;
  let linesRemoved = 0;
  if (baseline === undefined) {
    changed = file.content.trim() !== "";
  } else {
    changed = baseline !== file.content;
    if (changed) ({ added: linesAdded, removed: linesRemoved } = changedLines(baseline, file.content));
  }
  return { path: file.path, language, functions, todos, namingIssues, changed, linesAdded, linesRemoved };
}

const callables = (f: FileAnalysis) => f.functions.filter((r) => r.kind !== "class");

export function analyseWorkspace(current: FileText[], baseline: FileText[], now = new Date()): AnalysisReport {
  const before = new Map(baseline.map((b) => [b.path, b.content]));
  const files = current.map((f) => analyseFile(f, before.get(f.path)));
  const baselineNames = new Map<string, string[]>();
  for (const b of baseline) {
    if (languageOf(b.path) !== "python") continue;
    const lines = b.content.split("\n");
    const names = pythonOutline(lines)
      .filter((e) => e.kind !== "class")
      .map((e) => e.name);
    baselineNames.set(b.path, [...new Set(names)]);
  }
  const testFiles = files.filter((f) => isTestFile(f.path)).map((f) => f.path);
  const contents = new Map(current.map((f) => [f.path, f.content]));

  const report: AnalysisReport = {
    generatedAt: now.toISOString(),
    fileCount: files.length,
    filesChanged: files.filter((f) => f.changed).length,
    totalLinesAdded: files.reduce((n, f) => n + f.linesAdded, 0),
    totalLinesRemoved: files.reduce((n, f) => n + f.linesRemoved, 0),
    files,
    functionsAdded: [],
    functionsRemoved: [],
    coverage: [],
    signals: { longFunctions: [], deepNesting: [], missingErrorHandling: [], todoCount: 0, testFiles },
    scope: SCOPE,
  };
  for (const f of files) {
    const known = baselineNames.get(f.path) ?? [];
    const own = callables(f);
    for (const r of own) if (!known.includes(r.name)) report.functionsAdded.push({ file: f.path, name: r.name, kind: r.kind });
    for (const name of known) if (!own.some((r) => r.name === name)) report.functionsRemoved.push({ file: f.path, name });
    if (f.changed && !isTestFile(f.path)) {
      for (const r of own) {
        if (r.isTest) continue;
        const word = new RegExp(`\\b${r.name}\\b`);
        const referencedByTests = testFiles.filter((t) => t !== f.path && word.test(contents.get(t) ?? ""));
        report.coverage.push({ functionName: r.name, file: f.path, referencedByTests });
      }
    }
    report.signals.todoCount += f.todos.length;
    for (const r of own) {
      if (r.length >= LONG_FUNCTION) report.signals.longFunctions.push({ file: f.path, name: r.name, lines: r.length });
      if (r.maxNesting >= DEEP_NESTING) report.signals.deepNesting.push({ file: f.path, name: r.name, depth: r.maxNesting });
      if (!r.hasErrorHandling && r.length >= NEEDS_ERROR_HANDLING && !r.isTest)
        report.signals.missingErrorHandling.push({ file: f.path, name: r.name });
    }
  }
  return report;
}

// What the analysis reads the workspace through; the session client unless a test says otherwise.
export type FileSource = { listFiles(): Promise<unknown>; readFile(path: string): Promise<unknown> };

const session: FileSource = {
  listFiles: () => sessionClient.listFiles(),
  readFile: (path) => sessionClient.readFile(path),
};

export async function loadCurrentFiles(source: FileSource = session): Promise<FileText[]> {
  const files = decodeFiles(await source.listFiles());
  const texts: FileText[] = [];
  for (const f of files) {
    try {
      const read = decodeFileContent(await source.readFile(f.path));
      texts.push({ path: f.path, content: read.content });
    } catch {
      // An unreadable file is left out of both sides.
    }
  }
  return texts;
}

export const baselineKey = (sessionId: string | null) => `quorin-baseline-${sessionId || "unknown"}`;

function decodeBaseline(value: string | null): FileText[] | null {
  if (!value) return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return list(parsed)
      .filter(isRecord)
      .map((f) => ({ path: text(f.path) ?? "", content: text(f.content) ?? "" }));
  } catch {
    return null;
  }
}

export async function ensureBaseline(
  sessionId: string | null,
  source: FileSource = session,
  store: Store | null = localStore(),
): Promise<FileText[]> {
  const key = baselineKey(sessionId);
  const kept = decodeBaseline(readText(store, key));
  if (kept) return kept;
  const files = await loadCurrentFiles(source);
  writeText(store, key, JSON.stringify(files));
  return files;
}

export async function runAnalysis(
  sessionId: string | null,
  source: FileSource = session,
  store: Store | null = localStore(),
): Promise<AnalysisReport> {
  const [baseline, current] = await Promise.all([ensureBaseline(sessionId, source, store), loadCurrentFiles(source)]);
  return analyseWorkspace(current, baseline);
}
