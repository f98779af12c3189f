import type { Page } from "playwright-core";

// Keyboard steps in the editor after which its text is back as it was: what is written
// must be the file's own bytes, each line's ending included. The file's text, and the
// keys pressed with the cursor at its start.
export const RETURNS: { path: string; text: string; keys: string[] }[] = [
  {
    path: "returns/deleted.txt",
    text: "deleted one\ncrlf two\r\nlf three\nlf four\n",
    keys: ["ArrowDown", "Shift+ArrowDown", "Delete", "Control+z", "Control+y", "Control+z"],
  },
  {
    path: "returns/moved.txt",
    text: "moved one\ncrlf two\r\nlf three\nlf four\n",
    keys: ["ArrowDown", "Alt+ArrowDown", "Alt+ArrowUp"],
  },
  {
    path: "returns/pasted.txt",
    text: "\ufeffpasted one\r\nlf two\nthree\r\nfour\r\n",
    keys: ["ArrowDown", "Control+x", "Control+v"],
  },
];

// The lines the editor shows, top to bottom.
export function shownLines(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>(".monaco-editor .view-line")]
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
      .map((line) => (line.textContent ?? "").replace(/\u00a0/g, " ")),
  );
}
