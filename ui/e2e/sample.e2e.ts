import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { keepScreen, logIn, onboardToFirstSimulation, shellShown, showedText, startApp, type Recorded } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

const output = (page: Page) => page.getByRole("region", { name: "Test output" });

// Puts `value` in place of the cap default, 4000, on the line that declares retryDelay.
async function setCap(page: Page, value: string) {
  await page.locator(".wb-tree-file", { hasText: "retry.mjs" }).click();
  await page.locator(".monaco-editor .view-lines").click();
  await page.keyboard.press("Control+Home");
  for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("End");
  for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowLeft");
  for (let i = 0; i < 4; i++) await page.keyboard.press("Shift+ArrowLeft");
  await page.keyboard.insertText(value);
}

async function runTests(page: Page, verdict: string) {
  await page.locator(".wb-top").getByRole("button", { name: "Run tests" }).click();
  await output(page).getByText(verdict).waitFor({ timeout: 20_000 });
}

const SIGN_IN_TEXTS = ["authentication required", "sign in first", "not signed in", "Timer running"];

// The commands the page called that the native side refused for a missing sign-in.
function signInRefusals(page: Page): () => Promise<string[]> {
  const refusals: Promise<string | null>[] = [];
  page.on("response", (res) => {
    const path = new URL(res.url()).pathname;
    if (!path.startsWith("/ipc/") || res.status() !== 400) return;
    refusals.push(
      res
        .json()
        .then((body: { code?: unknown }) => (body.code === "auth_required" ? path.slice("/ipc/".length) : null))
        .catch(() => null),
    );
  });
  return async () => (await Promise.all(refusals)).filter((name): name is string => name !== null);
}

// Goes through each of the sample's views and waits until each has loaded.
async function visitViews(page: Page) {
  const views = page.getByRole("navigation", { name: "Sample views" });
  const noAlert = async (view: string) => expect(await page.getByRole("alert").allInnerTexts(), view).toEqual([]);

  await views.getByRole("button", { name: "setup" }).click();
  await page.getByRole("heading", { name: "Ready when you are." }).waitFor();
  await page.getByRole("button", { name: /^(Check environment|Retry checks)$/ }).click();
  await page.getByText("Passed · Sample directory is writable").waitFor();
  await noAlert("setup");

  await views.getByRole("button", { name: "workspace" }).click();
  await page.getByRole("contentinfo", { name: "Session status" }).waitFor();
  await page.locator(".wb-tree-file", { hasText: "retry.mjs" }).waitFor();
  await runTests(page, "All 6 passed");
  await noAlert("workspace");

  await views.getByRole("button", { name: "home" }).click();
  const continuing = page.getByRole("region", { name: "Continue" });
  await continuing.getByRole("button", { name: "Return to task" }).waitFor();
  expect(await continuing.locator(".task-row-meta").allInnerTexts()).toEqual(["Quorin sample project · Untimed task"]);
  expect(await page.getByText("Some information is unavailable").count()).toBe(0);
  await noAlert("home");

  await views.getByRole("button", { name: "profile" }).click();
  await page.getByRole("heading", { name: "Sample candidate" }).waitFor();
  await page.getByText("Your own passport belongs to your signed-in Quorin account", { exact: false }).waitFor();
  expect(await page.getByRole("button", { name: "Try again" }).count()).toBe(0);
  await noAlert("profile");
}

// What the fake received after the first `from` requests, the update feed left out: the
// fake also stands in for the update server, which the window asks, not the sample.
const platformRequests = (all: Recorded[], from: number) =>
  all
    .slice(from)
    .filter((r) => !r.path.startsWith("/api/desktop/update/"))
    .map((r) => `${r.method} ${r.path}`);

