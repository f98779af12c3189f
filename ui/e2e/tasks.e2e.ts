import { existsSync, rmSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { answered, inPlainView, keepScreen, keepView, POLL, scrollToEnd, showedText, signedIn, type App } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

// The demo platform's attempts: one waiting for consent, and one per later stage.
const DEMO = "3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c35";
const WORKING = "1a2b3c4d-0003-4e5f-8a6b-7c8d9e0f1a2b";
const attemptPath = (id: string) => `/api/eng/attempts/${id}`;

// Opens an attempt from the Simulations page by its row's button.
async function openTask(page: Page, button: string) {
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
  await page.getByRole("button", { name: button }).click();
  await page.locator(".task-head").waitFor();
}

const tab = (page: Page, name: string | RegExp) => page.getByRole("tab", { name }).click();

// Waits until the fake has received a draft of `field` with `body`.
async function draftSent(app: App, field: string, body: string) {
  const sent = async () =>
    (await app.fake.requests()).some(
      (r) => r.method === "PUT" && r.path.endsWith("/drafts") && JSON.parse(r.body).field === field && JSON.parse(r.body).body === body,
    );
  await expect.poll(sent, { timeout: 10_000, message: `the draft of ${field} was sent` }).toBe(true);
}
const field = (page: Page, label: string) => page.getByRole("textbox", { name: label, exact: true });

describe("a standard engineering task", () => {
  it("goes from consent to the receipt, with messages, drafts that survive a reload, and an upload", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await openTask(page, "Continue setup: Backend engineer");

    // Consent.
    await page.getByRole("heading", { name: "Prepare for the task" }).waitFor();
    expect(await page.locator(".task-head .task-step.current").innerText()).toContain("Prepare");
    const toSetup = page.getByRole("button", { name: "Continue to setup" });
    expect(await toSetup.isDisabled()).toBe(true);
    await keepScreen(page, "task-consent");
    await page.getByLabel("I have read the above and will do this task myself.").check();
    await toSetup.click();

    // Setup: the starter, a wrong code, then the right one.
    await page.getByRole("heading", { name: "Set up on your computer" }).waitFor();
    await keepScreen(page, "task-setup");
    await page.getByRole("button", { name: "Download starter" }).click();
    await page.getByText(/starter files · verified against SHA-256 [0-9a-f]{12}…/).waitFor();
    expect(await page.getByLabel("Setup check command").innerText()).toBe("python3 preflight.py");
    await field(page, "Setup result").fill("Setup code: NOPE");
    await page.getByRole("button", { name: "Confirm setup" }).click();
    await page.getByText("that setup code does not match this task").waitFor();
    expect(await page.locator("details", { hasText: "Troubleshooting" }).getAttribute("open")).not.toBeNull();
    await keepScreen(page, "task-setup-wrong-code");
    await field(page, "Setup result").fill("  Setup code: QRN-READY  ");
    await page.getByRole("button", { name: "Confirm setup" }).click();

    // Start.
    await page.getByRole("heading", { name: "Ready to start" }).waitFor();
    await page.getByText("Setup confirmed on Python 3.11.").waitFor();
    await keepScreen(page, "task-ready");
    await page.getByRole("button", { name: "Start the task" }).click();

    // Working: the timer counts down on the platform's clock.
    const timer = page.getByRole("timer");
    await timer.waitFor();
    expect(await timer.innerText()).toMatch(/^1:(29|30):\d\d left$/);
    expect(await page.getByRole("tab").allInnerTexts()).toEqual(["Brief", "Team (0)", "Package & submit"]);
    await page.getByText("Requirement update from Ana: Refunds too").waitFor();
    await keepScreen(page, "task-working-brief");

    await tab(page, "Team (0)");
    await page.getByText("No messages yet").waitFor();
    await page.getByLabel("Message to the team").fill("Where do the invoice rules live?");
    await page.getByLabel("Message to the team").press("Control+Enter");
    await page.getByText("Thanks, I'll look at it.").waitFor();
    expect(await page.getByRole("tab", { name: "Team (2)" }).isVisible()).toBe(true);
    expect(await page.getByLabel("Message to the team").inputValue()).toBe("");
    await keepScreen(page, "task-working-team");

    await page.getByRole("button", { name: "Mark as read" }).click();
    await page.locator(".eng-update-read").waitFor();

    // Answers are written here, sent, and come back after a restart of the page.
    await tab(page, "Package & submit");
    await field(page, "What did you change?").fill("Rounded once, at the total.");
    await field(page, "What could go wrong?").fill("Refunds may still round per line.");
    await draftSent(app, "what_changed", "Rounded once, at the total.");
    await draftSent(app, "risks", "Refunds may still round per line.");
    await page.locator(".eng-handoff-field", { hasText: "What could go wrong?" }).getByText("Accepted by Quorin").waitFor();
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    await openTask(page, "Continue setup: Backend engineer");
    await tab(page, "Package & submit");
    expect(await field(page, "What did you change?").inputValue()).toBe("Rounded once, at the total.");
    await page.locator(".eng-handoff-field", { hasText: "What did you change?" }).getByText("Accepted by Quorin").waitFor();

    // The package: checked, then uploaded through its three phases. The platform holds
    // the upload's start and its check, so each later phase stays on screen until seen;
    // on a quick platform they used to pass within one frame, never drawn.
    await page.getByRole("button", { name: "Check package" }).click();
    await page.getByText(/^\d+ files \(.+\), none changed from the starter$/).waitFor();
    const phases = [
      ["Uploading…", `${attemptPath(DEMO)}/uploads`],
      ["Quorin is checking the ZIP…", `${attemptPath(DEMO)}/uploads/[^/]+/finalize`],
    ];
    for (const [, held] of phases) await app.fake.hold("POST", held);
    await page.getByRole("button", { name: "Upload package" }).click();
    for (const [phase, held] of phases) {
      await page.getByText(phase).waitFor();
      await app.fake.release("POST", held);
    }
    await page.getByText("Accepted by Quorin's checks").waitFor();
    // The first phase is drawn as the button is pressed.
    expect(await showedText(page, "Packaging…")).toBe(true);
    await keepScreen(page, "task-working-package");

    await page.getByRole("button", { name: "Review and submit" }).click();
    const dialog = page.getByRole("dialog", { name: "Submit this work?" });
    await dialog.getByText(/^sha256 [0-9a-f]{64}$/).waitFor();
    await keepScreen(page, "task-submit-dialog");
    await dialog.getByRole("button", { name: "Submit" }).click();

    await page.getByRole("heading", { name: "Submission receipt" }).waitFor();
    await page.getByText("This fingerprint matches the archive this app built and uploaded from your project folder.").waitFor();
    await page.getByText("Report not released yet").waitFor();
    expect(await page.locator(".task-head .task-step.current").innerText()).toContain("Submitted");
    await keepScreen(page, "task-submitted");

    const submits = (await app.fake.requests()).filter((r) => r.path === `${attemptPath(DEMO)}/submit`);
    expect(submits).toHaveLength(1);
    expect(JSON.parse(submits[0].body)).toMatchObject({
      what_changed: "Rounded once, at the total.",
      risks: "Refunds may still round per line.",
      ai_use: "",
    });
  });

  it("shows a released report after the receipt", async () => {
    const { page } = await signedIn(browser);
    await openTask(page, "Open report: Platform engineer");
    await page.getByRole("heading", { name: "Your report" }).waitFor();
    await page.getByText("src/totals.py:10–24").waitFor();
    await page.getByText("7 of 8 passed").waitFor();
    await page.getByText("2 versions of this report exist; this is version 2.").waitFor();
    await keepScreen(page, "task-report");
  });

  it.each([
    ["Being reviewed", "View submission: Frontend engineer", "Checks finished. The hiring team is reviewing your work."],
    ["withdrawn", "View: Mobile engineer", "The employer withdrew this task"],
    ["expired", "View: QA engineer", "This task has expired"],
  ])("shows a task that is %s", async (_, button, text) => {
    const { page } = await signedIn(browser);
    await openTask(page, button);
    await page.getByText(text).waitFor();
    expect(await page.getByRole("timer").count()).toBe(0);
    await keepScreen(page, `task-${button.split(":")[0].toLowerCase().replaceAll(" ", "-")}`);
  });
});

