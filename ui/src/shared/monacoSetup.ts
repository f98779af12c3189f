// What every host of the code editor shares: its language workers, which are files of
// our own origin and never fetched from the network, its two themes, its options and
// the workbench's rule for a file's language. Imported when the interface script
// loads, so the worker chooser is in place before any editor starts; the editor itself
// loads only when a host asks for it (useCodeEditor).
import type * as Monaco from "monaco-editor/esm/vs/editor/editor.api.js";
import EditorWorker from "monaco-editor/esm/vs/editor/editor.worker?worker";
import JsonWorker from "monaco-editor/esm/vs/language/json/json.worker?worker";
import TsWorker from "monaco-editor/esm/vs/language/typescript/ts.worker?worker";

export function workerFor(label: string): Worker {
  const options = { name: label };
  if (label === "json") return new JsonWorker(options);
  if (label === "typescript" || label === "javascript") return new TsWorker(options);
  return new EditorWorker(options);
}

self.MonacoEnvironment = { getWorker: (_workerId: string, label: string) => workerFor(label) };

export const FONT_STACK = 'var(--font-mono), ui-monospace, "SF Mono", SFMono-Regular, Menlo, Consolas, monospace';

type ThemeData = Monaco.editor.IStandaloneThemeData;

const repeat = (keys: string[], value: string) => Object.fromEntries(keys.map((k) => [k, value]));
const numbered = (prefix: string, from = 1) => Array.from({ length: 7 - from }, (_, i) => `${prefix}${i + from}`);

export const QUORIN_DARK: ThemeData = {
  base: "vs-dark",
  inherit: true,
  rules: [
    { token: "keyword", foreground: "9BB0FF" },
    { token: "string", foreground: "B7AEFF" },
    { token: "attribute.name", foreground: "A1A1AA" },
    { token: "tag", foreground: "52B99A" },
    { token: "function", foreground: "A8ACF5" },
    { token: "comment", foreground: "6E7388", fontStyle: "italic" },
    { token: "number", foreground: "8B7CF6" },
  ],
  colors: {
    ...repeat(["editor.background", "editorGutter.background"], "#0E0F16"),
    ...repeat(["editor.foreground", "editorLineNumber.activeForeground", "editorCursor.foreground"], "#F1F2F8"),
    "editorLineNumber.foreground": "#6E7388",
    "editorWidget.background": "#202230",
    "editorWidget.border": "#313449",
    "editor.selectionBackground": "#656BE72E",
    "editor.inactiveSelectionBackground": "#656BE718",
    "editor.lineHighlightBackground": "#191B26",
    "editor.lineHighlightBorder": "#00000000",
  },
};

export const QUORIN_LIGHT: ThemeData = {
  base: "vs",
  inherit: true,
  rules: [
    { token: "keyword", foreground: "d73a49" },
    { token: "string", foreground: "032f62" },
    { token: "attribute.name", foreground: "e36209" },
    { token: "tag", foreground: "22863a" },
    { token: "function", foreground: "005cc5" },
    { token: "comment", foreground: "6a737d", fontStyle: "italic" },
    { token: "number", foreground: "005cc5" },
  ],
  colors: {
    ...repeat(["editor.background", "editorGutter.background"], "#ffffff"),
    ...repeat(["editor.foreground", "editorCursor.foreground"], "#24292e"),
    "editorLineNumber.foreground": "#6a737d",
    "editorLineNumber.activeForeground": "#0a0a0a",
    "editorWidget.background": "#f9f8f6",
    "editorWidget.border": "#0a0a0a14",
    ...repeat(
      ["editorIndentGuide.background", ...numbered("editorIndentGuide.background"), ...numbered("editorBracketPairGuide.background")],
      "#0a0a0a14",
    ),
    ...repeat(
      [
        "editorIndentGuide.activeBackground",
        ...numbered("editorIndentGuide.activeBackground"),
        ...numbered("editorBracketPairGuide.activeBackground"),
        "editorBracketMatch.border",
      ],
      "#0a0a0a29",
    ),
    ...repeat(
      [...numbered("editorBracketHighlight.foreground"), "editorBracketHighlight.unexpectedBracket.foreground"],
      "#6a737d",
    ),
    ...repeat(
      [
        "editor.wordHighlightBackground",
        "editor.wordHighlightStrongBackground",
        "editor.wordHighlightTextBackground",
        "editor.selectionHighlightBackground",
      ],
      "#005cc51f",
    ),
    "editor.selectionBackground": "#005cc52e",
    "editor.inactiveSelectionBackground": "#005cc518",
    "editor.lineHighlightBackground": "#f6f8fa",
    ...repeat(
      [
        "editorBracketMatch.background",
        "editor.lineHighlightBorder",
        "editor.wordHighlightBorder",
        "editor.wordHighlightStrongBorder",
        "editor.wordHighlightTextBorder",
        "editor.selectionHighlightBorder",
        "editorOverviewRuler.wordHighlightForeground",
        "editorOverviewRuler.wordHighlightStrongForeground",
        "editorOverviewRuler.bracketMatchForeground",
        "editorOverviewRuler.selectionHighlightForeground",
      ],
      "#00000000",
    ),
    "editorError.foreground": "#cf222e",
    "editorWarning.foreground": "#9a6700",
  },
};