describe("the offline sample", () => {
  // Signed out, the sample's home and profile views showed the native side's refusals:
  // "authentication required: not signed in" and "… sign in first …".
  it("shows only its own data signed out, with no sign-in error in any view", async () => {
    const app = await startApp(browser);
    const { page } = app;
    const refused = signInRefusals(page);
    await app.open();
    await page.getByRole("button", { name: "Explore a sample workspace" }).click();
    await visitViews(page);
    await keepScreen(page, "sample-profile-signed-out");
    for (const text of SIGN_IN_TEXTS) expect(await showedText(page, text), text).toBe(false);
    expect(await refused()).toEqual([]);
  });

  // Signed in, the sample's views asked the platform for the account's tasks and
  // passport, and its profile view showed the account's passport.
  it("asks the platform nothing and shows none of the account when opened from the onboarding, then gives the account back", async () => {
    const app = await startApp(browser);
    const { page } = app;
    await app.open();
    await logIn(page);
    await onboardToFirstSimulation(page, "Ada Lovelace");
    const before = (await app.fake.requests()).length;
    await page.getByRole("button", { name: "Open the sample workspace" }).click();
    await visitViews(page);
    for (const text of ["Ada Lovelace", "Ana Lee", "analee", "I build ledgers.", "candidate@example.com"]) {
      expect(await page.getByText(text, { exact: false }).count(), text).toBe(0);
    }
    await keepScreen(page, "sample-profile-signed-in");
    const during = await app.fake.requests();
    expect(platformRequests(during, before)).toEqual([]);

    // The profile name saved on the way counts as onboarded: the machine starts again into the shell.
    await page.getByRole("button", { name: "Exit sample" }).click();
    await shellShown(page);
    const continuing = page.getByRole("region", { name: "Continue" });
    await continuing.getByText("Backend engineer").first().waitFor();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Passport" }).click();
    await page.getByRole("heading", { name: "Ana Lee" }).waitFor();
    const after = platformRequests(await app.fake.requests(), during.length);
    expect(after).toEqual(expect.arrayContaining(["GET /api/eng/attempts", "GET /api/profile/overview"]));
  });


  it("checks the environment, runs the provided checks, goes stale after an edit and exits to sign-in", async () => {
    const app = await startApp(browser);
    const { page } = app;
    await app.open();
    await page.getByRole("button", { name: "Explore a sample workspace" }).click();
    await page.getByRole("heading", { name: "Ready when you are." }).waitFor();
    const open = page.getByRole("button", { name: "Open sample workspace →" });
    expect(await open.isDisabled()).toBe(true);
    await keepScreen(page, "sample-setup");
    await page.getByRole("button", { name: "Check environment" }).click();
    await page.getByText("Passed · Sample directory is writable").waitFor();
    await keepScreen(page, "sample-checked");
    await open.click();
    await page.getByRole("contentinfo", { name: "Session status" }).waitFor();

    await runTests(page, "All 6 passed");
    const text = await output(page).innerText();
    expect(text.match(/^PASS /gm)).toHaveLength(6);
    expect(text).not.toContain("QUORIN_SAMPLE_RESULT=");
    await keepScreen(page, "sample-all-passed");

    await setCap(page, "3000");
    await page.getByText("Results from an earlier version. Run the tests again to check your latest saved changes.").waitFor({ timeout: 10_000 });
    await keepScreen(page, "sample-stale");
    await runTests(page, "1 failing, 5 passed");
    await keepScreen(page, "sample-one-failing");

    await page.getByRole("button", { name: "Review submission" }).click();
    await page.getByRole("button", { name: "Review & submit" }).click();
    const dialog = page.getByRole("dialog", { name: "Submit for review?" });
    await dialog.getByRole("button", { name: "Submit work" }).click();
    await dialog.getByText("This action requires a signed-in workspace. Exit the sample to use your account.").waitFor();
    await keepScreen(page, "sample-submit-refused");
    await dialog.getByRole("button", { name: "Keep working" }).click();

    await page.getByRole("button", { name: "Exit sample" }).click();
    await page.getByRole("heading", { name: "Log in to Quorin" }).waitFor();
  });

  it("continues from the sample's home into its workspace, and keeps the edited file across a reopening", async () => {
    const app = await startApp(browser);
    const { page } = app;
    await app.open();
    await page.getByRole("button", { name: "Explore a sample workspace" }).click();
    await page.getByRole("navigation", { name: "Sample views" }).getByRole("button", { name: "home" }).click();
    const resume = page.getByRole("button", { name: "Return to task" });
    await resume.waitFor();
    await keepScreen(page, "sample-home");
    const views = page.getByRole("navigation", { name: "Sample views" });
    await views.getByRole("button", { name: "profile" }).click();
    await page.getByRole("heading", { name: "Quorin Passport" }).waitFor();
    await keepScreen(page, "sample-profile");
    await views.getByRole("button", { name: "home" }).click();
    await resume.click();
    await page.getByRole("contentinfo", { name: "Session status" }).waitFor();
    await setCap(page, "3500");
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem("quorin-explicit-sample-files-v1") ?? ""), { timeout: 5_000 })
      .toContain("cap = 3500");
    await page.reload();
    await page.getByRole("button", { name: "Explore a sample workspace" }).click();
    await page.getByRole("navigation", { name: "Sample views" }).getByRole("button", { name: "workspace" }).click();
    await page.locator(".wb-tree-file", { hasText: "retry.mjs" }).click();
    await expect
      .poll(() => page.locator(".monaco-editor .view-lines").textContent(), { timeout: 10_000 })
      .toContain("cap\u00a0=\u00a03500");
  });
});