describe("a standard task's bar", () => {
  // The task bar used to stick at the code bar's place and slide under it, timer and all.
  it.each([
    [1440, 900],
    [1100, 700],
  ])("keeps the timer and the way back in view below the code bar at %ix%i", async (width, height) => {
    const { page } = await signedIn(browser);
    await page.setViewportSize({ width, height });
    await openTask(page, "Return to task: Backend engineer");
    const bar = page.locator(".task-bar");
    const timer = bar.getByRole("timer");
    await timer.waitFor();
    for (const name of ["Brief", "Package & submit"]) {
      await tab(page, name);
      expect(await scrollToEnd(page)).toBeGreaterThan(0);
      await expect.poll(() => inPlainView(timer), { ...POLL, message: `timer on ${name}` }).toBe(true);
      await expect.poll(() => inPlainView(bar.getByRole("button", { name: "Engineering tasks" })), { ...POLL, message: `back on ${name}` }).toBe(true);
      const [codeBar, taskBar] = await Promise.all([page.locator(".assignment-code-bar").boundingBox(), bar.boundingBox()]);
      expect(Math.round(taskBar!.y)).toBe(Math.round(codeBar!.y + codeBar!.height));
    }
    await keepView(page, `task-bar-scrolled-${width}x${height}`);
  });
});

