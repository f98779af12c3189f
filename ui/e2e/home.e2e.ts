import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { hasCommand, keepScreen, NEWCOMER, signedIn, startApp, UNVERIFIED, logIn, shellShown } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

describe("Home", () => {
  it("lists the work to continue from the data, and opens an attempt from it", async () => {
    const { page } = await signedIn(browser);
    const continuing = page.getByRole("region", { name: "Continue" });
    await continuing.getByText("Timer running", { exact: false }).waitFor();
    const titles = await continuing.locator(".task-row-title").allInnerTexts();
    expect(titles).toEqual(["Backend engineer", "Site reliability engineer", "Data engineer", "Backend engineer", "Payments engineer"]);
    expect(await continuing.locator(".task-row-meta").allInnerTexts()).toContain("Northwind · Setup not finished");
    // The first row's button is the primary one.
    const buttons = continuing.getByRole("button");
    expect(await buttons.first().getAttribute("class")).toBe("btn sm");
    expect(await buttons.nth(1).getAttribute("class")).toBe("btn ghost sm");
    expect(await page.getByRole("heading", { name: "Home", level: 1 }).isVisible()).toBe(true);
    await page
      .getByText("Signed in as candidate@example.com. Continue work, review reports, or resolve what needs attention.")
      .waitFor();
    await keepScreen(page, "home");

    await continuing.getByRole("button", { name: "Return to task" }).click();
    await page.getByRole("timer").waitFor();
    expect(await page.getByRole("button", { name: "Simulations" }).getAttribute("aria-current")).toBe("page");
  });

  it("asks an unconfirmed inbox to confirm under Needs attention", async () => {
    const app = await signedIn(browser, { user: UNVERIFIED });
    const attention = app.page.getByRole("region", { name: /^Needs attention/ });
    const row = attention.locator(".task-row", { hasText: "Confirm your email to receive invitations" });
    await row.getByText("Enter the 6-digit code Quorin emailed you on app.quorin.dev.").waitFor();
    await row.getByText("Attention").waitFor();
    await keepScreen(app.page, "home-needs-attention");
    await row.getByRole("button", { name: "Confirm on app.quorin.dev" }).click();
    await expect.poll(() => app.opened()).toContain(`${app.fake.url}/app/desk/inbox`);
  });

  it("lists the reports of the last two weeks to review, newest first", async (context) => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "projects_server_list"))) context.skip();
    const hoursAgo = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString();
    const snapshot = (repo: string, reportId: string, version: number, createdAt: string) => ({
      id: `snap-${reportId}`,
      repoFullName: repo,
      status: "complete",
      latestReport: { id: reportId, version, createdAt },
    });
    await app.fake.route("GET", "/api/passport/projects", 200, {
      projects: [
        snapshot("analee/ledger", "r-ledger", 2, hoursAgo(30)),
        snapshot("upload/billing", "r-billing", 1, hoursAgo(2)),
        snapshot("analee/archive", "r-archive", 3, hoursAgo(24 * 20)),
      ],
    });
    await app.page.getByRole("button", { name: "Refresh" }).click();
    const ready = app.page.getByRole("region", { name: /^Ready to review/ });
    await ready.getByRole("button", { name: /Open report/ }).first().waitFor();
    expect(await ready.locator(".task-row-title").allInnerTexts()).toEqual(["billing", "ledger"]);
    expect(await ready.locator(".task-row-meta").first().innerText()).toMatch(/^Report version 1 · /);
    await keepScreen(app.page, "home-ready-to-review");
  });

  it("welcomes a candidate with nothing yet", async () => {
    const app = await startApp(browser);
    await app.open();
    await logIn(app.page, NEWCOMER.password, NEWCOMER.email);
    await app.page.getByRole("button", { name: "Skip setup" }).click();
    await shellShown(app.page);
    const { page } = app;
    await page.getByRole("heading", { name: "Welcome to Quorin", level: 1 }).waitFor();
    await page.getByText("Signed in as other@example.com. Pick one place to start.").waitFor();
    const start = page.getByRole("region", { name: "Get started" });
    expect(await start.locator(".home-choice-title").allInnerTexts()).toEqual([
      "Connect a project",
      "Preview your Quorin Passport",
      "Open an assignment",
    ]);
    await keepScreen(page, "home-welcome");
    await start.getByRole("button", { name: /Open an assignment/ }).click();
    expect(await page.getByRole("tab", { name: "Simulation invitations" }).getAttribute("aria-selected")).toBe("true");
  });

  it("says which information is unavailable, and loads it on Try again", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await page.getByRole("region", { name: "Continue" }).waitFor();
    await app.fake.route("GET", "/api/eng/(attempts)", 500, { error: "the task list is down" });
    await page.getByRole("button", { name: "Refresh", exact: true }).click();
    const callout = page.getByRole("status").filter({ hasText: "Some information is unavailable" });
    await callout.getByText(/^Engineering tasks: platform error: .*the task list is down \(QUORIN-E1007\)$/).waitFor();
    // The tasks of the last load stay.
    await page.getByRole("region", { name: "Continue" }).waitFor();
    await keepScreen(page, "home-unavailable");
    await app.fake.unroute("GET", "/api/eng/(attempts)");
    await callout.getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => callout.getByText(/^Engineering tasks:/).count()).toBe(0);
  });
});
