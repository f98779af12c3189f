// The code editor component, wrapped once for every host. It is large, so hosts reach
// it only through loadEditor (useCodeEditor), which loads this module on first use.
import Editor, { loader, type OnMount } from "@monaco-editor/react";
import * as monaco from "monaco-editor/esm/vs/editor/editor.api.js";
import "monaco-editor/esm/vs/editor/edcore.main.js";
import "monaco-editor/esm/vs/language/json/monaco.contribution.js";
import "monaco-editor/esm/vs/language/typescript/monaco.contribution.js";
import { editorLabel, isEditorCancellation, registerEditorThemes } from "./monacoSetup";

// Colouring for every language the editor knows; language services only for JSON and
// the scripts, whose workers are bundled.
import.meta.glob("/node_modules/monaco-editor/esm/vs/basic-languages/*/*.contribution.js", { eager: true });

// The editor instance in our own assets, never one from the network.
loader.config({ monaco });

// The editor cancels its own pending work with a rejection nobody awaits: in WebKit its
// clipboard service hands the browser a promise on every click and key press and cancels
// the one before, and disposing a model or an editor ends its timers the same way. Those
// reach the window as unhandled ("Canceled: Canceled"); they are dropped from the moment
// the editor loads, and every other rejection is left as it is.
window.addEventListener("unhandledrejection", (e) => {
  if (isEditorCancellation(e.reason)) e.preventDefault();
});

export type EditorInstance = monaco.editor.IStandaloneCodeEditor;

export type CodeEditorProps = {
  // One model per path; its text and view state are kept across switches.
  path: string;
  language: string;
  value: string;
  options: monaco.editor.IStandaloneEditorConstructionOptions;
  theme?: string;
  onChange?: (value: string) => void;
  onMount?: (editor: EditorInstance) => void;
  // The cursor's line and column, 1-based, when the editor starts and whenever it moves.
  onCursor?: (line: number, column: number) => void;
};

export default function CodeEditor({
  path,
  language,
  value,
  options,
  theme = "quorin-dark",
  onChange,
  onMount,
  onCursor,
}: CodeEditorProps) {
  const mounted: OnMount = (editor) => {
    if (onCursor) {
      const position = editor.getPosition();
      if (position) onCursor(position.lineNumber, position.column);
      editor.onDidChangeCursorPosition((e) => onCursor(e.position.lineNumber, e.position.column));
    }
    onMount?.(editor);
  };
  return (
    <Editor
      path={path}
      language={language}
      value={value}
      theme={theme}
      // The name says how to leave the editor with the keyboard, since Tab indents in it.
      options={{ ariaLabel: editorLabel(options.readOnly === true), ...options }}
      loading={null}
      onChange={(v) => onChange?.(v ?? "")}
      onMount={mounted}
    />
  );
}

// Initialises the component; resolves once it can render.
export async function initEditor(): Promise<void> {
  const instance = await loader.init();
  registerEditorThemes(instance);
}

// Gives the kept model of `path`, shown or not, the text the host now holds for it, so
// a later edit starts from that text.
export function replaceModelText(path: string, text: string): void {
  const model = monaco.editor.getModel(monaco.Uri.parse(path));
  if (model && model.getValue() !== text) model.setValue(text);
}

// Drops the editor's copy of a file that is no longer open, when it has one.
export function disposeModel(path: string): void {
  monaco.editor.getModel(monaco.Uri.parse(path))?.dispose();
}
