// The text a host holds for each of the editor's models, kept beside the model: the
// model holds it the editor's way (one line ending, the BOM apart), and every change
// the editor makes is handed back as the host's text with only that change in it.
import type * as Monaco from "monaco-editor/esm/vs/editor/editor.api.js";
import { restoreText, withoutBom } from "./fileText";

type Model = Monaco.editor.ITextModel;

const hostTexts = new WeakMap<Model, string>();

// The host's text for the model. When the model already holds it, only the record
// changes: a model made from the text, or shown again, gets no edit and no undo step.
// Otherwise the model takes the text as one step the candidate can undo.
export function takeHostText(model: Model, text: string): void {
  if (hostTexts.get(model) === text) return;
  hostTexts.set(model, text);
  const shown = model.getValue();
  if (shown === withoutBom(text) || restoreText(text, shown) === text) return;
  model.pushStackElement();
  model.pushEditOperations([], [{ range: model.getFullModelRange(), text: withoutBom(text) }], () => null);
  model.pushStackElement();
}

// After a change of the model's text: the host's text with that change, or null when
// the host's text stays as it was (the change was the host's own, or undid nothing).
export function editedText(model: Model): string | null {
  const before = hostTexts.get(model);
  const text = before === undefined ? model.getValue() : restoreText(before, model.getValue());
  if (text === before) return null;
  hostTexts.set(model, text);
  return text;
}

// The host's text for the model as it stands now.
export function hostText(model: Model): string {
  return hostTexts.get(model) ?? model.getValue();
}
