import { useState } from "react";
import { editorOptions } from "../../shared/monacoSetup";
import { useCodeEditor } from "../../shared/useCodeEditor";
import { errorText } from "../../bridge";
import type { Load } from "../../shared/load";
import { useBridgeProbe } from "./useBridgeProbe";

function Shown({ load, testId }: { load: Load<unknown>; testId: string }) {
  if (load.status === "loading") return <p data-testid={testId}>Waiting…</p>;
  if (load.status === "failed") {
    return (
      <p className="failed" data-testid={testId}>
        {errorText(load.error)}
      </p>
    );
  }
  return <pre data-testid={testId}>{JSON.stringify(load.value, null, 2)}</pre>;
}

export function BridgeProbe() {
  const { info, assignment } = useBridgeProbe();
  const [editor, setEditor] = useState(false);
  return (
    <main className="probe">
      <h1>Quorin</h1>
      <section>
        <h2>Application</h2>
        <Shown load={info} testId="app-info" />
      </section>
      <section>
        <h2>Assignment link</h2>
        {assignment ? <Shown load={assignment} testId="assignment" /> : <p>None received.</p>}
      </section>
      <section>
        {editor ? (
          <div className="editor" data-testid="editor">
            <ProbeEditor />
          </div>
        ) : (
          <button type="button" onClick={() => setEditor(true)}>
            Open the editor
          </button>
        )}
      </section>
    </main>
  );
}

function ProbeEditor() {
  const { load } = useCodeEditor();
  if (load.status === "loading") return <p>Loading the editor…</p>;
  if (load.status === "failed") return <p>The editor could not load.</p>;
  const Editor = load.editor.default;
  return <Editor path="notes.md" language="markdown" value={"# Notes\n"} options={editorOptions(14, false)} />;
}
