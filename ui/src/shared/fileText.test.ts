import { describe, expect, it } from "vitest";
import { restoreText } from "./fileText";

// Each kind of file: its text, and the text the editor holds for it (the BOM apart, every
// line ending made the one most lines have, CRLF when at least half have a CR).
const KINDS: [string, string, string][] = [
  ["LF", "a\nb\n", "a\nb\n"],
  ["CRLF", "a\r\nb\r\n", "a\r\nb\r\n"],
  ["mixed LF and CRLF", "a\r\nb\nc\r\n", "a\r\nb\r\nc\r\n"],
  ["mostly LF with a CRLF", "a\nb\r\nc\n", "a\nb\nc\n"],
  ["CR only", "a\rb\r", "a\r\nb\r\n"],
  ["lone CR before CRLF", "a\r\r\nb\n", "a\r\n\r\nb\r\n"],
  ["BOM and CRLF", "\ufeffusing System;\r\nclass A {}\r\n", "using System;\r\nclass A {}\r\n"],
  ["BOM and mixed endings", "\ufeffa\nb\r\nc\n", "a\nb\nc\n"],
  ["BOM only", "\ufeff", ""],
  ["no final newline", "a\r\nb", "a\r\nb"],
  ["no line ending at all", "one line", "one line"],
  ["empty", "", ""],
  ["U+2028 and U+2029 inside lines", "a\u2028b\r\nc\u2029d\n\u0085e\n", "a\u2028b\nc\u2029d\n\u0085e\n"],
  ["non-BMP characters", "\u{1F600} x\r\n\u{1D11E}\n\u{1F600}\r\n", "\u{1F600} x\r\n\u{1D11E}\r\n\u{1F600}\r\n"],
  ["NUL and control characters", "a\u0000b\u0001\n\u0007\tc\r\n", "a\u0000b\u0001\n\u0007\tc\n"],
  ["a U+FEFF inside the text", "a\ufeff\r\n\ufeffb\n", "a\ufeff\n\ufeffb\n"],
];

