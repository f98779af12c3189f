// Flows with the keyboard alone: each control is reached with Tab and used with Enter
// or Escape, and the focus is checked where a keyboard or screen-reader user expects it.
import { mkdirSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Locator, Page } from "playwright-core";
import { hasCommand, keepScreen, signedIn, startApp } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

const axeSource = (createRequire(import.meta.url)("axe-core") as { source: string }).source;

type AxeResult = { violations: { id: string; impact: string | null; nodes: { target: string[] }[] }[] };

// The WCAG 2 A and AA rules of axe-core over `within` (the whole page by default).
async function axe(page: Page, within = "html"): Promise<AxeResult["violations"]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const result = await page.evaluate(
    (selector) =>
      (window as unknown as { axe: { run(c: string, o: object): Promise<AxeResult> } }).axe.run(selector, {
        runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
      }),
    within,
  );
  return result.violations;
}

const hasFocus = (target: Locator) => target.evaluate((e) => e === document.activeElement);
const focusInside = (target: Locator) => target.evaluate((e) => e.contains(document.activeElement));

// Presses Tab until `target` has the focus; fails when it is not reached in `limit` presses.
async function tabTo(page: Page, target: Locator, limit = 80): Promise<void> {
  // Attached is enough: the editor's input is drawn by the editor, not by itself.
  await target.waitFor({ state: "attached" });
  for (let i = 0; i < limit; i++) {
    if (await hasFocus(target)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error(`Tab never reached ${target.toString()}`);
}

const navItem = (page: Page, item: string) => page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item });

async function openSample(page: Page) {
  await tabTo(page, page.getByRole("button", { name: "Explore a sample workspace" }));
  await page.keyboard.press("Enter");
  await tabTo(page, page.getByRole("button", { name: "Check environment" }));
  await page.keyboard.press("Enter");
  await page.getByText("Passed · Sample directory is writable").waitFor();
  await tabTo(page, page.getByRole("button", { name: "Open sample workspace →" }));
  await page.keyboard.press("Enter");
  await page.getByRole("contentinfo", { name: "Session status" }).waitFor();
}

// The sample workspace with a file opened from its tree, and the editor's input.
async function sampleFileOpen(): Promise<{ page: Page; input: Locator }> {
  const app = await startApp(browser);
  const { page } = app;
  await app.open();
  await openSample(page);
  await tabTo(page, page.locator(".wb-tree-file", { hasText: "retry.mjs" }));
  await page.keyboard.press("Enter");
  return { page, input: page.locator(".monaco-editor [aria-roledescription='editor']").first() };
}

