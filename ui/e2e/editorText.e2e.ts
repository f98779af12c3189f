// What the workbench's editor writes back, compared byte for byte with the file on disk.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { showedText, signedIn, type App } from "./app";
import { INVITATION, sessionWorkspace } from "./demoSession";
import { RETURNS, shownLines } from "./editorReturns";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

const BOM = "\ufeff";

// Each kind of file, its first word seen on screen once the editor shows it.
const KINDS: { path: string; text: string }[] = [
  // Opened first: the file the editor starts with.
  { path: "formats/first.cs", text: `${BOM}firstbom using System;\r\n\r\nclass A {}\r\n` },
  { path: "formats/crlf.txt", text: "crlf one\r\ntwo\r\n" },
  { path: "formats/lf.txt", text: "lf one\ntwo\n" },
  { path: "formats/mixed.txt", text: "mixed one\r\ntwo\nthree\r\nfour\r\n" },
  { path: "formats/cr.txt", text: "cronly one\rtwo\rthree\r" },
  // Opened after another file.
  { path: "formats/later.csv", text: `${BOM}laterbom,value\nx,1\n` },
  { path: "formats/open-end.txt", text: "openend one\r\ntwo" },
  { path: "formats/separators.txt", text: "separators a\u2028b\u2029c\n\u0085d\n" },
  { path: "formats/astral.txt", text: "astral \u{1F600} \u{1D11E}\n\u{1F680}\r\n" },
  { path: "formats/controls.txt", text: "controls a\u0000b\u0001\u0007\tc\n" },
  { path: "formats/large.txt", text: `large\r\n${"\tline of a large file\n".repeat(42_000)}` },
  { path: "formats/long-line.txt", text: `longline ${"x".repeat(100_001)}\r\n` },
];

async function ipc(app: App, name: string, args: object = {}): Promise<Response> {
  return fetch(`${app.bridgeUrl()}/ipc/${name}`, { method: "POST", body: JSON.stringify(args) });
}

// An active session whose workspace also holds `files`, as the native side writes them,
// with the workbench open on it.
async function workbenchWith(files: { path: string; text: string }[]): Promise<App> {
  const app = await signedIn(browser);
  const res = await ipc(app, "accept_invitation_by_id", INVITATION);
  if (!res.ok) throw new Error(`joining failed: ${await res.text()}`);
  await app.page.reload();
  await app.page.getByRole("button", { name: "Accept and start" }).click();
  await app.page.getByRole("contentinfo", { name: "Session status" }).waitFor();
  for (const f of files) {
    const written = await ipc(app, "write_file", { req: { path: f.path, content: f.text, rev: 0 } });
    if (!written.ok) throw new Error(`writing ${f.path} failed: ${await written.text()}`);
  }
  await app.page.reload();
  await app.page.getByRole("contentinfo", { name: "Session status" }).waitFor();
  return app;
}

const bytes = (text: string) => [...Buffer.from(text, "utf8")];

// Opens the file from the tree and waits until the editor shows it.
async function show(page: Page, file: { path: string; text: string }) {
  await page.locator(`.wb-tree-file[title="${file.path}"]`).click();
  const word = file.text.replace(BOM, "").split(/[\s,]/)[0];
  await expect.poll(() => page.locator(".monaco-editor .view-lines").first().textContent()).toContain(word);
  await page.locator(".monaco-editor .view-lines").first().click();
}

// Each question the page asked, dismissed.
function questions(page: Page): string[] {
  const asked: string[] = [];
  page.on("dialog", (dialog) => {
    asked.push(dialog.message());
    void dialog.dismiss();
  });
  return asked;
}

