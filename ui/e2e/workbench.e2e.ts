import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { answered, callsMade, CANDIDATE, failOnPageErrors, keepScreen, signedIn, type App } from "./app";
import { INVITATION, SESSION_ID, sessionWorkspace } from "./demoSession";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

async function ipc(app: App, name: string, args: object = {}): Promise<Response> {
  return fetch(`${app.bridgeUrl()}/ipc/${name}`, { method: "POST", body: JSON.stringify(args) });
}

// Joins the demo session as the inbox's accept would, then opens the app on it.
async function joined(options: AppStart = {}): Promise<App> {
  const app = await signedIn(browser, options);
  const res = await ipc(app, "accept_invitation_by_id", INVITATION);
  if (!res.ok) throw new Error(`joining failed: ${await res.text()}`);
  await app.page.reload();
  await app.page.getByRole("heading", { name: "Before you start" }).waitFor();
  return app;
}

async function provisioned(options: AppStart = {}): Promise<App> {
  const app = await joined(options);
  await keepScreen(app.page, "workbench-consent");
  await app.page.getByRole("button", { name: "Accept and start" }).click();
  await app.page.getByRole("heading", { name: "Prepare your workspace" }).waitFor();
  await workbenchShown(app.page);
  return app;
}

type AppStart = Parameters<typeof signedIn>[1];

// The workbench saves a file 1.2 s after the typing stops, and syncs 2.5 s after a save.
const SAVE_AFTER_MS = 1_200;
const SYNC_AFTER_MS = 2_500;
const FRAME_MS = 16;

// Stops the page's clock, which was installed before the page opened: from then on the
// page's timers fire only as the test moves the clock on. It stops a minute ahead, a
// moment it cannot have passed before the call arrives (a flow's whole time is less);
// what falls due in that minute runs once, as after a sleep.
async function stopClock(page: Page): Promise<void> {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 60_000);
}

const workbenchShown = (page: Page) => page.getByRole("contentinfo", { name: "Session status" }).waitFor();

async function openFile(page: Page, path: string) {
  await page.locator(`.wb-tree-file[title="${path}"]`).click();
  await page.locator(".monaco-editor .view-lines").first().waitFor();
}

// One input of the whole text: a dialog that opens on the save cannot take half of it.
async function typeInEditor(page: Page, text: string) {
  await page.locator(".monaco-editor .view-lines").first().click();
  await page.keyboard.press("Control+End");
  await page.keyboard.insertText(text);
}

const topBar = (page: Page) => page.locator(".wb-top");

// The "×" of a file tab, there for the pointer (the keyboard closes a tab with Delete).
const closeControl = (page: Page, path: string) => page.locator(`.wb-tab-close[title="Close ${path} (Delete)"]`);

