import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { keepScreen, startApp } from "./app";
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

describe("the offline sample", () => {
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
    await page.getByRole("heading", { name: "Zazadedirad Odezovud" }).waitFor();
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
