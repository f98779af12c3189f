import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { inPlainView, keepView, signedIn, startApp } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

// The focused element's outline, as the candidate sees it.
const focusOutline = (page: Page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.activeElement!);
    return `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`;
  });

describe("the look", () => {
  it("rings keyboard focus in the action ink and leaves mouse focus plain", async () => {
    const { page } = await signedIn(browser);
    await page.getByRole("button", { name: "Projects" }).click();
    expect(await focusOutline(page)).toMatch(/^none /);
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toMatch(/^Simulations/);
    expect(await focusOutline(page)).toBe("solid 2px rgb(101, 107, 231)");
  });

  it("rings text fields only when the keyboard brings the focus there", async () => {
    const app = await startApp(browser);
    await app.open();
    const { page } = app;
    const email = page.getByLabel("Email");
    await email.waitFor();
    // Focused on arrival, before any input.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("type"))).toBe("email");
    expect(await focusOutline(page)).toMatch(/^none /);
    await page.getByLabel("Password").click();
    expect(await focusOutline(page)).toMatch(/^none /);
    await page.keyboard.type("typing keeps it plain");
    expect(await focusOutline(page)).toMatch(/^none /);
    await page.keyboard.press("Shift+Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("type"))).toBe("email");
    expect(await focusOutline(page)).toBe("solid 2px rgb(101, 107, 231)");
    await email.click();
    expect(await focusOutline(page)).toMatch(/^none /);
  });

  it("gives the shell its type, action colour, text colour and the code bar's blur", async () => {
    const { page } = await signedIn(browser);
    await page.locator(".nav-badge").first().waitFor();
    const styles = await page.evaluate(() => {
      const of = (selector: string) => getComputedStyle(document.querySelector(selector)!);
      return {
        badge: [of(".nav-badge").backgroundColor, of(".nav-badge").color, of(".nav-badge").height],
        avatar: [of(".sidebar-avatar").backgroundColor, of(".sidebar-avatar").color, of(".sidebar-avatar").width],
        shell: [of(".app-shell").color, document.querySelector(".app-shell")!.parentElement!.className],
        blur: of(".assignment-code-bar").backdropFilter,
      };
    });
    expect(styles).toEqual({
      badge: ["rgb(241, 242, 244)", "rgb(19, 20, 28)", "20px"],
      avatar: ["rgb(241, 242, 244)", "rgb(19, 20, 28)", "30px"],
      shell: ["rgb(241, 242, 248)", "screen-host light-surface"],
      blur: "blur(10px)",
    });

    await page.getByRole("button", { name: "Report a bug" }).click();
    const title = page.getByRole("dialog").locator(".dialog-title");
    await title.waitFor();
    expect(await title.evaluate((e) => getComputedStyle(e).fontSize)).toBe("28px");
  });

  // Taller than the window, the dialog used to scroll as a whole and hide its actions.
  it("keeps the bug-report dialog's title and actions in view, with drawn choices and a ghost file button", async () => {
    const { page } = await signedIn(browser);
    await page.getByRole("button", { name: "Report a bug" }).click();
    const dialog = page.getByRole("dialog", { name: "Report a bug" });
    await dialog.waitFor();
    for (const name of ["Send report", "Cancel"]) expect(await inPlainView(dialog.getByRole("button", { name })), name).toBe(true);
    expect(await inPlainView(dialog.locator(".dialog-title"))).toBe(true);

    await dialog.getByRole("radio", { name: /Annoying/ }).check();
    // The choice's colours change over a short transition: read them once it has ended.
    await dialog.evaluate((d) =>
      Promise.all(d.getAnimations({ subtree: true }).filter((a) => a instanceof CSSTransition).map((a) => a.finished)),
    );
    const look = await dialog.evaluate((d) => {
      const of = (e: Element) => {
        const s = getComputedStyle(e);
        return [s.appearance, s.backgroundColor, s.borderTopColor];
      };
      return {
        unchecked: of(d.querySelector('input[type="radio"]:not(:checked)')!),
        checked: of(d.querySelector('input[type="radio"]:checked')!),
        chooser: [getComputedStyle(d.querySelector(".file-pick .btn")!).backgroundColor, d.querySelector(".file-pick .btn")!.textContent],
      };
    });
    expect(look).toEqual({
      unchecked: ["none", "rgb(19, 20, 28)", "rgb(69, 72, 92)"],
      checked: ["none", "rgb(19, 20, 28)", "rgb(241, 242, 244)"],
      chooser: ["rgb(32, 34, 48)", "Choose a screenshot"],
    });

    // A one-pixel PNG.
    const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");
    await dialog.getByLabel(/^Screenshot \(optional\)/).setInputFiles({ name: "broken-list.png", mimeType: "image/png", buffer: png });
    await dialog.getByText("broken-list.png · 70 B").waitFor();
    expect(await dialog.locator(".file-pick .btn").innerText()).toBe("Choose another");
    await dialog.locator(".dialog-body").evaluate((b) => (b.scrollTop = b.scrollHeight));
    for (const name of ["Send report", "Cancel"]) expect(await inPlainView(dialog.getByRole("button", { name })), name).toBe(true);
    await keepView(page, "bug-report-dialog");
  });

  it("stops spinners and skeletons when less motion is asked for, and lets a disabled button take no pointer", async () => {
    const app = await startApp(browser);
    await app.page.emulateMedia({ reducedMotion: "reduce" });
    await app.open();
    const { page } = app;

    const logIn = page.getByRole("button", { name: "Log in" });
    await logIn.waitFor();
    expect(await logIn.isDisabled()).toBe(true);
    const box = (await logIn.boundingBox())!;
    const hit = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest("button")?.textContent ?? null,
      [box.x + box.width / 2, box.y + box.height / 2],
    );
    expect(hit).toBeNull();

    await page.getByRole("button", { name: "Sign in with browser" }).click();
    await page.locator(".signin-waiting .spinner").waitFor();
    await page.evaluate(() => document.body.insertAdjacentHTML("beforeend", '<span class="skeleton"></span>'));
    const motion = await page.evaluate(() =>
      [".signin-waiting .spinner", ".skeleton"].map((selector) => {
        const style = getComputedStyle(document.querySelector(selector)!);
        return [style.animationName !== "none", parseFloat(style.animationDuration), style.animationIterationCount];
      }),
    );
    expect(motion).toEqual([
      [true, 0.00001, "1"],
      [true, 0.00001, "1"],
    ]);
  });
});
