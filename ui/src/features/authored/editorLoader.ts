// The code editor is loaded once, when the Code view first shows it; a failed load can
// be tried again without reloading the page.
import type * as Editor from "../../shared/CodeEditor";

type EditorModule = typeof Editor;

let loading: Promise<EditorModule> | null = null;
let loaded: EditorModule | null = null;

export function loadEditor(): Promise<EditorModule> {
  if (!loading) {
    loading = import("../../shared/CodeEditor").then(
      (m) => (loaded = m),
      (e: unknown) => {
        loading = null;
        throw e;
      },
    );
  }
  return loading;
}

// On the next tick, so the editor lets go of the model first. Nothing to drop before
// the editor ever loaded.
export function disposeEditorModel(path: string): void {
  window.setTimeout(() => loaded?.disposeModel(path), 0);
}