describe("with the keyboard alone", () => {
  it("gives the focus back to the opener of the connect dialog on Escape and on Cancel", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const root = join(app.home.path, "work", "demo-app");
    mkdirSync(root, { recursive: true });
    writeFileSync(join(root, "README.md"), "# Demo\n");

    await tabTo(page, navItem(page, "Projects"));
    await page.keyboard.press("Enter");
    const opener = page.getByRole("button", { name: "Connect a local project" }).first();
    await tabTo(page, opener);
    const dialog = page.getByRole("dialog", { name: "Connect this folder" });
    for (const close of ["Escape", "Cancel"]) {
      await app.pickFolder(root);
      await page.keyboard.press("Enter");
      await dialog.waitFor();
      await expect.poll(() => hasFocus(dialog.getByLabel("Project name"))).toBe(true);
      if (close === "Escape") {
        await page.keyboard.press("Escape");
      } else {
        await tabTo(page, dialog.getByRole("button", { name: "Cancel" }), 10);
        await page.keyboard.press("Enter");
      }
      await dialog.waitFor({ state: "detached" });
      await expect.poll(() => hasFocus(opener)).toBe(true);
    }
  });

  it("says in the editor and the status bar how Tab leaves the editor, and Ctrl+M lets it", async () => {
    const { page, input } = await sampleFileOpen();
    await tabTo(page, input);
    const hint = "Tab indents. Press Ctrl+M to make Tab move the focus, and again to indent.";
    expect(await input.getAttribute("aria-label")).toBe(`Code editor. ${hint}`);
    const status = page.getByRole("contentinfo", { name: "Session status" });
    const shown = status.getByText("Ctrl+M: Tab moves focus");
    expect(await shown.getAttribute("title")).toBe(hint);

    // Tab indents; after Ctrl+M it moves the focus on, and Ctrl+M again brings indenting back.
    await page.keyboard.press("Tab");
    expect(await hasFocus(input)).toBe(true);
    await page.keyboard.press("Control+M");
    await page.keyboard.press("Tab");
    await expect.poll(() => hasFocus(input)).toBe(false);
    await page.keyboard.press("Shift+Tab");
    await expect.poll(() => hasFocus(input)).toBe(true);
    await page.keyboard.press("Control+M");
    await page.keyboard.press("Tab");
    expect(await hasFocus(input)).toBe(true);

    // The palette, opened from the editor, gives the focus back to it when it closes.
    await page.keyboard.press("Control+K");
    const search = page.getByRole("combobox", { name: "Search files and commands" });
    await expect.poll(() => hasFocus(search)).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => hasFocus(input)).toBe(true);
  });

  // Tab used to move the focus from the open palette to the page behind it, where
  // Escape no longer closed it.
  it("keeps Tab inside the open palette, closes it on Escape and gives the focus back to its opener", async () => {
    const { page, input: editor } = await sampleFileOpen();
    const button = page.getByTitle("Command palette (Ctrl+K)");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    const search = palette.getByRole("combobox", { name: "Search files and commands" });
    const openers: [Locator, string][] = [
      [editor, "Control+K"],
      [button, "Enter"],
    ];
    for (const [opener, key] of openers) {
      await tabTo(page, opener);
      // Past the editor, Tab moves the focus instead of indenting.
      if (opener === editor) await page.keyboard.press("Control+M");
      await page.keyboard.press(key);
      await expect.poll(() => hasFocus(search)).toBe(true);
      for (const move of ["Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Tab"]) {
        await page.keyboard.press(move);
        await expect.poll(() => focusInside(palette), { message: `after ${move}` }).toBe(true);
      }
      await page.keyboard.press("Escape");
      await palette.waitFor({ state: "detached" });
      await expect.poll(() => hasFocus(opener)).toBe(true);
    }
  });

  it("closes a file tab with Delete, with no control inside another", async () => {
    const app = await startApp(browser);
    const { page } = app;
    await app.open();
    await openSample(page);
    for (const name of ["BRIEF.md", "retry.mjs"]) {
      await tabTo(page, page.locator(".wb-tree-file", { hasText: name }));
      await page.keyboard.press("Enter");
      await page.getByRole("tab", { name }).waitFor();
    }
    await page.locator(".monaco-editor .view-lines").first().waitFor();
    await keepScreen(page, "keyboard-file-tabs");
    const violations = await axe(page, ".workbench");
    expect(violations.filter((v) => v.id === "nested-interactive" || v.impact === "critical")).toEqual([]);

    const strip = page.getByRole("tablist", { name: "Open files" });
    const brief = strip.getByRole("tab", { name: "BRIEF.md" });
    await tabTo(page, brief);
    await page.keyboard.press("Enter");
    await expect.poll(() => brief.getAttribute("aria-selected")).toBe("true");
    expect(await brief.getAttribute("aria-keyshortcuts")).toBe("Delete");
    await page.keyboard.press("Delete");
    await brief.waitFor({ state: "detached" });
    const left = strip.getByRole("tab", { name: "retry.mjs" });
    await expect.poll(() => hasFocus(left)).toBe(true);
    expect(await left.getAttribute("aria-selected")).toBe("true");
    expect(await strip.getByRole("tab").count()).toBe(1);
  });

  it("puts the focus on a field marked invalid when the sign-in is refused", async () => {
    const app = await startApp(browser);
    const { page } = app;
    await app.open();
    const email = page.getByLabel("Email");
    const password = page.getByLabel("Password");
    await expect.poll(() => hasFocus(email)).toBe(true);
    await page.keyboard.type("candidate@example.com");
    await page.keyboard.press("Tab");
    await page.keyboard.type("not the password");
    await page.keyboard.press("Enter");
    const refusal = page.getByRole("alert").filter({ hasText: "That email and password do not match." });
    await refusal.waitFor();
    await expect.poll(() => hasFocus(password)).toBe(true);
    const error = await refusal.innerText();
    for (const field of [email, password]) {
      expect(await field.getAttribute("aria-invalid")).toBe("true");
      expect(await field.evaluate((e) => document.getElementById(e.getAttribute("aria-describedby") ?? "")?.innerText)).toBe(error);
    }
  });

  it("moves the focus into a finding's evidence and back to the finding when it closes", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "report_project"))) return context.skip();
    const { page } = app;
    await tabTo(page, navItem(page, "Passport"));
    await page.keyboard.press("Enter");
    await tabTo(page, page.getByRole("button", { name: "Builder Report, version 2" }));
    await page.keyboard.press("Enter");
    const finding = page.getByRole("button", { name: /Posts both sides of every transfer/ });
    await tabTo(page, finding);
    await page.keyboard.press("Enter");
    const panel = page.getByRole("complementary", { name: "Evidence panel" });
    await panel.getByRole("heading", { name: "ledger/post.go:3-4" }).waitFor();
    await expect.poll(() => focusInside(panel)).toBe(true);
    await tabTo(page, panel.getByRole("button", { name: "Close evidence panel" }), 5);
    await page.keyboard.press("Enter");
    await panel.waitFor({ state: "detached" });
    await expect.poll(() => hasFocus(finding)).toBe(true);
  });

  it("draws the sample banner's note in the palette's colour at full strength", async () => {
    const app = await startApp(browser);
    const { page } = app;
    await app.open();
    await tabTo(page, page.getByRole("button", { name: "Explore a sample workspace" }));
    await page.keyboard.press("Enter");
    await page.getByText("Example data · no account or employer submission").waitFor();
    expect((await axe(page, ".sample-banner")).filter((v) => v.id === "color-contrast")).toEqual([]);
  });
});