type ThemeHost = { editor: { defineTheme(name: string, data: ThemeData): void } };

let themesRegistered = false;

// Registers both themes the first time any host's editor is ready; later calls do nothing.
export function registerEditorThemes(monaco: ThemeHost): void {
  if (themesRegistered) return;
  themesRegistered = true;
  monaco.editor.defineTheme("quorin-dark", QUORIN_DARK);
  monaco.editor.defineTheme("quorin-light", QUORIN_LIGHT);
}

export function editorOptions(fontSize: number, readOnly: boolean): Monaco.editor.IStandaloneEditorConstructionOptions {
  return {
    readOnly,
    fontSize,
    lineHeight: Math.round(fontSize * 1.6),
    fontFamily: FONT_STACK,
    fontLigatures: false,
    minimap: { enabled: false },
    automaticLayout: true,
    scrollBeyondLastLine: false,
    smoothScrolling: true,
    mouseWheelScrollSensitivity: 1,
    fixedOverflowWidgets: true,
    stickyScroll: { enabled: false },
    wordWrap: "off",
    padding: { top: 16, bottom: 16 },
    renderLineHighlight: "line",
    cursorBlinking: "solid",
    overviewRulerLanes: 0,
    guides: {
      indentation: true,
      highlightActiveIndentation: true,
      bracketPairs: false,
      bracketPairsHorizontal: false,
      highlightActiveBracketPair: false,
    },
    bracketPairColorization: { enabled: false },
    matchBrackets: "never",
    occurrencesHighlight: "singleFile",
    selectionHighlight: true,
    scrollbar: {
      vertical: "auto",
      horizontal: "auto",
      verticalScrollbarSize: 10,
      horizontalScrollbarSize: 10,
      alwaysConsumeMouseWheel: true,
      useShadows: false,
    },
  };
}

// The editor's own key that switches Tab between indenting and moving the focus.
export function tabFocusKey(userAgent: string = navigator.userAgent): string {
  return userAgent.includes("Macintosh") ? "Ctrl+Shift+M" : "Ctrl+M";
}

// An editable editor keeps Tab for indenting; these say how to leave it with the keyboard.
export const tabHint = (key: string = tabFocusKey()) => `Tab indents. Press ${key} to make Tab move the focus, and again to indent.`;
export const tabHintShort = (key: string = tabFocusKey()) => `${key}: Tab moves focus`;

// The editor's accessible name. A read-only editor lets Tab move the focus as usual.
export function editorLabel(readOnly: boolean, key: string = tabFocusKey()): string {
  return readOnly ? "Code editor, read-only." : `Code editor. ${tabHint(key)}`;
}

// The session workbench's language by the path's ending, case-sensitive.
export function workbenchLanguage(path: string): string {
  if (path.endsWith(".py")) return "python";
  if (path.endsWith(".md")) return "markdown";
  if (path.endsWith(".yaml") || path.endsWith(".yml")) return "yaml";
  if (path.endsWith(".json")) return "json";
  return "plaintext";
}

// The editor's own cancellation error, as it names itself; nothing else is named so.
export function isEditorCancellation(reason: unknown): boolean {
  return reason instanceof Error && reason.name === "Canceled" && reason.message === "Canceled";
}
