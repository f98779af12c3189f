// The one wrapper around the code editor; load it lazily (React.lazy), it is large.
import Editor from "@monaco-editor/react";
import * as monaco from "monaco-editor";
import "./monacoSetup";

export type CodeEditorProps = {
  path: string;
  language?: string;
  value: string;
  onChange?: (value: string) => void;
  readOnly?: boolean;
  theme?: string;
  fontSize?: number;
  loading?: string;
  // The cursor's line and column, 1-based, whenever it moves.
  onCursor?: (line: number, column: number) => void;
};

export default function CodeEditor({ path, language, value, onChange, readOnly, theme, fontSize, loading, onCursor }: CodeEditorProps) {
  return (
    <Editor
      path={path}
      language={language}
      value={value}
      theme={theme}
      loading={loading}
      onChange={(v) => onChange?.(v ?? "")}
      onMount={(editor) => {
        if (!onCursor) return;
        const position = editor.getPosition();
        if (position) onCursor(position.lineNumber, position.column);
        editor.onDidChangeCursorPosition((e) => onCursor(e.position.lineNumber, e.position.column));
      }}
      options={{ readOnly, fontSize, minimap: { enabled: false }, automaticLayout: true }}
    />
  );
}

// Drops the editor's copy of a file that is no longer open, when it has one.
export function disposeModel(path: string): void {
  monaco.editor.getModel(monaco.Uri.parse(path))?.dispose();
}
