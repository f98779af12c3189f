import { useEffect } from "react";
import { editorOptions, workbenchLanguage } from "../../shared/monacoSetup";
import { useCodeEditor } from "../../shared/useCodeEditor";
import { FIRST_LINE, FILE_NAME, FILE_TEXT, watchPainted } from "./largeFile";

// The workbench's default font size, for a file the candidate may edit.
const FONT_SIZE = 15;

export function EditorPage() {
  const { load } = useCodeEditor();
  useEffect(
    () =>
      watchPainted(FIRST_LINE, (at) => {
        performance.mark("quorin-editor-painted");
        document.title = `painted ${at.toFixed(1)}`;
      }),
    [],
  );
  if (load.status === "failed") return <p role="alert">The editor could not load.</p>;
  if (load.status === "loading") return null;
  const Editor = load.editor.default;
  return (
    <div className="editor-page">
      <Editor
        path={`session/${FILE_NAME}`}
        language={workbenchLanguage(FILE_NAME)}
        value={FILE_TEXT}
        options={editorOptions(FONT_SIZE, false)}
      />
    </div>
  );
}
