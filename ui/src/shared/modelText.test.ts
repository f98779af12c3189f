import { afterEach, describe, expect, it } from "vitest";
import { editedText, hostText, strayChanges, takeHostText } from "./modelText";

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

// What the host was handed last, asked after each step as the editor asks.
let handed: string | null = null;
function step(model: Model, act: () => void) {
  act();
  handed = editedText(model) ?? handed;
}

// Edits as the editor makes them: each range replaced, in the model's coordinates.
function edit(model: Model, ...edits: [number, number, number, number, string][]) {
  step(model, () => {
    model.pushStackElement();
    model.pushEditOperations([], edits.map(([a, b, c, d, text]) => ({ range: new monaco.Range(a, b, c, d), text })), () => null);
    model.pushStackElement();
  });
}
const undo = (model: Model) => step(model, () => model.undo());
const redo = (model: Model) => step(model, () => model.redo());

const eolOf = (model: Model) => model.getEOL();

describe("a model whose text comes back to an earlier one", () => {
  // Undo used to give a line that left the text and came back the file's most common
  // ending instead of its own.
  it.each<[string, string, (m: Model) => void]>([
    ["a line deleted and undone", "lf one\ncrlf two\r\nlf three\nlf four\n", (m) => (edit(m, [2, 1, 3, 1, ""]), undo(m))],
    ["a line deleted, undone, redone and undone", "lf one\ncrlf two\r\nlf three\nlf four\n", (m) => (edit(m, [2, 1, 3, 1, ""]), undo(m), redo(m), undo(m))],
    [
      "a line moved down and back up",
      "lf one\ncrlf two\r\nlf three\nlf four\n",
      (m) => (edit(m, [2, 1, 4, 1, `lf three${eolOf(m)}crlf two${eolOf(m)}`]), edit(m, [2, 1, 4, 1, `crlf two${eolOf(m)}lf three${eolOf(m)}`])),
    ],
    [
      "a line cut and pasted back in its place",
      "\ufeffone\r\nlf two\nthree\r\nfour\r\n",
      (m) => (edit(m, [2, 1, 3, 1, ""]), edit(m, [2, 1, 2, 1, `lf two${eolOf(m)}`])),
    ],
    ["a character typed and deleted", "a\r\nb\nc\r\n", (m) => (edit(m, [2, 2, 2, 2, "X"]), edit(m, [2, 2, 2, 3, ""]))],
    ["two lines deleted by two cursors and undone", "a\nb\r\nc\nd\r\ne\n", (m) => (edit(m, [4, 1, 5, 1, ""], [2, 1, 3, 1, ""]), undo(m))],
  ])("gives %s the file's own bytes", (_what, text, steps) => {
    const model = opened(text);
    handed = null;
    steps(model);
    expect(handed).toBe(text);
    expect(hostText(model)).toBe(text);
  });

  it("gives an undo back to the text before the host's the bytes it had then", () => {
    const mine = "one\r\ntwo\r\nX";
    const model = opened("one\r\ntwo\r\n");
    type(model, "end", "X");
    expect(editedText(model)).toBe(mine);
    takeHostText(model, "one\r\ntwo\n");
    type(model, "end", "Y");
    expect(editedText(model)).toBe("one\r\ntwo\nY");
    undo(model);
    undo(model);
    expect(handed).toBe(mine);
  });

  // Over random edits, undos and redos of files with every kind of ending, small ones
  // and ones of many long lines: each state the model comes back to by undo or redo is
  // written as it was, an edit leaves the endings of the lines around it as they were,
  // and every state reads back as the model's lines with the BOM kept.
  it.each([
    ["short files", 150, 40, 8, ["", "a", "bc", "\u{1F600}"]],
    ["files of many long lines", 6, 150, 400, ["", "a".repeat(30), "b".repeat(90), "\u{1F600}".repeat(20)]],
  ])("writes every state it comes back to as it was, over many random edits of %s", (_kind, files, steps, most, texts) => {
    let seed = 55;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed / 2 ** 31;
    };
    const pick = <T,>(from: T[]) => from[Math.floor(random() * from.length)];
    const at = (model: Model, near?: number) => {
      const line = near === undefined ? 1 + Math.floor(random() * model.getLineCount()) : Math.min(model.getLineCount(), near + Math.floor(random() * 3) * Math.floor(random() * 200));
      return [line, 1 + Math.floor(random() * model.getLineMaxColumn(line))];
    };
    const withEnds = (host: string) => host.replace(/^\ufeff/, "").match(/[^\r\n]*(\r\n|\r|\n|$)/g) ?? [];
    const strays = strayChanges();
    for (let file = 0; file < files; file++) {
      const lines = Array.from({ length: 1 + Math.floor(random() * most) }, () => pick(texts) + pick(["\n", "\r\n", "\r"]));
      const text = pick(["", "\ufeff"]) + lines.join("") + pick(["", "z"]);
      const model = fromFile(text);
      // The editor reads a BOM and a CR after it as two line breaks: such a file is not
      // shown as its own lines to begin with.
      if (model.getLinesContent().join("\n") !== text.replace(/^\ufeff/, "").split(/\r\n|\r|\n/).join("\n")) continue;
      takeHostText(model, text);
      const seen = new Map<number, string>([[model.getAlternativeVersionId(), text]]);
      const shown = new Set([model.getValue()]);
      for (let step = 0; step < steps; step++) {
        const what = random();
        const was = withEnds(hostText(model));
        let back = false;
        let range: number[] | null = null;
        if (what < 0.2 && model.canUndo()) {
          model.undo();
          back = true;
        } else if (what < 0.3 && model.canRedo()) {
          model.redo();
          back = true;
        } else {
          const [a, b] = at(model);
          const [c, d] = at(model, a);
          const [from, to] = a < c || (a === c && b <= d) ? [[a, b], [c, d]] : [[c, d], [a, b]];
          const typed = () => pick(["", "x", "\n", "y\n", "\nz\n"]).replace(/\n/g, model.getEOL());
          const edits: [number, number, number, number, string][] = [[from[0], from[1], to[0], to[1], typed()]];
          // Now and then a second cursor's edit further down, in the same change.
          const below = to[0] + 1 + Math.floor(random() * 40);
          if (random() < 0.3 && below <= model.getLineCount()) edits.push([below, 1, below, 1 + Math.floor(random() * model.getLineMaxColumn(below)), typed()]);
          range = [from[0], edits[edits.length - 1][2]];
          edit(model, ...edits);
        }
        editedText(model);
        const host = hostText(model);
        const version = model.getAlternativeVersionId();
        const where = `${JSON.stringify(text.slice(0, 200))} step ${step}`;
        if (back) expect(host, where).toBe(seen.get(version));
        if (range && !shown.has(model.getValue())) {
          const now = withEnds(host);
          const after = was.length - range[1];
          expect(now.slice(0, range[0] - 1), where).toEqual(was.slice(0, range[0] - 1));
          expect(now.slice(now.length - after), where).toEqual(was.slice(was.length - after));
        }
        seen.set(version, host);
        shown.add(model.getValue());
        expect(host.replace(/^\ufeff/, "").split(/\r\n|\r|\n/), where).toEqual(model.getLinesContent());
        expect(host.startsWith("\ufeff")).toBe(text.startsWith("\ufeff"));
      }
      model.dispose();
    }
    // Each change was applied to its own lines, not mended by reading the whole text.
    expect(strayChanges()).toBe(strays);
  });
});
