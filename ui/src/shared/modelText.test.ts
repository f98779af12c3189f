import { afterEach, describe, expect, it } from "vitest";
import { editedText, hostText, takeHostText } from "./modelText";

// The editor's own models: what they do to a BOM and to line endings is what is tested.
const monaco = await import("monaco-editor/esm/vs/editor/editor.api.js");

type Model = ReturnType<typeof monaco.editor.createModel>;
const made: Model[] = [];
afterEach(() => made.splice(0).forEach((m) => m.dispose()));

// A model made from the text, as the editor makes one for a file it opens.
function fromFile(text: string): Model {
  const model = monaco.editor.createModel(text, "plaintext");
  made.push(model);
  return model;
}

// ... and given the same text by its host.
function opened(text: string): Model {
  const model = fromFile(text);
  takeHostText(model, text);
  return model;
}

function type(model: Model, where: "start" | "end", text: string) {
  const at = where === "start" ? { lineNumber: 1, column: 1 } : model.getFullModelRange().getEndPosition();
  model.pushEditOperations([], [{ range: monaco.Range.fromPositions(at), text }], () => null);
}

const KINDS: [string, string][] = [
  ["LF", "a\nb\n"],
  ["CRLF", "a\r\nb\r\n"],
  ["mixed LF and CRLF", "a\r\nb\nc\r\nd\n\r\n"],
  ["CR only", "a\rb\rc\r"],
  ["BOM and CRLF", "\ufeffusing System;\r\nnamespace A;\n"],
  ["no final newline", "a\r\nb"],
  ["U+2028 and U+2029", "a\u2028b\nc\u2029d\r\n\u0085\n"],
  ["non-BMP characters", "\u{1F600}\r\n\u{1D11E}\r\n"],
  ["NUL and control characters", "a\u0000b\n\u0001\u0007\t\r\n"],
];

describe("a model given the host's text", () => {
  // A switch of tabs used to write the host's text over the model: an undo step, and a
  // BOM made a character.
  it.each(KINDS)("holds a %s file with no edit and no undo step", (_kind, text) => {
    const model = fromFile(text);
    const version = model.getAlternativeVersionId();
    takeHostText(model, text);
    // Shown again, as after a switch of tabs.
    takeHostText(model, text);
    expect(model.getAlternativeVersionId()).toBe(version);
    expect(model.canUndo()).toBe(false);
    expect(hostText(model)).toBe(text);
  });

  // The model's own text used to be saved: no BOM, and one line ending for every line.
  it.each(KINDS)("hands back a %s file with one character typed at the end as its text plus that character", (_kind, text) => {
    const model = opened(text);
    type(model, "end", "X");
    expect(editedText(model)).toBe(`${text}X`);
  });

  it.each(KINDS)("hands back a %s file with one character typed at the start after its BOM", (_kind, text) => {
    const model = opened(text);
    type(model, "start", "X");
    const bom = text.startsWith("\ufeff") ? "\ufeff" : "";
    expect(editedText(model)).toBe(`${bom}X${text.slice(bom.length)}`);
  });

  it.each(KINDS)("hands back a %s file typed in and undone as its own text", (_kind, text) => {
    const model = opened(text);
    type(model, "end", "X");
    expect(editedText(model)).toBe(`${text}X`);
    model.undo();
    expect(editedText(model)).toBe(text);
    expect(model.canUndo()).toBe(false);
  });

  it("takes a new text from its host as one undoable step that the host is not told of", () => {
    const model = opened("\ufeffmine\r\nsame\n");
    takeHostText(model, "\ufefftheirs\r\nsame\n");
    expect(editedText(model)).toBeNull();
    expect(hostText(model)).toBe("\ufefftheirs\r\nsame\n");
    expect(model.getValue()).not.toContain("\ufeff");
    type(model, "end", "X");
    expect(editedText(model)).toBe("\ufefftheirs\r\nsame\nX");
    model.undo();
    model.undo();
    expect(editedText(model)).toBe("\ufeffmine\r\nsame\n");
  });
});
