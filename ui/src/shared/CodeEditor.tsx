// The one wrapper around the code editor; load it lazily (React.lazy), it is large.
import Editor from "@monaco-editor/react";
import "./monacoSetup";

export type CodeEditorProps = {
  path: string;
  language?: string;
  value: string;
  onChange?: (value: string) => void;
  readOnly?: boolean;
};

export default function CodeEditor({ path, language, value, onChange, readOnly }: CodeEditorProps) {
  return (
    <Editor
      path={path}
      language={language}
      value={value}
      onChange={(v) => onChange?.(v ?? "")}
      options={{ readOnly, minimap: { enabled: false }, automaticLayout: true }}
    />
  );
}