describe("a standard task's failures", () => {
  it("says the task could not be opened, and opens it on Try again", async () => {
    const app = await signedIn(browser);
    await app.fake.route("GET", attemptPath(DEMO), 500, { error: "the task store is down" });
    await app.page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
    await app.page.getByRole("button", { name: "Continue setup: Backend engineer" }).click();
    const block = app.page.getByRole("alert").filter({ hasText: "This task could not be opened" });
    await block.getByText("platform error: load task: the task store is down (QUORIN-E1007)").waitFor();
    await keepScreen(app.page, "task-open-failed");
    await app.fake.unroute("GET", attemptPath(DEMO));
    await block.getByRole("button", { name: "Try again" }).click();
    await app.page.getByRole("heading", { name: "Prepare for the task" }).waitFor();
  });

  it("keeps the working view when a refresh fails, and sends nothing of a conflicting answer until Keep mine", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await openTask(page, "Return to task: Backend engineer");
    await page.getByRole("timer").waitFor();
    expect(await page.getByRole("tab").allInnerTexts()).toEqual(["Brief", "Team (2)", "Package & submit"]);

    await app.fake.route("GET", attemptPath(WORKING), 503, { error: "try again shortly" });
    await page.getByRole("button", { name: "Mark as read" }).click();
    const callout = page.getByRole("alert").filter({ hasText: "Quorin could not refresh this task" });
    await callout.getByText("platform error: load task: try again shortly (QUORIN-E1007)").waitFor();
    expect(await page.getByRole("tab").count()).toBe(3);
    await keepScreen(page, "task-refresh-failed");
    await app.fake.unroute("GET", attemptPath(WORKING));
    await callout.getByRole("button", { name: "Try again" }).click();
    await callout.waitFor({ state: "detached" });

    // Another window changed the answer: it shows beside the candidate's, and waits.
    await tab(page, "Package & submit");
    const risks = page.locator(".eng-handoff-field", { hasText: "What could go wrong?" });
    expect(await field(page, "What could go wrong?").inputValue()).toBe("Refund rounding may differ.");
    const drafts = `${attemptPath(WORKING)}/(drafts)`;
    await app.fake.route("PUT", drafts, 409, {
      error: "this answer changed elsewhere",
      current: { body: "Written on my laptop.", revision: 2 },
    });
    await field(page, "What could go wrong?").fill("Refunds round per line.");
    const banner = risks.getByRole("alert").filter({ hasText: "This answer was changed in another window" });
    await banner.getByText("Written on my laptop.").waitFor();
    await keepScreen(page, "task-draft-conflict");
    const puts = async () => (await app.fake.requests()).filter((r) => r.method === "PUT" && r.path.endsWith("/drafts")).length;
    const before = await puts();
    // The answer is kept on this computer once typing stops, and a send would follow that
    // at once: with the keeping answered and taken in, nothing may have gone out.
    const newer = "Refunds round per line, not per order.";
    const kept = page.waitForRequest((r) => r.url().endsWith("/ipc/eng_draft_store") && (r.postData() ?? "").includes(newer));
    await field(page, "What could go wrong?").fill(newer);
    await kept;
    await answered(page);
    expect(await puts()).toBe(before);
    await app.fake.unroute("PUT", drafts);
    await banner.getByRole("button", { name: "Keep mine" }).click();
    await risks.getByText("Accepted by Quorin").waitFor();
    const sent = (await app.fake.requests()).filter((r) => r.method === "PUT" && r.path.endsWith("/drafts")).at(-1)!;
    expect(JSON.parse(sent.body)).toEqual({ baseRevision: 2, body: newer, field: "risks" });
  });

  it("shows a refused upload and the missing project folder with Recreate starter", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await openTask(page, "Return to task: Backend engineer");
    await page.getByRole("button", { name: "Download starter" }).click();
    const path = await page.getByLabel("Project folder path").innerText();
    await tab(page, "Package & submit");
    await app.fake.route("POST", `${attemptPath(WORKING)}/uploads/[^/]+/(finalize)`, 200, {
      upload: {
        id: "0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e",
        status: "rejected",
        original_filename: "orders-service.zip",
        byte_size: null,
        sha256: null,
        file_list: [],
        rejection_code: "too_large",
        rejection_detail: "too large",
        created_at: "2026-03-10T10:00:00Z",
      },
    });
    await page.getByText("Upload a package that passes Quorin’s checks first.").waitFor();
    expect(await page.getByRole("button", { name: "Review and submit" }).isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Check package" }).click();
    await page.getByRole("button", { name: "Upload package" }).click();
    await page.locator(".eng-upload-box.bad").getByText("Rejected: too large").waitFor();
    await keepScreen(page, "task-upload-refused");

    expect(existsSync(path)).toBe(true);
    rmSync(path, { recursive: true, force: true });
    await tab(page, "Brief");
    await page.getByRole("button", { name: "Open folder" }).click();
    const recovery = page.getByRole("alert").filter({ hasText: "The project folder is missing" });
    await recovery.getByText("file not found: the project folder for this task (QUORIN-E1005)").waitFor();
    await keepScreen(page, "task-folder-missing");
    await recovery.getByRole("button", { name: "Recreate starter" }).click();
    await recovery.waitFor({ state: "detached" });
    expect(existsSync(path)).toBe(true);
  });

  it("sends the candidate to sign in again when the sign-in is gone", async () => {
    const app = await signedIn(browser);
    await app.fake.route("GET", attemptPath(DEMO), 401, { error: "expired" });
    await app.fake.route("POST", "/auth/v1/token", 400, { error: "invalid_grant" });
    await app.page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" }).click();
    await app.page.getByRole("button", { name: "Continue setup: Backend engineer" }).click();
    await app.page.getByText("Your sign-in expired. Please sign in again.").waitFor();
    await app.page.getByRole("heading", { name: "Log in to Quorin" }).waitFor();
  });
});