// Another session of the candidate saves the assignment's state on the platform.
async function changeOnPlatform(app: App): Promise<void> {
  const signIn = await fetch(`${app.fake.url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: "fake-anon-key", "Content-Type": "application/json" },
    body: JSON.stringify(CANDIDATE),
  });
  const token = ((await signIn.json()) as { access_token: string }).access_token;
  const save = (baseRevision: number) =>
    fetch(`${app.fake.url}/api/sim/sessions/${SESSION_ID}/state`, {
      method: "PATCH",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ baseRevision, notes: "from another window" }),
    });
  const stale = (await (await save(0)).json()) as { conflict: { revision: number } };
  const saved = await save(stale.conflict.revision);
  if (!saved.ok) throw new Error("the other session could not save");
}

describe("the session workbench", () => {
  it("provisions the session in six passed steps and opens the workbench with its files", async () => {
    const app = await joined();
    await app.page.getByRole("button", { name: "Accept and start" }).click();
    await workbenchShown(app.page);
    for (const label of ["Checking app version", "Checking this device", "Downloading assignment", "Checking test runner", "Starting your session", "Preparing workspace"]) {
      expect(await app.page.evaluate((l) => [...(window as unknown as { __seen: Set<string> }).__seen].some((t) => t.includes(`${l}\nPassed`)), label)).toBe(true);
    }
    await app.page.locator('.wb-tree-file[title="src/checkout.py"]').waitFor();
    expect(await topBar(app.page).innerText()).toContain("Checkout latency regression · Acme Retail");
    await keepScreen(app.page, "workbench-opened");
  });

  // Once the editor stopped rewriting a file as it opened, the status bar showed no line
  // and column until the cursor first moved.
  it("shows the cursor's line and column as soon as a file opens, and as it moves", async () => {
    const app = await provisioned();
    const { page } = app;
    const status = page.getByRole("contentinfo", { name: "Session status" });
    await openFile(page, "src/checkout.py");
    await status.getByText("Ln 1, Col 1", { exact: true }).waitFor();
    await typeInEditor(page, "\n# x");
    await status.getByText("Ln 5, Col 4", { exact: true }).waitFor();
    await openFile(page, "tests/test_checkout.py");
    await status.getByText("Ln 1, Col 1", { exact: true }).waitFor();
  });

  it("shows a failed step with its text and starts all steps again on Retry", async () => {
    const app = await joined();
    await app.fake.route("POST", `/api/sim/sessions/${SESSION_ID}/preflight`, 500, { error: "preflight service down" });
    await app.page.getByRole("button", { name: "Accept and start" }).click();
    const retry = app.page.getByRole("button", { name: "Retry" });
    await retry.waitFor();
    const steps = app.page.locator(".provision-steps");
    expect(await steps.innerText()).toContain("✗");
    expect(await steps.innerText()).toContain("Needs attention — ");
    await keepScreen(app.page, "provisioning-failed");
    await app.fake.unroute("POST", `/api/sim/sessions/${SESSION_ID}/preflight`);
    await retry.click();
    await workbenchShown(app.page);
    expect(await app.page.evaluate(() => [...(window as unknown as { __seen: Set<string> }).__seen].some((t) => t.includes("Checking app version\nWaiting")))).toBe(true);
  });

  it("asks on a file changed outside the editor and keeps mine", async () => {
    const app = await provisioned();
    const { page } = app;
    await openFile(page, "src/checkout.py");
    // Another writer saves the file first, raising its revision.
    const read = await (await ipc(app, "read_file", { path: "src/checkout.py" })).json();
    const outside = await ipc(app, "write_file", { req: { path: "src/checkout.py", content: "# outside\n", rev: read.rev } });
    expect(outside.ok).toBe(true);
    await typeInEditor(page, "\n# mine");
    const dialog = page.getByRole("dialog", { name: "Conflicting changes" });
    await dialog.waitFor();
    await keepScreen(page, "workbench-conflicting-changes");
    await dialog.getByRole("button", { name: "Keep mine" }).click();
    await topBar(page).getByText("Saved on this device", { exact: true }).waitFor();
    const after = await (await ipc(app, "read_file", { path: "src/checkout.py" })).json();
    expect(after.content).toContain("# mine");
    expect(after.rev).toBe(read.rev + 2);
  });

  it("refuses to go home with an edit that cannot be saved", async () => {
    const app = await provisioned();
    const { page } = app;
    await openFile(page, "src/checkout.py");
    await page.route("**/ipc/write_file", (route) =>
      route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ code: "io_error", ref: "QUORIN-E1010", message: "disk full" }) }),
    );
    await typeInEditor(page, "\n# unsaved");
    await topBar(page).getByText("Save failed").waitFor();
    await keepScreen(page, "workbench-save-failed");
    await page.getByRole("button", { name: "← Home" }).click();
    await page.getByText("Some edits are not saved yet. Wait a moment and retry; your drafts are still open.").waitFor();
    await workbenchShown(page);
    await page.unroute("**/ipc/write_file");
    await page.getByRole("button", { name: "← Home" }).click();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
  });

  it("shows the chat offline and the analysis failure", async () => {
    const app = await provisioned();
    const { page } = app;
    const refuse = (name: string, code: string, message: string) =>
      page.route(`**/ipc/${name}`, (route) =>
        route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ code, ref: "QUORIN-E1007", message }) }),
      );
    await refuse("list_stakeholders", "platform_error", "could not reach Quorin: timed out");
    await page.reload();
    await workbenchShown(page);
    await page.getByRole("button", { name: "Simulated team" }).click();
    await page.getByText("Cannot reach the platform. Your draft stays here until you reconnect and send it.").waitFor();
    expect(await page.locator(".wb-chat").innerText()).toContain("Offline");
    await keepScreen(page, "workbench-chat-offline");

    await refuse("list_files", "platform_error", "no active session");
    await page.getByRole("tab", { name: "Analysis" }).click();
    await page.getByText("Analysis failed").waitFor();
    expect(await page.locator(".ai-assistant-block").innerText()).toContain("no active session (QUORIN-E1007)");
    await keepScreen(page, "workbench-analysis-failed");
  });

  it("saves typing on this device, then syncs once after the burst", async () => {
    const app = await provisioned({ before: (app) => app.page.clock.install() });
    const { page } = app;
    // The syncs that reached the platform, and the ones the page asked for: one with
    // nothing left to send goes no further than the native side.
    const syncs = async () =>
      (await app.fake.requests()).filter((r) => r.method === "PATCH" && r.path === `/api/sim/sessions/${SESSION_ID}/state`).length;
    const asked = () => callsMade(page, "sync_now");
    // A picture with the editor drawn as it stands: one frame of the page's clock.
    const picture = async (name: string) => {
      await page.clock.runFor(FRAME_MS);
      await keepScreen(page, name);
    };
    const before = await syncs();
    await openFile(page, "src/checkout.py");
    await stopClock(page);
    const askedBefore = await asked();
    await typeInEditor(page, "\n# cheaper totals");
    await topBar(page).getByText("Unsaved changes").waitFor();
    await picture("workbench-unsaved");
    await page.clock.runFor(SAVE_AFTER_MS - FRAME_MS);
    await answered(page);
    await topBar(page).locator(".wb-state").first().getByText("Saved on this device").waitFor();
    // The sync label follows the save at once: the file waits on this device, not yet synced.
    // It used to say "Saved remotely" until the sync.
    const unsynced = "Saved on this device · 1 file not yet synced";
    await topBar(page).locator(".wb-state").nth(1).getByText(unsynced, { exact: true }).waitFor();
    await page.getByRole("contentinfo", { name: "Session status" }).getByRole("button", { name: unsynced }).waitFor();
    expect(await syncs()).toBe(before);
    await picture("workbench-saved-locally");
    // The sync follows 2.5 s after the save, not a moment before, and once.
    await page.clock.runFor(SYNC_AFTER_MS - FRAME_MS - 1);
    await answered(page);
    expect(await syncs()).toBe(before);
    await page.clock.runFor(1);
    await answered(page);
    expect(await syncs()).toBe(before + 1);
    await topBar(page).getByText("Saved remotely").waitFor();
    // No timer the sync left starts another, nor a timer set by the answer to such a
    // timer's call (a save, then the sync it arms): two turns of the clock, each until
    // the calls its timers made are answered.
    for (let turn = 0; turn < 2; turn++) {
      await page.clock.runFor(SAVE_AFTER_MS + SYNC_AFTER_MS);
      await answered(page);
    }
    expect(await syncs()).toBe(before + 1);
    expect(await asked()).toBe(askedBefore + 1);
    await picture("workbench-synced");
  });

  it("holds the window's close while files are unsynced, and quits without syncing on request", async () => {
    const app = await provisioned();
    const { page } = app;
    // The platform refuses every sync, so saved files stay unacknowledged.
    await app.fake.route("PATCH", `/api/sim/sessions/${SESSION_ID}/state`, 500, { error: "maintenance" });
    await openFile(page, "src/checkout.py");
    await typeInEditor(page, "\n# one");
    await topBar(page).getByText("Saved on this device", { exact: true }).waitFor();
    await openFile(page, "tests/test_checkout.py");
    await typeInEditor(page, "\n# two");
    await topBar(page).getByText("Saved on this device", { exact: true }).waitFor();
    const held = await (await fetch(`${app.bridgeUrl()}/__dev/close-request`, { method: "POST" })).json();
    expect(held).toEqual({ held: true });
    const dialog = page.getByRole("dialog", { name: "Quit with unpersisted work?" });
    await dialog.waitFor();
    expect(await dialog.locator("strong").allInnerTexts()).toContain("2 files are saved on this device");
    await keepScreen(page, "workbench-quit-dialog");
    expect(await (await fetch(`${app.bridgeUrl()}/__dev/window`)).json()).toEqual({ closed: false });
    await dialog.getByRole("button", { name: "Quit without syncing" }).click();
    await expect.poll(async () => (await (await fetch(`${app.bridgeUrl()}/__dev/window`)).json()).closed).toBe(true);
  });


  it("resolves a sync conflict by keeping my version", async () => {
    const app = await provisioned();
    const { page } = app;
    await changeOnPlatform(app);
    await openFile(page, "src/checkout.py");
    await typeInEditor(page, "\n# conflicted");
    const banner = page.getByRole("alert").filter({ hasText: "Sync conflict" });
    await banner.waitFor({ timeout: 10_000 });
    await keepScreen(page, "workbench-sync-conflict");
    await banner.getByRole("button", { name: "Keep my version" }).click();
    await banner.waitFor({ state: "detached" });
    await topBar(page).getByText("Saved remotely").waitFor();
  });


  it("runs the tests, marks the result stale after an edit, and submits with a receipt", async () => {
    const app = await provisioned();
    const { page } = app;
    await page.locator(".wb-top").getByRole("button", { name: "Run tests" }).click();
    const output = page.getByRole("region", { name: "Test output" });
    await output.waitFor({ timeout: 30_000 });
    // The demo suite is unittest's: its report on standard error gives the counts.
    await output.getByText("All 1 passed").waitFor();
    expect(await output.innerText()).toContain("Ran 1 test");
    await keepScreen(page, "workbench-tests-passed");
    await openFile(page, "src/checkout.py");
    await typeInEditor(page, "\n# stale now");
    await page.getByText("Results from an earlier version. Run the tests again to check your latest saved changes.").waitFor({ timeout: 10_000 });
    await keepScreen(page, "workbench-tests-stale");

    await page.getByRole("button", { name: "Review submission" }).click();
    await page.getByLabel("What did you change, in one paragraph?").fill("Kept totals exact.");
    await page.getByRole("button", { name: "Review & submit" }).click();
    const dialog = page.getByRole("dialog", { name: "Submit for review?" });
    await dialog.waitFor();
    await keepScreen(page, "workbench-submit-dialog");
    await dialog.getByRole("button", { name: "Submit work" }).click();
    await page.getByText("Submission receipt").waitFor({ timeout: 30_000 });
    await keepScreen(page, "workbench-receipt");
    const submitted = (await app.fake.requests()).filter((r) => r.path === `/api/sim/sessions/${SESSION_ID}/submit`);
    expect(submitted).toHaveLength(1);
    expect(submitted[0].body).toContain("Kept totals exact.");
  });

  // A pytest suite whose only fault was a setup error read "All 2 passed" and "Tests: passed".
  it("shows a pytest run with a setup error as failing in the panel and the status bar", async () => {
    const app = await provisioned();
    const { page } = app;
    const suite = [
      "import pytest",
      "",
      "",
      "@pytest.fixture",
      "def database():",
      "    raise ConnectionError('database is not reachable')",
      "",
      "",
      "def test_totals():",
      "    assert sum([1, 2]) == 3",
      "",
      "",
      "def test_names():",
      "    assert 'ab'.upper() == 'AB'",
      "",
      "",
      "def test_query(database):",
      "    pass",
      "",
    ].join("\n");
    const saved = await ipc(app, "write_file", { req: { path: "tests/test_setup.py", content: suite, rev: 0 } });
    expect(saved.ok).toBe(true);
    // The scenario's test command is pytest's, with colour as a terminal would get it.
    writeFileSync(
      join(sessionWorkspace(app), ".quorin", "test-command.json"),
      JSON.stringify(["python3", "-m", "pytest", "-p", "no:cacheprovider", "--color=yes", "tests/test_setup.py"]),
    );
    const answer = await (await ipc(app, "run_tests")).json();
    expect(answer).toMatchObject({ mode: "local", status: "completed", exit_code: 1, passed: 2, errors: 1, total: 3 });

    await page.locator(".wb-top").getByRole("button", { name: "Run tests" }).click();
    const output = page.getByRole("region", { name: "Test output" });
    await output.getByText("1 failing, 2 passed").waitFor({ timeout: 30_000 });
    expect(await output.locator(".wb-fail").first().innerText()).toBe("1 failing, 2 passed");
    const shown = await output.locator(".wb-output").innerText();
    expect(shown).toContain("ERROR tests/test_setup.py::test_query - ConnectionError: database is not reachable");
    expect(shown).not.toContain("\x1b");
    // The coloured ERROR line is found as a problem.
    expect(await output.locator(".wb-problems li").allInnerTexts()).toContain("tests/test_setup.py ConnectionError: database is not reachable");
    const status = page.getByRole("contentinfo", { name: "Session status" });
    await status.getByText("Tests: failed").waitFor();
    await keepScreen(page, "workbench-tests-setup-error");
  });

  // A remote run that the platform's runner stopped at its time limit, with 3 tests
  // passed by then, read "All 3 passed" and "Tests: passed".
  it("shows a remote run that timed out as failing in the panel and the status bar", async () => {
    const app = await provisioned();
    const { page } = app;
    const packageFile = join(sessionWorkspace(app), ".quorin", "package.json");
    writeFileSync(packageFile, JSON.stringify({ ...JSON.parse(readFileSync(packageFile, "utf8")), execution: "remote" }));
    const expected = JSON.parse(readFileSync(join(__dirname, "..", "..", "tests", "data", "test_outputs", "expected.json"), "utf8"));
    const { answer } = expected.remote.timeout;
    expect(answer.run).toMatchObject({ status: "timeout", summary: { passed: 3, failed: 0, errors: 0 } });
    await app.fake.route("POST", `/api/sim/sessions/${SESSION_ID}/runs`, 200, answer);

    await page.locator(".wb-top").getByRole("button", { name: "Run tests" }).click();
    const output = page.getByRole("region", { name: "Test output" });
    await output.getByText("The run hit the time limit.").waitFor({ timeout: 30_000 });
    expect(await output.locator(".wb-fail").first().innerText()).toBe("The run hit the time limit.");
    expect(await output.innerText()).not.toContain("All 3 passed");
    await page.getByRole("contentinfo", { name: "Session status" }).getByText("Tests: failed").waitFor();
    await keepScreen(page, "workbench-tests-remote-timeout");
  });

  // node:test's dot reporter prints no counts: a run of it with every test passing read
  // "No tests ran." and "Tests: failed".
  it("shows a passing node:test run without counts as passed in the panel and the status bar", async () => {
    const app = await provisioned();
    const { page } = app;
    const suite = [
      'import { test } from "node:test";',
      'import assert from "node:assert/strict";',
      "",
      'test("totals add up", () => assert.equal(1 + 2, 3));',
      'test("names are upper-cased", () => assert.equal("ab".toUpperCase(), "AB"));',
      'test("lines are kept in order", () => assert.deepEqual([1, 2].reverse(), [2, 1]));',
      "",
    ].join("\n");
    const saved = await ipc(app, "write_file", { req: { path: "tests/checkout.test.mjs", content: suite, rev: 0 } });
    expect(saved.ok).toBe(true);
    writeFileSync(join(sessionWorkspace(app), ".quorin", "test-command.json"), JSON.stringify(["node", "--test", "--test-reporter=dot"]));

    await page.locator(".wb-top").getByRole("button", { name: "Run tests" }).click();
    const output = page.getByRole("region", { name: "Test output" });
    const passed = "Passed (exit code 0); no test counts were found in the output.";
    await output.getByText(passed).waitFor({ timeout: 30_000 });
    expect(await output.locator(".wb-pass").first().innerText()).toBe(passed);
    expect(await output.locator(".wb-output").innerText()).toMatch(/^\.\.\.\s*$/);
    await page.getByRole("contentinfo", { name: "Session status" }).getByText("Tests: passed").waitFor();
    await keepScreen(page, "workbench-tests-passed-without-counts");
  });

  // Opening, switching and closing files, the side tabs and a trip home leave no error
  // unhandled. The editor's cancellations that WebKit alone raised are the window test's.
  it("walks the workbench without an error the page leaves unhandled", async () => {
    const app = await provisioned();
    const { page } = app;
    const errors = failOnPageErrors(page);
    for (const path of ["src/checkout.py", "tests/test_checkout.py", "src/checkout.py", "BRIEF.md"]) await openFile(page, path);
    await typeInEditor(page, "\n# walked");
    await page.locator(".wb-file-tab", { hasText: "test_checkout.py" }).click();
    await closeControl(page, "tests/test_checkout.py").click();
    await closeControl(page, "src/checkout.py").click();
    await page.getByRole("button", { name: "Simulated team" }).click();
    for (const tab of ["Analysis", "Timeline", "Team"]) await page.getByRole("tab", { name: tab }).click();
    await page.getByRole("button", { name: "← Home" }).click();
    await page.getByRole("button", { name: "Continue", exact: true }).click();
    await workbenchShown(page);
    await openFile(page, "src/checkout.py");
    await closeControl(page, "src/checkout.py").click();
    // What the last close set going has been answered and taken in.
    await answered(page);
    expect(errors()).toEqual([]);
  });

  it("opens files and actions from the palette", async () => {
    const { page } = await provisioned();
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.waitFor();
    await keepScreen(page, "workbench-palette");
    await page.getByLabel("Search files and commands").fill("chk");
    await page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached" });
    await page.locator(".wb-file-tab.active", { hasText: "checkout.py" }).waitFor();
  });
});
