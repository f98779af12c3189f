// The code editor is loaded once, through the shared loader, when the Code view first
// shows it; a failed load can be tried again without reloading the page.
import { loadEditor as loadShared, loadedEditor } from "../../shared/useCodeEditor";

export function loadEditor() {
  return loadShared();
}

// On the next tick, so the editor lets go of the model first. Nothing to drop before
// the editor ever loaded.
export function disposeEditorModel(path: string): void {
  window.setTimeout(() => void loadedEditor()?.then((m) => m.disposeModel(path), () => {}), 0);
}
