import { describe, expect, it } from "vitest";
import {
  clockText,
  decodeSyncView,
  fileIcon,
  groupByFolder,
  isReadOnly,
  parseMilestone,
  recoveredMessage,
  renderBriefMarkdown,
  saveState,
  syncLabel,
  timerText,
  type Tab,
} from "./logic";

const tab = (over: Partial<Tab> = {}): Tab => ({
  path: "a.py",
  content: "",
  rev: 1,
  dirty: false,
  saving: false,
  saveError: null,
  ...over,
});

describe("clockText", () => {
  it.each([
    [0, "00:00"],
    [999, "00:00"],
    [59 * 60_000 + 7_000, "59:07"],
    [3_723_000, "1:02:03"],
    [3_725_000, "1:02:05"],
    [-5_000, "00:00"],
  ])("%i ms reads %s", (ms, text) => expect(clockText(ms)).toBe(text));
});

describe("timerText", () => {
  const start = Date.parse("2026-03-10T09:00:00Z");
  it("counts down to the end, never below zero, and names an untimed task", () => {
    expect(timerText("2026-03-10T10:02:05Z", start, 0)).toBe("1:02:05 remaining");
    expect(timerText("2026-03-10T09:00:10Z", start, 60_000)).toBe("00:00 remaining");
    expect(timerText(null, start, 0)).toBe("Untimed task");
    expect(timerText("not a time", start, 0)).toBe("Untimed task");
  });
});

describe("syncLabel", () => {
  it.each([
    ["saved_local", 0, "Saved on this device"],
    ["saved_local", 1, "Saved on this device · 1 file not yet synced"],
    ["saved_local", 3, "Saved on this device · 3 files not yet synced"],
    ["syncing", 2, "Syncing…"],
    ["synced", 0, "Saved remotely"],
    ["sync_failed", 2, "Sync failed"],
    ["conflict", 1, "Sync conflict — review"],
  ])("%s with %i unsynced reads %s", (phase, n, text) => expect(syncLabel(phase, n)).toBe(text));
});

describe("saveState", () => {
  it.each([
    [null, "Saved on this device", "ok"],
    [tab(), "Saved on this device", "ok"],
    [tab({ dirty: true }), "Unsaved changes", "pending"],
    [tab({ dirty: true, saving: true }), "Saving…", "none"],
    [tab({ dirty: true, saving: true, saveError: "disk" }), "Save failed", "error"],
  ])("%o reads %s", (t, label, tone) => expect(saveState(t)).toEqual({ label, tone }));
});

describe("fileIcon", () => {
  it.each([
    ["src/app.py", "🐍"],
    ["a.TS", "📘"],
    ["b.tsx", "📘"],
    ["c.mjs", "📄"],
    ["c.jsx", "📙"],
    ["README.md", "📝"],
    ["cfg.yml", "⚙️"],
    ["Makefile", "📄"],
    ["json", "⚙️"],
  ])("%s shows %s", (path, icon) => expect(fileIcon(path)).toBe(icon));
});

it("groups files by folder, top level first, each folder on its own", () => {
  const files = ["src/util/x.py", "README.md", "src/b.py", "src/a.py", "BRIEF.md"].map((path) => ({ path, rev: 0, bytes: 0 }));
  expect(groupByFolder(files).map((g) => [g.folder, g.files.map((f) => f.path)])).toEqual([
    ["", ["README.md", "BRIEF.md"]],
    ["src", ["src/b.py", "src/a.py"]],
    ["src/util", ["src/util/x.py"]],
  ]);
});

it.each([
  ["BRIEF.md", "s1", true],
  ["tests/test_a.py", "s1", false],
  ["tests/checks.mjs", "sample-retry", true],
  ["src/retry.mjs", "sample-retry", false],
])("%s in %s is read-only: %s", (path, session, readOnly) => expect(isReadOnly(session, path)).toBe(readOnly));

describe("parseMilestone", () => {
  it.each([
    ['{"milestones":[{"id":"m1","title":"Rate limits","body":"Add 429."},{"id":"m2"}]}', { id: "m1", title: "Rate limits", body: "Add 429." }],
    ['{"milestones":[]}', null],
    ["not json", null],
    ['{"other":1}', null],
    ["[1]", null],
  ])("%s gives %o", (content, milestone) => expect(parseMilestone(content)).toEqual(milestone));
});

it.each([
  [{ kind: "resume_active", unsynced_paths: ["a", "b"], server_revision: 3 }, "Recovered 2 unsynced files from before the restart — saved on this device, not yet acknowledged by the server."],
  [{ kind: "resume_active", unsynced_paths: ["a"] }, "Recovered 1 unsynced file from before the restart — saved on this device, not yet acknowledged by the server."],
  [{ kind: "resume_active", unsynced_paths: [] }, null],
  [{ kind: "none" }, null],
])("recovery %o tells %s", (verdict, text) => expect(recoveredMessage(verdict)).toBe(text));

it("reads a sync view and refuses what is none", () => {
  expect(decodeSyncView({ phase: "conflict", dirty_paths: ["a", 3], last_error: null, server_revision: 4, conflict_server_rev: 5 })).toEqual({
    phase: "conflict",
    dirty_paths: ["a"],
    last_error: null,
    server_revision: 4,
    conflict_server_rev: 5,
    last_synced_at: null,
  });
  expect(decodeSyncView(null)).toBeNull();
  expect(decodeSyncView({})).toBeNull();
});

describe("renderBriefMarkdown", () => {
  it.each([
    ["# Title", "<h1>Title</h1>"],
    ["### Three", "<h3>Three</h3>"],
    ["#### Four", "<p>#### Four</p>"],
    ["#NoSpace", "<p>#NoSpace</p>"],
    ["- one\n  * two\nafter", "<ul><li>one</li><li>two</li></ul><p>after</p>"],
    ["a\n\n\nb", "<p>a</p><p>b</p>"],
    ["Use `x < y` and **bold** text", "<p>Use <code>x &lt; y</code> and <strong>bold</strong> text</p>"],
    ["```\n<b>raw</b> & **not bold**\n```", "<pre><code>&lt;b&gt;raw&lt;/b&gt; &amp; **not bold**\n</code></pre>"],
    ["- item\n```\ncode", "<ul><li>item</li></ul><pre><code>code\n</code></pre>"],
    ["<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"],
  ])("%j renders %s", (source, html) => expect(renderBriefMarkdown(source)).toBe(html));
});