describe("restoreText", () => {
  it.each(KINDS)("gives a %s file back unchanged when nothing was typed", (_kind, text, shown) => {
    expect(restoreText(text, shown)).toBe(text);
  });

  // The editor's text used to be written as it was: the BOM dropped, every ending made alike.
  it.each(KINDS)("gives a %s file back with one character typed at the end", (_kind, text, shown) => {
    expect(restoreText(text, `${shown}X`)).toBe(`${text}X`);
  });

  it.each(KINDS)("gives a %s file back with one character typed at the start, after its BOM", (_kind, text, shown) => {
    const bom = text.startsWith("\ufeff") ? "\ufeff" : "";
    expect(restoreText(text, `X${shown}`)).toBe(`${bom}X${text.slice(bom.length)}`);
  });

  it.each([
    ["a new line takes the prevailing ending", "a\r\nb\nc\r\n", "a\r\nb\r\nnew\r\nc\r\n", "a\r\nb\nnew\r\nc\r\n"],
    ["a new line in a CR-only file ends with CR", "a\rb\r", "a\r\nnew\r\nb\r\n", "a\rnew\rb\r"],
    ["a line edited in place keeps its own ending", "a\r\nb\nc\r\n", "a\r\nbY\r\nc\r\n", "a\r\nbY\nc\r\n"],
    ["a line split in two keeps its ending after the second half", "a\r\nbc\nd\r\n", "a\r\nb\r\nc\r\nd\r\n", "a\r\nb\r\nc\nd\r\n"],
    ["a removed line takes its ending along", "a\r\nb\nc\r\n", "a\r\nc\r\n", "a\r\nc\r\n"],
    ["lines joined keep the second line's ending", "a\nb\r\nc\n", "ab\nc\n", "ab\r\nc\n"],
    ["lines pasted inside a line keep its ending after the last", "a\r\nbc\nd\r\n", "a\r\nbp\r\nq\r\npc\r\nd\r\n", "a\r\nbp\r\nq\r\npc\nd\r\n"],
    ["a line added after a last line without ending", "a\nb", "a\nb\nc", "a\nb\nc"],
    ["the final newline removed stays removed", "a\r\nb\n", "a\r\nb", "a\r\nb"],
    ["a file without endings takes the editor's for a new line", "ab", "a\nb", "a\nb"],
    ["an empty line added after a CR-ended line stays a line", "a\rb\nc\n", "a\n\nb\nc\n", "a\r\rb\nc\n"],
    ["lines removed between a CR-ended line and an empty one leave both lines", "a\rb\n\nc\n", "a\n\nc\n", "a\r\rc\n"],
    ["a line emptied between a CR-ended line and an empty one stays a line", "s\ra\n\nz", "s\n\n\nz", "s\r\r\n\nz"],
    ["a BOM-only file keeps its BOM before typed lines", "\ufeff", "x\ny", "\ufeffx\ny"],
    ["the whole text replaced keeps the BOM and the file's endings", "\ufeffa\rb\r", "x\r\ny\r\nz\r\n", "\ufeffx\ry\rz\r"],
  ])("%s", (_what, text, edited, expected) => {
    expect(restoreText(text, edited)).toBe(expected);
  });

  // One change of the editor can touch lines far apart (replace all, several cursors):
  // the untouched line between them keeps its ending though lines were added before it.
  it.each([
    ["before it", "y\r\nz\r\nkeep\r\ny\r\n", "y\r\nz\r\nkeep\ny\r\n"],
    ["after it", "y\r\nkeep\r\ny\r\nz\r\n", "y\r\nkeep\ny\r\nz\r\n"],
  ])("keeps the ending of an untouched line between changes that add lines %s", (_where, edited, expected) => {
    expect(restoreText("x\r\nkeep\nx\r\n", edited)).toBe(expected);
  });

  it("keeps each line's ending when more lines changed than are diffed", () => {
    const lines = Array.from({ length: 600 }, (_, i) => `line ${i}`);
    const text = lines.map((l, i) => l + (i % 3 === 0 ? "\n" : "\r\n")).join("");
    const shown = lines.map((l) => `${l.toUpperCase()}\r\n`).join("");
    expect(restoreText(text, shown)).toBe(lines.map((l, i) => l.toUpperCase() + (i % 3 === 0 ? "\n" : "\r\n")).join(""));
  });

  // Files of short lines and every kind of ending, edited a line at a time as the editor
  // shows them: what is written reads back as what the editor showed, with the BOM kept.
  it("writes text that reads back as the editor's, over many edits of many files", () => {
    let seed = 48;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed / 2 ** 31;
    };
    const pick = <T,>(from: T[]) => from[Math.floor(random() * from.length)];
    for (let n = 0; n < 5000; n++) {
      const lines = Array.from({ length: Math.floor(random() * 8) }, () => pick(["", "", "a", "ab", "\u2028", "\u{1F600}"]) + pick(["\n", "\r\n", "\r"]));
      const text = pick(["", "\ufeff"]) + lines.join("") + pick(["", "z"]);
      const eol = pick(["\n", "\r\n"]);
      const shown = text.replace("\ufeff", "").split(/\r\n|\r|\n/);
      for (let edits = Math.floor(random() * 4); edits > 0; edits--) {
        const at = Math.floor(random() * (shown.length + 1));
        const what = random();
        if (what < 0.4) shown.splice(at, 0, pick(["", "x"]));
        else if (what < 0.7 && shown.length > 1) shown.splice(at, 1);
        else if (at < shown.length) shown[at] += "X";
      }
      const written = restoreText(text, shown.join(eol));
      expect(written.replace("\ufeff", "").split(/\r\n|\r|\n/), JSON.stringify(text)).toEqual(shown);
      expect(written.startsWith("\ufeff")).toBe(text.startsWith("\ufeff"));
    }
  });
});
