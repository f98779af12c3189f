import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { hasCommand, keepScreen, signedIn, UNVERIFIED } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

const go = (page: Page, item: string) =>
  page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item }).click();

const section = (page: Page, name: string) => page.getByRole("region", { name });

describe("the Simulations page", () => {
  it("lists invitations and tasks with their chips, and Accept opens the new attempt", async () => {
    const { page } = await signedIn(browser);
    await go(page, "Simulations");
    const waiting = section(page, "Waiting for you 1");
    await waiting.getByText("Data engineer").waitFor();
    expect(await waiting.innerText()).toContain("Northwind · 60 min once started · Expires");
    const yours = section(page, "Your tasks 10");
    await yours.waitFor();
    for (const chip of ["Setup not finished", "Ready to start", "Timer running", "Being reviewed", "Report ready", "Withdrawn", "Expired"]) {
      expect(await yours.locator(".status", { hasText: chip }).count(), chip).toBeGreaterThan(0);
    }
    expect(await yours.getByRole("button", { name: "Start task: Data engineer" }).getAttribute("class")).toBe("btn sm");
    expect(await yours.getByRole("button", { name: "Open report: Platform engineer" }).getAttribute("class")).toBe("btn ghost sm");
    await page.getByText(/^Updated \d\d:\d\d/).waitFor();
    await keepScreen(page, "simulations-tasks");

    await waiting.getByRole("button", { name: "Accept Data engineer from Northwind" }).click();
    await page.getByRole("heading", { name: "Prepare for the task" }).waitFor();
    // Choosing Simulations again closes the attempt.
    await go(page, "Simulations");
    await section(page, "Your tasks 10").waitFor();
  });

  it("redeems a code typed in lower case with spaces from the invitations tab", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await go(page, "Simulations");
    await page.getByRole("tab", { name: "Simulation invitations" }).click();
    const box = page.getByRole("region", { name: "Have an assignment code?" });
    const codeField = box.getByLabel("Assignment code");
    await codeField.pressSequentially("qrn abcd 2345");
    expect(await codeField.inputValue()).toBe("QRN ABCD 2345");
    if (await hasCommand(app, "list_invitations")) {
      await page.getByLabel("Invitations", { exact: true }).getByText("Data engineer").waitFor();
    }
    await keepScreen(page, "simulations-invitations");
    await box.getByRole("button", { name: "Open task" }).click();
    await page.getByRole("heading", { name: "Prepare for the task" }).waitFor();
    const redeem = (await app.fake.requests()).filter((r) => r.path === "/api/eng/assignments/redeem");
    expect(JSON.parse(redeem[0].body).code).toBe("QRN-ABCD-2345");
  });

  it("moves between the tabs with the arrow keys and loads the shown panel anew", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await go(page, "Simulations");
    await section(page, "Your tasks 10").waitFor();
    await page.getByRole("tab", { name: "Engineering tasks" }).focus();
    await page.keyboard.press("ArrowRight");
    await page.getByRole("region", { name: "Have an assignment code?" }).waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toMatch(/^Simulation invitations/);
    const lists = async () => (await app.fake.requests()).filter((r) => r.path === "/api/eng/attempts").length;
    const before = await lists();
    await page.keyboard.press("ArrowLeft");
    await section(page, "Your tasks 10").waitFor();
    await page.keyboard.press("ArrowRight");
    await page.getByRole("region", { name: "Have an assignment code?" }).waitFor();
    expect(await lists()).toBeGreaterThanOrEqual(before + 2);
  });

  it("accepts a simulation invitation into the session's consent", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "accept_invitation_by_id"))) context.skip();
    const { page } = app;
    await go(page, "Simulations");
    await page.getByRole("tab", { name: "Simulation invitations" }).click();
    const row = page.getByLabel("Invitations", { exact: true }).locator(".task-row", { hasNot: page.getByText("Engineering task") }).first();
    await row.getByRole("button", { name: "Accept" }).click();
    await page.getByRole("heading", { name: "Before you start" }).waitFor();
    await keepScreen(page, "simulations-session-consent");
  });

  it("asks an unconfirmed inbox to confirm, and opens the inbox page", async () => {
    const app = await signedIn(browser, { user: UNVERIFIED });
    const { page } = app;
    await go(page, "Simulations");
    const callout = page.getByRole("status").filter({ hasText: "Confirm your email to see invitations" });
    await callout.getByText("Enter it on app.quorin.dev once, then refresh this list.", { exact: false }).waitFor();
    await keepScreen(page, "simulations-unverified");
    await callout.getByRole("button", { name: "Confirm email on app.quorin.dev" }).click();
    await expect.poll(() => app.opened()).toContain(`${app.fake.url}/app/desk/inbox`);
    // The invitations tab needs both lists.
    if (!(await hasCommand(app, "list_invitations"))) return;
    await page.getByRole("tab", { name: "Simulation invitations" }).click();
    await page.getByText("Employers invite the address you signed in with.", { exact: false }).waitFor();
  });
});

