// The code editor component, wrapped once for every host. It is large, so hosts reach
// it only through loadEditor (useCodeEditor), which loads this module on first use.
import Editor, { loader, type OnMount } from "@monaco-editor/react";
import { useEffect, useMemo, useRef, useState } from "react";
import * as monaco from "monaco-editor/esm/vs/editor/editor.api.js";
import "monaco-editor/esm/vs/editor/edcore.main.js";
import "monaco-editor/esm/vs/language/json/monaco.contribution.js";
import "monaco-editor/esm/vs/language/typescript/monaco.contribution.js";
import { editorLabel, isEditorCancellation, registerEditorThemes } from "./monacoSetup";
import { editedText, hostText, takeHostText } from "./modelText";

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
  // The file's text as the host holds it; what the editor hands back through onChange
  // is that text with the candidate's change and nothing else (its BOM and each
  // untouched line's ending stay).
  value: string;
  options: monaco.editor.IStandaloneEditorConstructionOptions;
  theme?: string;
  onChange?: (value: string) => void;
  onMount?: (editor: EditorInstance) => void;
  // The cursor's line and column, 1-based, when the editor starts, when it shows another
  // file and whenever the cursor moves.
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
  const [editor, setEditor] = useState<EditorInstance | null>(null);
  const changed = useRef(onChange);
  useEffect(() => {
    changed.current = onChange;
  });
  // The text reaches the model here, never as the wrapper's value: the wrapper would
  // write it over the model as an edit (an undo step, the BOM made a character) each
  // time it differs from the model's own text, which it always does for a file with a
  // BOM or mixed line endings.
  useEffect(() => {
    const model = editor?.getModel();
    if (model) takeHostText(model, value);
  }, [editor, path, value]);
  // The name says how to leave the editor with the keyboard, since Tab indents in it.
  // The editor never asks about U+2028 and U+2029 in a file, nor removes them itself.
  const shownOptions = useMemo(
    () => ({ ariaLabel: editorLabel(options.readOnly === true), ...options, unusualLineTerminators: "off" as const }),
    [options],
  );

  const mounted: OnMount = (instance) => {
    instance.onDidChangeModelContent((e) => {
      const model = instance.getModel();
      const text = model ? editedText(model, e) : null;
      if (text !== null) changed.current?.(text);
    });
    if (onCursor) {
      const report = () => {
        const position = instance.getPosition();
        if (position) onCursor(position.lineNumber, position.column);
      };
      report();
      instance.onDidChangeModel(report);
      instance.onDidChangeCursorPosition((e) => onCursor(e.position.lineNumber, e.position.column));
    }
    setEditor(instance);
    onMount?.(instance);
  };
  return (
    <Editor
      path={path}
      language={language}
      defaultValue={value}
      theme={theme}
      options={shownOptions}
      loading={null}
      onMount={mounted}
    />
  );
}

// The text of the file shown in `editor`, as the host holds it.
export function shownText(editor: EditorInstance): string {
  const model = editor.getModel();
  return model ? hostText(model) : "";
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
  if (model) takeHostText(model, text);
}

// Drops the editor's copy of a file that is no longer open, when it has one.
export function disposeModel(path: string): void {
  monaco.editor.getModel(monaco.Uri.parse(path))?.dispose();
}