describe("the workbench's editor", () => {
  // A BOM used to be dropped (first tab) or made a character (later tabs), mixed and
  // CR-only line endings were unified, and U+2028 brought a question that removed it.
  it("saves each kind of file as its bytes plus the one character typed", async () => {
    const app = await workbenchWith(KINDS);
    const { page } = app;
    const asked = questions(page);
    const root = sessionWorkspace(app);
    for (const file of KINDS) {
      expect([...readFileSync(join(root, file.path))]).toEqual(bytes(file.text));
      await show(page, file);
      await page.keyboard.press("Control+End");
      await page.keyboard.insertText("X");
      let expected = `${file.text}X`;
      if (file.text.startsWith(BOM)) {
        await page.keyboard.press("Control+Home");
        await page.keyboard.insertText("Y");
        expected = `${BOM}Y${expected.slice(BOM.length)}`;
      }
      await expect
        .poll(() => [...readFileSync(join(root, file.path))], { timeout: 10_000, message: file.path })
        .toEqual(bytes(expected));
    }
    expect(asked).toEqual([]);
    expect(await showedText(page, "unusual line terminators")).toBe(false);
  });

  // A switch of tabs used to leave an undo step whose undoing wrote the file normalised.
  it("writes nothing for files opened, switched away from and back, and undone with nothing typed", async () => {
    const untouched = KINDS.filter((k) => ["formats/first.cs", "formats/mixed.txt", "formats/cr.txt", "formats/later.csv", "formats/separators.txt"].includes(k.path));
    const sentinel = { path: "formats/sentinel.txt", text: "sentinel\n" };
    const app = await workbenchWith([...untouched, sentinel]);
    const { page } = app;
    const asked = questions(page);
    const writes: string[] = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/ipc/write_file")) writes.push((JSON.parse(request.postData() ?? "{}") as { req: { path: string } }).req.path);
    });
    for (const file of [...untouched, ...untouched.slice().reverse()]) {
      await show(page, file);
      await page.keyboard.press("Control+z");
      await page.keyboard.press("Control+z");
    }
    // Going home first saves what the editor shows that its tab does not hold yet.
    await page.getByRole("button", { name: "← Home" }).click();
    await page.getByRole("button", { name: "Continue", exact: true }).click();
    await page.getByRole("contentinfo", { name: "Session status" }).waitFor();
    // A write the switches or undos led to would go out before this later one.
    await show(page, sentinel);
    await page.keyboard.press("Control+End");
    await page.keyboard.insertText("X");
    const root = sessionWorkspace(app);
    await expect.poll(() => readFileSync(join(root, sentinel.path), "utf8"), { timeout: 10_000 }).toBe(`${sentinel.text}X`);
    expect(writes).toEqual([sentinel.path]);
    for (const file of untouched) expect([...readFileSync(join(root, file.path))], file.path).toEqual(bytes(file.text));
    expect(asked).toEqual([]);
  });

  // A line that left the text and came back (undo, a move there and back, a cut and a
  // paste in its place) used to be written with the file's most common ending.
  it("writes a file whose text came back as its own bytes", async () => {
    const app = await workbenchWith(RETURNS);
    const { page } = app;
    const root = sessionWorkspace(app);
    for (const file of RETURNS) {
      await show(page, file);
      await page.keyboard.press("Control+Home");
      for (const key of file.keys) await page.keyboard.press(key);
      // A paste lands after its key press, and a key pressed before would cancel it.
      await expect.poll(() => shownLines(page), { message: file.path }).toEqual(file.text.replace(BOM, "").split(/\r\n|\r|\n/));
      // A character typed last makes a write that holds the steps before it.
      await page.keyboard.press("Control+End");
      await page.keyboard.insertText("X");
      await expect
        .poll(() => [...readFileSync(join(root, file.path))], { timeout: 10_000, message: file.path })
        .toEqual(bytes(`${file.text}X`));
    }
  });

  it("writes the text before the server's taken back by undo as its own bytes", async () => {
    const file = { path: "returns/conflict.txt", text: "conflict one\r\ntwo\r\n" };
    const app = await workbenchWith([file]);
    const { page } = app;
    await show(page, file);
    const read = (await (await ipc(app, "read_file", { path: file.path })).json()) as { rev: number };
    const server = "conflict one\r\ntwo\n";
    expect((await ipc(app, "write_file", { req: { path: file.path, content: server, rev: read.rev } })).ok).toBe(true);
    await page.keyboard.press("Control+End");
    await page.keyboard.insertText("X");
    const dialog = page.getByRole("dialog", { name: "Conflicting changes" });
    await dialog.getByRole("button", { name: "Use server version" }).click();
    await dialog.waitFor({ state: "detached" });
    const root = sessionWorkspace(app);
    await page.locator(".monaco-editor .view-lines").first().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.insertText("Y");
    await expect.poll(() => readFileSync(join(root, file.path), "latin1"), { timeout: 10_000 }).toBe(`${server}Y`);
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    await expect.poll(() => readFileSync(join(root, file.path), "latin1"), { timeout: 10_000 }).toBe(`${file.text}X`);
  });
});
