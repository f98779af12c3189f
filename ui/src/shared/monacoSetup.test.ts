import { describe, expect, it, vi } from "vitest";

vi.mock("monaco-editor/esm/vs/editor/editor.worker?worker", () => ({ default: class { kind = "editor"; constructor(public options: unknown) {} } }));
vi.mock("monaco-editor/esm/vs/language/json/json.worker?worker", () => ({ default: class { kind = "json"; constructor(public options: unknown) {} } }));
vi.mock("monaco-editor/esm/vs/language/typescript/ts.worker?worker", () => ({ default: class { kind = "ts"; constructor(public options: unknown) {} } }));

const setup = await import("./monacoSetup");

describe("workers", () => {
  it.each([
    ["json", "json"],
    ["typescript", "ts"],
    ["javascript", "ts"],
    ["css", "editor"],
    ["html", "editor"],
    ["python", "editor"],
  ])("label %s gets the %s worker, named by its label", (label, kind) => {
    const worker = self.MonacoEnvironment!.getWorker!("workerMain.js", label) as unknown as { kind: string; options: unknown };
    expect(worker.kind).toBe(kind);
    expect(worker.options).toEqual({ name: label });
  });
});

it.each([
  [13, 21],
  [14, 22],
  [15, 24],
  [16, 26],
  [18, 29],
  [20, 32],
])("font size %i gives a line height of %i", (size, height) => {
  const options = setup.editorOptions(size, true);
  expect(options).toMatchObject({ fontSize: size, lineHeight: height, readOnly: true, minimap: { enabled: false }, matchBrackets: "never" });
});

it.each([
  ["main.py", "python"],
  ["notes.md", "markdown"],
  ["notes.MD", "plaintext"],
  ["config.yml", "yaml"],
  ["a.yaml", "yaml"],
  ["package.json", "json"],
  ["app.js", "plaintext"],
])("%s is edited as %s in the workbench", (path, language) => expect(setup.workbenchLanguage(path)).toBe(language));

it("registers the two themes once for every host", () => {
  const defineTheme = vi.fn();
  setup.registerEditorThemes({ editor: { defineTheme } });
  setup.registerEditorThemes({ editor: { defineTheme } });
  expect(defineTheme.mock.calls.map((c) => c[0])).toEqual(["quorin-dark", "quorin-light"]);
  expect(setup.QUORIN_LIGHT.colors["editorIndentGuide.background6"]).toBe("#0a0a0a14");
  expect(setup.QUORIN_LIGHT.colors["editorBracketHighlight.foreground6"]).toBe("#6a737d");
  expect(setup.QUORIN_DARK.colors["editor.background"]).toBe("#0E0F16");
});

describe("the editor's cancellations", () => {
  const canceled = Object.assign(new Error("Canceled"), { name: "Canceled" });
  it.each<[string, unknown, boolean]>([
    ["the editor's cancellation", canceled, true],
    ["an error of another name", new Error("Canceled"), false],
    ["a cancellation with another message", Object.assign(new Error("operation is manually canceled"), { name: "Canceled" }), false],
    ["the loader's cancellation record", { type: "cancelation", msg: "operation is manually canceled" }, false],
    ["a text", "Canceled", false],
    ["nothing", undefined, false],
  ])("%s", (_, reason, expected) => {
    expect(setup.isEditorCancellation(reason)).toBe(expected);
  });
});

describe("how to leave the editor with the keyboard", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "Ctrl+M"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", "Ctrl+Shift+M"],
  ])("the editor's key under %s is %s", (agent, key) => expect(setup.tabFocusKey(agent)).toBe(key));

  it("names the key in an editable editor's name and not in a read-only one's", () => {
    // The editor's only name was "Editor content", though Tab indents in it until Ctrl+M.
    expect(setup.editorLabel(false, "Ctrl+M")).toBe("Code editor. Tab indents. Press Ctrl+M to make Tab move the focus, and again to indent.");
    expect(setup.editorLabel(true, "Ctrl+M")).toBe("Code editor, read-only.");
    expect(setup.tabHintShort("Ctrl+M")).toBe("Ctrl+M: Tab moves focus");
  });
});
