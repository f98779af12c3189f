import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { hasCommand, signedIn } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

const INVITATION = "6f1c2d3e-4b5a-4c6d-8e9f-0a1b2c3d4e5f";

describe("the app shell", () => {
  it("moves between the sidebar's pages", async () => {
    const { page } = await signedIn(browser);
    for (const [item, title] of [
      ["Projects", "Projects"],
      ["My Workrooms", "My Workrooms"],
      ["Reports", "Reports"],
      ["Privacy & settings", "Privacy & settings"],
    ]) {
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item }).click();
      await page.getByRole("heading", { name: title, level: 1 }).waitFor();
      expect(await page.getByRole("button", { name: item }).getAttribute("aria-current")).toBe("page");
    }
    await page.locator(".sidebar-account").click();
    await page.getByRole("heading", { name: "Passport", level: 1 }).waitFor();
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

  it("redeems an assignment code in its canonical form", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "eng_redeem_code"))) context.skip();
    const field = app.page.getByLabel("Assignment code", { exact: true });
    await field.fill("qrn abcd 2345");
    expect(await field.inputValue()).toBe("QRN ABCD 2345");
    await app.page.getByRole("button", { name: "Join simulation" }).click();
    await expect
      .poll(async () => (await app.fake.requests()).filter((r) => r.path === "/api/eng/assignments/redeem").map((r) => r.body))
      .toEqual([JSON.stringify({ code: "QRN-ABCD-2345" })]);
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
