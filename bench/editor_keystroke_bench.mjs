// A keystroke in the code editor on a 1 MB file beside the same keystroke on a 1 KB
// file, both of mixed line endings, timed twice:
// - the interface's own work: what the host's text follows of one change of the
//   editor's model (the host's text with only that change, each untouched line's ending
//   kept, the state kept for undo), with the editor's own model loaded by the
//   interface's build tool into a DOM made for it;
// - in the page: keys typed into the session workbench in headless Chromium on the dev
//   bridge and the fake platform, until each is handled.
// Not a test; run it by hand after scripts/build:
//
//   node bench/editor_keystroke_bench.mjs [runs]
//
// Prints the median time per key of each kind of keystroke on each file, and the ratio.
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { findChromium, homeEnvironment, listening } from "./dev_bridge.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const ui = join(root, "ui");
const build = resolve(process.env.QUORIN_BUILD_DIR ?? join(root, "build"));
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
const LABELS = { end: "character at the end", newline: "new line at the end", middle: "character mid-file" };
const row = (label, a, b) => console.log(`${label.padEnd(22)} ${a.toFixed(4).padStart(13)}   ${b.toFixed(4).padStart(13)}   ${(b / a).toFixed(1).padStart(5)}`);

console.log(`files: ${small.length} and ${large.length} characters; ${KEYS} keys each, median of ${RUNS} runs`);
console.log("the interface's own work");
console.log("keystroke              1 KB (ms/key)   1 MB (ms/key)   ratio");
for (const kind of ["end", "newline", "middle"]) {
  const per = (text) => median(Array.from({ length: RUNS }, () => median(keystrokes(text, kind))));
  // One run of each first, so that neither is timed before the code is warm.
  keystrokes(small, kind);
  keystrokes(large, kind);
  row(LABELS[kind], per(small), per(large));
}
await server.close();

// The demo session's workbench with both files in its workspace, as the native side
// writes them.
async function workbench(page, bridge) {
  const ipc = async (name, args) => {
    const res = await fetch(`${bridge}/ipc/${name}`, { method: "POST", body: JSON.stringify(args) });
    if (!res.ok) throw new Error(`${name} failed: ${await res.text()}`);
  };
  await page.goto(`${bridge}/`);
  await page.getByLabel("Email").fill("candidate@example.com");
  await page.getByLabel("Password").fill("correct horse battery");
  await page.getByRole("button", { name: "Log in" }).click();
  await page.getByRole("button", { name: "Skip setup" }).click();
  await page.getByRole("navigation", { name: "Main" }).waitFor();
  await ipc("accept_invitation_by_id", { invitationId: "inv-sim-0001", organizationName: "Acme Retail", simulationTitle: "Checkout latency regression" });
  await page.reload();
  await page.getByRole("button", { name: "Accept and start" }).click();
  await page.getByRole("contentinfo", { name: "Session status" }).waitFor();
  await ipc("write_file", { req: { path: "bench/small.txt", content: small, rev: 0 } });
  await ipc("write_file", { req: { path: "bench/large.txt", content: large, rev: 0 } });
  await page.reload();
  await page.getByRole("contentinfo", { name: "Session status" }).waitFor();
}

// Milliseconds per key of KEYS keys of `kind` typed into `path`, each pressed once the
// one before was handled.
async function typed(page, path, kind) {
  await page.locator(`.wb-tree-file[title="${path}"]`).click();
  await page.locator(".monaco-editor .view-lines").first().waitFor();
  await page.locator(".monaco-editor .view-lines").first().click();
  await page.keyboard.press("Control+End");
  if (kind === "middle") for (let i = 0; i < 8; i++) await page.keyboard.press("PageUp");
  const start = performance.now();
  for (let k = 0; k < KEYS; k++) await page.keyboard.press(kind === "newline" ? "Enter" : "x");
  return (performance.now() - start) / KEYS;
}

const home = mkdtempSync(join(tmpdir(), "quorin-bench-"));
const env = homeEnvironment(home);
const started = [];
let browser = null;
try {
  const platform = await listening(build, "quorin-fake-platform", env);
  started.push(platform.child);
  const bridge = await listening(build, "quorin-devbridge", { ...env, QUORIN_PLATFORM_URL: platform.url });
  started.push(bridge.child);
  const { chromium } = require("playwright-core");
  browser = await chromium.launch({ executablePath: findChromium(), headless: true, args: ["--disable-gpu", "--no-first-run"] });
  const page = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();
  await workbench(page, bridge.url);
  console.log("in the page");
  console.log("keystroke              1 KB (ms/key)   1 MB (ms/key)   ratio");
  for (const kind of ["end", "newline", "middle"]) {
    await typed(page, "bench/small.txt", kind);
    await typed(page, "bench/large.txt", kind);
    const a = [];
    const b = [];
    for (let run = 0; run < RUNS; run++) {
      a.push(await typed(page, "bench/small.txt", kind));
      b.push(await typed(page, "bench/large.txt", kind));
    }
    row(LABELS[kind], median(a), median(b));
  }
} finally {
  await browser?.close();
  for (const child of started) child.kill("SIGTERM");
  rmSync(home, { recursive: true, force: true });
}