describe("the Simulations page's failures", () => {
  it("says the tasks could not be loaded, then that the list could not be refreshed", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const list = "/api/eng/(attempts)";
    await app.fake.route("GET", list, 500, { error: "the task list is down" });
    await go(page, "Simulations");
    const block = page.getByRole("alert").filter({ hasText: "Your tasks could not be loaded" });
    await block.getByText(/^platform error: .*the task list is down \(QUORIN-E1007\)$/).waitFor();
    await keepScreen(page, "simulations-load-failed");
    await app.fake.unroute("GET", list);
    await block.getByRole("button", { name: "Try again" }).click();
    await section(page, "Your tasks 10").waitFor();

    await app.fake.route("GET", list, 500, { error: "the task list is down" });
    await page.getByRole("button", { name: "Refresh", exact: true }).click();
    const callout = page.getByRole("alert").filter({ hasText: "The list could not be refreshed" });
    await callout.getByText(/Showing the list loaded at \d\d:\d\d/).waitFor();
    await section(page, "Your tasks 10").waitFor();
    await keepScreen(page, "simulations-refresh-failed");
  });

  it("shows a failed acceptance and keeps the list", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await app.fake.route("POST", "/api/eng/invitations/(accept)", 409, { error: "that invitation was withdrawn" });
    await go(page, "Simulations");
    await section(page, "Waiting for you 1").getByRole("button", { name: "Accept Data engineer from Northwind" }).click();
    await page.getByText("that invitation was withdrawn (QUORIN-E1007)", { exact: false }).waitFor();
    expect(await section(page, "Waiting for you 1").getByRole("button", { name: /^Accept/ }).isDisabled()).toBe(false);
    await keepScreen(page, "simulations-accept-failed");
  });
});

describe("My Workrooms", () => {
  it("lists the grants still open and opens one by a trimmed code or by Continue", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await go(page, "My Workrooms");
    const rooms = page.getByRole("list", { name: "My Workrooms" });
    await rooms.getByText("Acme hiring room").waitFor();
    expect(await rooms.locator(".task-row-title").allInnerTexts()).toEqual([
      "Acme hiring room",
      "Payments team room",
      "Platform team room",
    ]);
    await rooms.getByText("Accept on the website first").waitFor();
    await rooms.getByText("Use open code from the website").waitFor();
    await keepScreen(page, "workrooms");

    await page.getByLabel("Workroom open code").fill("  WR-OPEN-2345  ");
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("heading", { name: "Prepare for the task" }).waitFor();
    const opens = (await app.fake.requests()).filter((r) => r.path === "/api/desktop/workrooms/open");
    expect(JSON.parse(opens[0].body).code).toBe("WR-OPEN-2345");
    expect(await page.getByRole("button", { name: "My Workrooms" }).getAttribute("aria-current")).toBe("page");

    await page.getByRole("button", { name: "Engineering tasks" }).click();
    await rooms.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "Prepare for the task" }).waitFor();
  });

  it("shows a failed load as its error only", async () => {
    const app = await signedIn(browser);
    await app.fake.route("GET", "/api/desktop/(workrooms)", 500, { error: "rooms are down" });
    await go(app.page, "My Workrooms");
    await app.page.getByRole("alert").getByText("rooms are down (QUORIN-E1007)", { exact: false }).waitFor();
    expect(await app.page.getByText("Nothing here").count()).toBe(0);
    await keepScreen(app.page, "workrooms-load-failed");
  });
});
