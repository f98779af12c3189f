// The interface's own work for a keystroke in the code editor: what the host's text
// follows of one change of the editor's model (the host's text with only that change,
// each untouched line's ending kept, the state kept for undo), on a 1 MB file beside
// the same keystroke on a 1 KB file, both of mixed line endings. The editor's own model
// is used, loaded with the interface's own build tool into a DOM made for it. Not a
// test; run it by hand after scripts/bootstrap:
//
//   node bench/editor_keystroke_bench.mjs [runs]
//
// Prints the median time per key of each kind of keystroke on each file, and the ratio.
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(resolve(dirname(fileURLToPath(import.meta.url)), ".."), "ui");
const require = createRequire(join(ui, "package.json"));
const RUNS = Number(process.argv[2] ?? 5);
const KEYS = 60;

// The editor's model reads a few browser globals as it loads.
const { JSDOM } = require("jsdom");
const dom = new JSDOM("<!doctype html><html><body></body></html>", { pretendToBeVisual: true });
for (const name of ["window", "document", "navigator", "self", "HTMLElement", "Element", "Node", "MutationObserver", "getComputedStyle", "matchMedia", "requestAnimationFrame", "cancelAnimationFrame"]) {
  if (!(name in globalThis)) globalThis[name] = name === "self" ? dom.window : dom.window[name];
}
const { createServer } = await import(require.resolve("vite"));
const server = await createServer({
  root: ui,
  configFile: false,
  logLevel: "error",
  appType: "custom",
  server: { middlewareMode: true, hmr: false, ws: false },
  ssr: { noExternal: true },
});
const monaco = await server.ssrLoadModule("monaco-editor/esm/vs/editor/editor.api.js");
const { editedText, takeHostText } = await server.ssrLoadModule("/src/shared/modelText.ts");

// Source-like lines, one in seven ended with CRLF and the rest with LF, to `bytes`.
function fileOf(bytes) {
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line = `    const value${i} = compute(${i}, "some ordinary source text");${i % 7 === 0 ? "\r\n" : "\n"}`;
    lines.push(line);
    size += line.length;
  }
  return lines.join("");
}

// Milliseconds of the host's work for each of KEYS keystrokes of `kind` on `text`.
function keystrokes(text, kind) {
  const model = monaco.editor.createModel(text, "plaintext");
  const times = [];
  // Registered first, so it runs where the editor's listener does: before the model's own.
  model.onDidChangeContent((e) => {
    const start = performance.now();
    editedText(model, e);
    times.push(performance.now() - start);
  });
  takeHostText(model, text);
  const middle = Math.ceil(model.getLineCount() / 2);
  for (let k = 0; k < KEYS; k++) {
    const end = model.getFullModelRange().getEndPosition();
    const at = kind === "middle" ? { lineNumber: middle, column: 5 + k } : end;
    const typed = kind === "newline" ? model.getEOL() : "x";
    model.pushEditOperations([], [{ range: monaco.Range.fromPositions(at), text: typed }], () => null);
  }
  model.dispose();
  return times;
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const small = fileOf(1_000);
const large = fileOf(1_000_000);
console.log(`files: ${small.length} and ${large.length} characters; ${KEYS} keys each, median of ${RUNS} runs`);
console.log("keystroke              1 KB (ms/key)   1 MB (ms/key)   ratio");
for (const kind of ["end", "newline", "middle"]) {
  const per = (text) => median(Array.from({ length: RUNS }, () => median(keystrokes(text, kind))));
  // One run of each first, so that neither is timed before the code is warm.
  keystrokes(small, kind);
  keystrokes(large, kind);
  const a = per(small);
  const b = per(large);
  const label = { end: "character at the end", newline: "new line at the end", middle: "character mid-file" }[kind];
  console.log(`${label.padEnd(22)} ${a.toFixed(4).padStart(13)}   ${b.toFixed(4).padStart(13)}   ${(b / a).toFixed(1).padStart(5)}`);
}
await server.close();
