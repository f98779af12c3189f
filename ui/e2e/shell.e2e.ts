import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { hasCommand, inPlainView, keepScreen, POLL, signedIn } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

const INVITATION = "6f1c2d3e-4b5a-4c6d-8e9f-0a1b2c3d4e5f";
// The demo platform's open invitation, assignment code and workroom code.
const DEMO_INVITATION = "7b1d5e9a-2c4f-4a6b-8d0e-3f5a7c9e1b24";
const DEMO_CODE = "QRN-ABCD-2345";
const DEMO_WORKROOM = "WR-OPEN-2345";

describe("the app shell", () => {
  it("moves between the sidebar's pages", async () => {
    const { page } = await signedIn(browser);
    for (const [item, title] of [
      ["Projects", "Projects"],
      ["My Workrooms", "My Workrooms"],
      ["Reports", "Reports"],
      ["Privacy & settings", "Privacy & settings"],
    ]) {
      const navItem = page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item });
      await navItem.click();
      await page.getByRole("heading", { name: title, level: 1 }).waitFor();
      expect(await navItem.getAttribute("aria-current")).toBe("page");
    }
    await page.locator(".sidebar-account").click();
    await page.getByRole("heading", { name: "Quorin Passport", level: 1 }).waitFor();
  });

  // A report opened from the Passport used to leave Passport marked beside the next page.
  it("marks one sidebar item at a time around a report opened from the Passport", async () => {
    const { page } = await signedIn(browser);
    const main = page.getByRole("navigation", { name: "Main" });
    const marked = () => main.locator(".nav-item.active").allInnerTexts();
    await main.getByRole("button", { name: "Passport" }).click();
    await page.getByRole("button", { name: "Builder Report, version 2" }).click();
    await page.getByRole("heading", { name: "analee/ledger", level: 1 }).waitFor();
    expect(await marked()).toEqual(["Reports"]);
    expect(await main.locator('[aria-current="page"]').count()).toBe(1);
    // The report scrolls in a column of its own, whose bar stays at the column's top.
    await page.setViewportSize({ width: 1100, height: 700 });
    const column = page.locator(".rp-main");
    expect(await column.evaluate((c) => ((c.scrollTop = c.scrollHeight), c.scrollTop))).toBeGreaterThan(0);
    await expect.poll(() => inPlainView(column.locator(".task-bar").getByRole("button", { name: "Back" })), POLL).toBe(true);
    const [columnBox, barBox] = await Promise.all([column.boundingBox(), column.locator(".task-bar").boundingBox()]);
    expect(Math.round(barBox!.y)).toBe(Math.round(columnBox!.y));
    await page.setViewportSize({ width: 1440, height: 900 });
    await main.getByRole("button", { name: "Home" }).click();
    await page.getByRole("heading", { name: "Home", level: 1 }).waitFor();
    expect(await marked()).toEqual(["Home"]);
    expect(await main.locator('[aria-current="page"]').count()).toBe(1);
    await keepScreen(page, "shell-home-after-report");
  });

  it("asks before it acts on an assignment link, and does nothing when cancelled", async () => {
    const app = await signedIn(browser);
    await app.deepLink(`quorin://assignment/${INVITATION}`);
    const dialog = app.page.getByRole("dialog", { name: "Open this assignment?" });
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain(INVITATION);
    await app.page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect((await app.fake.requests()).some((r) => r.path === "/api/eng/invitations/accept")).toBe(false);
  });

  it("takes the expired-sign-in path when a confirmed link finds the sign-in refused", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "eng_accept_invitation"))) context.skip();
    // The platform refuses the token, and the identity service refuses to renew it.
    await app.fake.route("POST", "/api/eng/invitations/accept", 401, { error: "expired" });
    await app.fake.route("POST", "/auth/v1/token", 400, { error: "invalid_grant" });
    await app.deepLink(`quorin://assignment/${INVITATION}`);
    await app.page.getByRole("dialog", { name: "Open this assignment?" }).waitFor();
    await app.page.getByRole("button", { name: "Accept and open" }).click();
    await app.page.getByRole("heading", { name: "Log in to Quorin" }).waitFor();
    await app.page.getByText("Your sign-in expired. Please sign in again.").waitFor();
  });

  it("redeems an assignment code in its canonical form and opens its attempt", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "eng_redeem_code"))) context.skip();
    const field = app.page.getByLabel("Assignment code", { exact: true });
    await field.fill(DEMO_CODE.toLowerCase().replaceAll("-", " "));
    expect(await field.inputValue()).toBe("QRN ABCD 2345");
    await field.press("Enter");
    // The demo code opens the demo's standard task.
    await app.page.getByRole("heading", { name: "Order totals drift", level: 1 }).waitFor();
    expect(await field.inputValue()).toBe("");
    expect(await field.isDisabled()).toBe(true);
    expect(await app.page.getByRole("button", { name: "Simulations" }).getAttribute("aria-current")).toBe("page");
    const redeems = (await app.fake.requests()).filter((r) => r.path === "/api/eng/assignments/redeem");
    expect(redeems.map((r) => r.body)).toEqual([JSON.stringify({ code: DEMO_CODE })]);
  });

  it("says why the code bar is disabled while a task is open, and frees it from any page", async (context) => {
    // The bar used to stay disabled on Home with the usual hint and no way to free it.
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "eng_redeem_code"))) context.skip();
    const field = app.page.getByLabel("Assignment code", { exact: true });
    await field.fill(DEMO_CODE);
    await field.press("Enter");
    await app.page.getByRole("heading", { name: "Order totals drift", level: 1 }).waitFor();
    await app.page.getByRole("button", { name: "Home", exact: true }).click();
    await app.page.getByRole("heading", { name: "Home", level: 1 }).waitFor();
    const bar = app.page.getByRole("region", { name: "Join a simulation with an assignment code" });
    const description = (target: typeof field) =>
      target.evaluate((e) => document.getElementById(e.getAttribute("aria-describedby") ?? "")?.innerText ?? "");
    expect(await field.isDisabled()).toBe(true);
    expect(await description(field)).toContain("Close the open task to join with a code.");
    expect(await description(bar.getByRole("button", { name: "Join simulation" }))).toContain("Close the open task");
    await keepScreen(app.page, "shell-code-bar-task-open");

    await bar.getByRole("button", { name: "Close task" }).click();
    await expect.poll(() => field.isDisabled(), POLL).toBe(false);
    expect(await description(field)).toContain("Codes come from your employer invite email.");
    expect(await bar.getByRole("button", { name: "Close task" }).count()).toBe(0);
    await field.fill(DEMO_CODE);
    expect(await bar.getByRole("button", { name: "Join simulation" }).isEnabled()).toBe(true);
  });

  it("shows a refused code under the field", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "eng_redeem_code"))) context.skip();
    await app.page.getByLabel("Assignment code", { exact: true }).fill("ABCD-2346");
    await app.page.getByRole("button", { name: "Join simulation" }).click();
    await app.page.getByRole("alert").filter({ hasText: "that code was not found" }).waitFor();
    expect(await app.page.getByLabel("Assignment code", { exact: true }).getAttribute("aria-invalid")).toBe("true");
  });

  it("accepts a confirmed assignment link and opens the attempt on Simulations", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "eng_accept_invitation"))) context.skip();
    await app.deepLink(`quorin://assignment/${DEMO_INVITATION}`);
    await app.page.getByRole("button", { name: "Accept and open" }).click();
    // The accepted attempt is not in the task list yet, so it opens on the authored page.
    await app.page.getByRole("button", { name: "Engineering tasks" }).waitFor();
    expect(await app.page.getByRole("button", { name: "Simulations" }).getAttribute("aria-current")).toBe("page");
    const accepted = (await app.fake.requests()).filter((r) => r.path === "/api/eng/invitations/accept");
    expect(accepted.map((r) => JSON.parse(r.body) as unknown)).toEqual([{ invitationId: DEMO_INVITATION }]);
  });

  it("opens a confirmed workroom link on My Workrooms, and shows a refused one as the link error", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "workroom_open"))) context.skip();
    await app.deepLink("quorin://workroom/open?code=EXPIRED-1");
    await app.page.getByRole("dialog", { name: "Open this workroom?" }).waitFor();
    await app.page.getByRole("button", { name: "Open workroom" }).click();
    const error = app.page.locator(".link-error");
    await error.waitFor();
    expect(await error.innerText()).toMatch(/^Could not open the assignment link: .*that open code has expired.* \(QUORIN-E\d{4}\)/);
    await app.page.getByRole("button", { name: "Dismiss" }).click();
    await error.waitFor({ state: "detached" });

    await app.deepLink(`quorin://workroom/open?code=${DEMO_WORKROOM}`);
    await app.page.getByRole("button", { name: "Open workroom" }).click();
    await app.page.getByRole("heading", { name: "Order totals drift", level: 1 }).waitFor();
    expect(await app.page.getByRole("button", { name: "My Workrooms" }).getAttribute("aria-current")).toBe("page");
    // Simulations closes the attempt again.
    await app.page.getByRole("button", { name: "Simulations" }).click();
    await app.page.getByRole("heading", { name: "Simulations", level: 1 }).waitFor();
  });

  it("counts the open invitations on the Simulations item", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "eng_accept_invitation"))) context.skip();
    // The demo's one task invitation and the two of its simulation inbox.
    await app.page.getByLabel("3 new invitations").waitFor();
  });

  it("holds back a code with a letter it never uses", async () => {
    const { page } = await signedIn(browser);
    await page.getByLabel("Assignment code", { exact: true }).fill("QRN-ABCI-2345");
    expect(await page.getByRole("button", { name: "Join simulation" }).isDisabled()).toBe(true);
  });

  it("tells the candidate when the computer goes offline", async () => {
    const app = await signedIn(browser);
    await app.page.context().setOffline(true);
    await app.page.getByText("Offline.").waitFor();
    await app.page.getByText("This computer has no network connection.").waitFor();
    await app.page.context().setOffline(false);
    await app.page.getByText("Offline.").waitFor({ state: "detached" });
  });
});
