import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { answered, callsMade, hasCommand, inPlainView, keepScreen, keepView, POLL, scrollToEnd, showedText, signedIn, type App } from "./app";
import { RETURNS, shownLines } from "./editorReturns";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

// The demo platform's authored attempts.
const FRESH = "c4e8a2f6-3b1d-4c7e-9a5f-8d2b6e4c1a37";
const RELEASED = "d5f9b3a7-4c2e-4d8f-8b6a-9e3c7f5d2b48";
const WITHDRAWN = "e6a0c4b8-5d3f-4e9a-9c7b-af4d8a6e3c59";
const authored = (id: string, rest = "") => `/api/eng/attempts/${id}/authored${rest}`;

// Opens an attempt through the assignment code bar, the code answered as this attempt's.
async function openAttempt(app: App, id: string) {
  await app.fake.route("POST", "/api/eng/assignments/redeem", 200, {
    kind: "authored",
    attemptId: id,
    invitationId: "7b1d5e9a-2c4f-4a6b-8d0e-3f5a7c9e1b24",
    alreadyRedeemed: true,
  });
  const { page } = app;
  await page.getByRole("textbox", { name: "Assignment code" }).fill("QRN-ABCD-2345");
  await page.getByRole("button", { name: "Join simulation" }).click();
}

async function ipc(app: App, command: string, args: Record<string, unknown>): Promise<unknown> {
  const res = await fetch(`${app.bridgeUrl()}/ipc/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await res.text();
  if (!res.ok) throw new Error(`${command} failed: ${body}`);
  return body === "" ? null : JSON.parse(body);
}

// An attempt past setup with its folder made, as a candidate who started it earlier.
async function startedOnThisComputer(app: App, id = FRESH): Promise<string> {
  await ipc(app, "eng_authored_action", { attemptId: id, action: "consent", continueWithoutCheck: false });
  const local = (await ipc(app, "eng_authored_prepare", { attemptId: id })) as { projectDir: string };
  await ipc(app, "eng_authored_action", { attemptId: id, action: "environment_ready", continueWithoutCheck: false });
  await ipc(app, "eng_authored_action", { attemptId: id, action: "start", continueWithoutCheck: false });
  return local.projectDir;
}

async function bodiesOf(app: App, method: string, path: string): Promise<unknown[]> {
  return (await app.fake.requests()).filter((r) => r.method === method && r.path === path).map((r) => JSON.parse(r.body));
}

async function until(check: () => Promise<boolean> | boolean, what: string) {
  await expect.poll(check, { timeout: 10_000, message: `waiting for ${what}` }).toBe(true);
}

function activityLog(app: App, id: string): unknown[] {
  const find = (dir: string): string | null => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (name === `${id}.activity.jsonl`) return path;
      if (statSync(path).isDirectory()) {
        const found = find(path);
        if (found) return found;
      }
    }
    return null;
  };
  const path = find(join(app.home.path, ".local"));
  return path ? readFileSync(path, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
}

const workspace = (page: Page) => page.locator(".sim-shell");

// The workspace scrolls inside its centre view, so the window grows to show all of it.
async function keepWorkspace(page: Page, name: string) {
  const size = page.viewportSize();
  const extra = await page.evaluate(() => {
    const view = document.querySelector(".sim-view");
    return view ? view.scrollHeight - view.clientHeight : 0;
  });
  if (size && extra > 0) await page.setViewportSize({ width: size.width, height: Math.min(size.height + extra, 6_000) });
  await keepScreen(page, name);
  if (size && extra > 0) await page.setViewportSize(size);
}
const rail = (page: Page, item: string) => page.getByRole("navigation", { name: "Workspace" }).getByRole("button", { name: new RegExp(`^${item}`) });

// Replaces the editor's text as the candidate would type it.
async function typeInEditor(page: Page, text: string) {
  await page.locator(".monaco-editor .view-lines").first().click();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(text);
}

const FIXED = "from decimal import Decimal, ROUND_HALF_UP\n\n\ndef round_total(amount):\n    return float(Decimal(str(amount)).quantize(Decimal('0.01'), rounding=ROUND_HALF_UP))";

describe("an authored task", () => {
  it("goes from consent through setup and start to the workspace, is sealed and sent, and shows its receipt", async () => {
    const app = await signedIn(browser, { launchers: true });
    const { page } = app;
    await openAttempt(app, FRESH);

    // Consent.
    await page.getByRole("heading", { name: "Prepare for the task" }).waitFor();
    await page.getByText("75 minutes from the moment you press Start (including a 15-minute extension).", { exact: false }).first().waitFor();
    await keepScreen(page, "authored-consent");
    const accept = page.getByRole("button", { name: "Continue to setup" });
    expect(await accept.isDisabled()).toBe(true);
    await page.getByLabel("I have read the above and will do this task myself.").check();
    await accept.click();

    // Setup: the folder from the starter, the computer check, the environment check.
    await page.getByRole("heading", { name: "Set up on your computer" }).waitFor();
    expect(await bodiesOf(app, "POST", authored(FRESH))).toEqual([{ action: "consent", continueWithoutCheck: false }]);
    await page.getByText("Before you finish:").waitFor();
    await keepScreen(page, "authored-setup");
    await page.getByRole("button", { name: "Create project" }).click();
    const folder = page.locator(".eng-command", { hasText: "Project folder path" }).locator("code");
    await folder.waitFor();
    const projectDir = await folder.innerText();
    expect(readFileSync(join(projectDir, "src", "invoice.py"), "utf8")).toContain("round(amount, 2)");
    await page.locator(".aw-step", { hasText: "Check this computer" }).getByText(/^Ready/).first().waitFor();
    await page.getByRole("button", { name: "Open in VS Code" }).click();
    await until(() => app.launched().length > 0, "the editor launcher");
    expect(app.launched()).toEqual([`code ${projectDir}`]);
    await page.getByRole("button", { name: "Run environment check" }).click();
    await page.getByText("1 of 2 public tests passed").waitFor();
    expect(await bodiesOf(app, "POST", authored(FRESH, "/public-tests"))).toEqual([{ purpose: "environment_check" }]);
    await page.getByText("Setup is complete. Finishing it does not start the timer.").waitFor();
    await keepScreen(page, "authored-setup-done");
    await page.getByRole("button", { name: "Finish setup" }).click();

    // Ready, then Start.
    await page.getByRole("heading", { name: "Ready to start" }).waitFor();
    await keepScreen(page, "authored-ready");
    await page.getByRole("button", { name: "Start the 75-minute task" }).click();
    await workspace(page).waitFor();
    expect((await bodiesOf(app, "POST", authored(FRESH))).slice(1)).toEqual([
      { action: "environment_ready", continueWithoutCheck: false },
      { action: "start", continueWithoutCheck: false },
    ]);
    await page.getByText("Synced").waitFor();
    await keepScreen(page, "authored-workspace");

    // Edit, save with Ctrl+S, and run the public tests.
    await page.getByRole("tree", { name: "Project files" }).getByRole("button", { name: "invoice.py" }).click();
    await typeInEditor(page, FIXED);
    await page.getByText("Unsaved · Ctrl+S to save").waitFor();
    await page.keyboard.press("Control+S");
    await page.getByText("Saved to disk").waitFor();
    expect(readFileSync(join(projectDir, "src", "invoice.py"), "utf8")).toBe(FIXED);
    await page.getByRole("tab", { name: "Tests" }).click();
    await page.getByRole("button", { name: "Run public tests" }).click();
    await page.getByText("2 of 2 public tests passed").waitFor();
    await page.getByText("1 of 3 runs used").waitFor();
    await keepScreen(page, "authored-workspace-tests");

    // The terminal: a refusal predicted and still sent.
    await page.getByRole("tab", { name: "Terminal" }).click();
    const command = page.getByLabel("Terminal command");
    await command.fill("ls | wc");
    await page.getByText('This will be refused: "|" is shell syntax.', { exact: false }).waitFor();
    await command.press("Enter");
    await page.getByText("Refused, not run. The sandbox has no shell", { exact: false }).waitFor();
    expect((await bodiesOf(app, "POST", authored(FRESH, "/terminal"))).map((b) => (b as { input: string }).input)).toEqual(["ls | wc"]);
    await command.fill("python -m unittest -v tests.test_public");
    await command.press("Enter");
    await page.getByText("Exit code 0", { exact: false }).waitFor();
    await keepScreen(page, "authored-terminal");

    // A coworker answers.
    await page.getByLabel("Message to a coworker").fill("Should 2.675 round to 2.68?");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await page.getByText("Finance rounds half up to the cent", { exact: false }).waitFor();
    expect(await bodiesOf(app, "POST", authored(FRESH, "/team"))).toEqual([
      expect.objectContaining({ teammateId: "maya", body: "Should 2.675 round to 2.68?" }),
    ]);
    await rail(page, "Inbox").click();
    await page.getByText("Heads up: finance saw 2.675 billed as 2.67", { exact: false }).first().waitFor();
    await keepScreen(page, "authored-inbox");

    // The brief, the resources and the team.
    await rail(page, "Tasks").click();
    await page.getByRole("heading", { name: "Acceptance criteria" }).waitFor();
    await keepWorkspace(page, "authored-tasks");
    await rail(page, "Resources").click();
    await page.getByRole("heading", { name: "Provided tools" }).waitFor();
    await keepWorkspace(page, "authored-resources");
    await rail(page, "Team").click();
    await page.getByText("Ask about rounding rules, invoice totals.").waitFor();
    await keepWorkspace(page, "authored-team");

    // The backup sends the changed folder; coming back to the window starts a pass.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await until(async () => (await bodiesOf(app, "PUT", authored(FRESH, "/files"))).length > 0, "a backup");

    // Handoff.
    await page.getByRole("button", { name: "Submit", exact: true }).click();
    await page.getByRole("heading", { name: "Hand off your work" }).waitFor();
    await page.locator(".aw-changes").getByText("src/invoice.py").waitFor();
    await page.getByText("Answer at least one handoff question.").waitFor();
    await page.getByLabel("What did you change?").fill("round_total now rounds half up with decimal.");
    await page.getByText("Saved on this computer", { exact: true }).waitFor();
    await keepWorkspace(page, "authored-handoff");
    if (!(await hasCommand(app, "sim_files_seal"))) return;
    await page.getByRole("button", { name: "Submit work" }).click();
    await page.getByRole("button", { name: "Confirm and submit" }).click();

    // Receipt.
    await page.getByRole("heading", { name: "Submission receipt" }).waitFor();
    await page.getByText("Received by Quorin").waitFor();
    await page.getByText("It matches the copy this computer kept, and Quorin checked every file against it.", { exact: false }).waitFor();
    const [submitted] = (await bodiesOf(app, "POST", authored(FRESH, "/submit"))) as { handoff: unknown; files: { path: string }[] }[];
    expect(submitted.handoff).toEqual({ what_changed: "round_total now rounds half up with decimal." });
    expect(submitted.files.map((f) => f.path)).toContain("src/invoice.py");
    await keepScreen(page, "authored-receipt");
  });

  it("opens from the Simulations list, which follows its stage", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const simulations = page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Simulations" });
    await simulations.click();
    await page.getByRole("button", { name: "Continue setup: Payments engineer" }).click();
    await page.getByRole("heading", { name: "Prepare for the task" }).waitFor();
    await startedOnThisComputer(app);
    await page.getByRole("button", { name: "Engineering tasks" }).click();
    await page.getByRole("button", { name: "Return to task: Payments engineer" }).click();
    await workspace(page).waitFor();
  });

  it("continues without the runner check when the runner is unavailable", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await ipc(app, "eng_authored_action", { attemptId: FRESH, action: "consent", continueWithoutCheck: false });
    await app.fake.route("POST", authored(FRESH, "/public-tests"), 200, {
      run: { purpose: "environment_check", status: "runner_unavailable", tests: [], createdAt: new Date().toISOString() },
    });
    await openAttempt(app, FRESH);
    await page.getByRole("button", { name: "Create project" }).click();
    await page.getByRole("button", { name: "Run environment check" }).click();
    await page.getByText("Runner unavailable").waitFor();
    await page.locator(".aw-step", { hasText: "Check this computer" }).getByText(/^Ready/).first().waitFor();
    await keepScreen(page, "authored-setup-runner-unavailable");
    await page.getByRole("button", { name: "Continue without the runner check" }).click();
    await page.getByRole("heading", { name: "Ready to start" }).waitFor();
    expect((await bodiesOf(app, "POST", authored(FRESH))).at(-1)).toEqual({ action: "environment_ready", continueWithoutCheck: true });
  });
});

describe("the authored workspace", () => {
  it("tells its own saves from outside changes and turns a file read-only while both changed", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const projectDir = await startedOnThisComputer(app);
    await openAttempt(app, FRESH);
    await workspace(page).waitFor();
    await page.getByRole("tree", { name: "Project files" }).getByRole("button", { name: "invoice.py" }).click();
    await typeInEditor(page, FIXED);
    await page.keyboard.press("Control+S");
    await page.getByText("Saved to disk").waitFor();
    // Two listings later, each answered and compared, the save is still not an outside change.
    const listings = await callsMade(page, "sim_files_list");
    await expect.poll(() => callsMade(page, "sim_files_list"), { timeout: 10_000 }).toBeGreaterThanOrEqual(listings + 2);
    await answered(page);
    expect(activityLog(app, FRESH).filter((l) => (l as { kind: string }).kind === "file_change")).toEqual([]);

    await typeInEditor(page, `${FIXED}  # mine`);
    await page.getByText("Unsaved · Ctrl+S to save").waitFor();
    writeFileSync(join(projectDir, "src", "invoice.py"), "# theirs\n");
    await page.getByText("src/invoice.py changed outside Quorin").waitFor();
    await page.getByText("Read-only until you choose a version").waitFor();
    expect(await page.locator(".monaco-editor textarea").first().getAttribute("readonly")).not.toBeNull();
    await keepScreen(page, "authored-conflict");
    expect(activityLog(app, FRESH)).toContainEqual(expect.objectContaining({ kind: "file_change", path: "src/invoice.py", change: "modified" }));
    await page.getByRole("button", { name: "Keep mine", exact: true }).click();
    await page.keyboard.press("Control+S");
    await page.getByText("Saved to disk").waitFor();
    expect(readFileSync(join(projectDir, "src", "invoice.py"), "utf8")).toBe(`${FIXED}  # mine`);

    // Leaving with unsaved edits asks first.
    await typeInEditor(page, "unsaved\n");
    await page.locator(".sim-header").getByRole("button", { name: "Tasks" }).click();
    const dialog = page.getByRole("dialog", { name: "Discard unsaved changes?" });
    await dialog.getByText("Some files have changes that are not saved to the project folder. Leaving discards them.").waitFor();
    await dialog.getByRole("button", { name: "Keep editing" }).click();
    await workspace(page).waitFor();
  });

  // A line that left the text and came back used to be saved with the file's most
  // common ending.
  it("saves a file whose text came back as its own bytes", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const projectDir = await startedOnThisComputer(app);
    const onDisk = (file: { path: string }) => join(projectDir, "src", basename(file.path));
    for (const file of RETURNS) writeFileSync(onDisk(file), file.text);
    await openAttempt(app, FRESH);
    await workspace(page).waitFor();
    for (const file of RETURNS) {
      await page.getByRole("tree", { name: "Project files" }).getByRole("button", { name: basename(file.path) }).click();
      const word = file.text.replace("\ufeff", "").split(" ")[0];
      await expect.poll(() => page.locator(".monaco-editor .view-lines").first().textContent()).toContain(word);
      await page.locator(".monaco-editor .view-lines").first().click();
      await page.keyboard.press("Control+Home");
      for (const key of file.keys) await page.keyboard.press(key);
      await expect.poll(() => shownLines(page), { message: file.path }).toEqual(file.text.replace("\ufeff", "").split(/\r\n|\r|\n/));
      await page.keyboard.press("Control+End");
      await page.keyboard.insertText("X");
      await page.keyboard.press("Control+S");
      await expect.poll(() => [...readFileSync(onDisk(file))], { timeout: 10_000, message: file.path }).toEqual([...Buffer.from(`${file.text}X`)]);
    }
  });

  it("counts public test runs to the limit and keeps its layout until it is reset", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await startedOnThisComputer(app);
    await openAttempt(app, FRESH);
    await workspace(page).waitFor();
    for (let i = 1; i <= 3; i++) {
      await page.getByRole("button", { name: "Run public tests" }).click();
      await page.getByText(`${i} of 3 runs used`).waitFor();
    }
    await page.getByText("No public test runs are left. You can still submit.").waitFor();
    expect(await page.getByRole("button", { name: "Run public tests" }).isDisabled()).toBe(true);
    await page.getByRole("tab", { name: /Tests/ }).getByText("1/2 passed").waitFor();

    const sidebar = page.getByRole("separator", { name: "Resize the sidebar" });
    await sidebar.focus();
    for (let i = 0; i < 4; i++) await sidebar.press("ArrowRight");
    await page.getByRole("separator", { name: "Resize the coworker dock" }).press("ArrowLeft");
    expect(await sidebar.getAttribute("aria-valuenow")).toBe("312");
    await page.reload();
    await openAttempt(app, FRESH);
    await workspace(page).waitFor();
    expect(await page.getByRole("separator", { name: "Resize the sidebar" }).getAttribute("aria-valuenow")).toBe("312");
    expect(await page.getByRole("separator", { name: "Resize the coworker dock" }).getAttribute("aria-valuenow")).toBe("356");
    await keepScreen(page, "authored-layout-stored");
    await page.getByRole("button", { name: "Reset layout" }).click();
    const sizes = await Promise.all(
      ["Resize the sidebar", "Resize the coworker dock", "Resize the terminal and tests panel"].map((name) =>
        page.getByRole("separator", { name }).getAttribute("aria-valuenow"),
      ),
    );
    expect(sizes).toEqual(["248", "340", "240"]);
  });

  it("stops a seal when a file changed, and offers to send an interrupted submission again", async () => {
    const app = await signedIn(browser);
    if (!(await hasCommand(app, "sim_files_seal"))) return;
    const { page } = app;
    await startedOnThisComputer(app);
    await openAttempt(app, FRESH);
    await workspace(page).waitFor();
    await page.getByRole("button", { name: "Submit", exact: true }).click();
    await page.getByLabel("What did you change?").fill("Nothing yet.");
    await page.getByText("Saved on this computer", { exact: true }).waitFor();

    // A file that changes after the review stops the seal; nothing is sent.
    const manifestCheck = page.getByRole("button", { name: "Check again" });
    await manifestCheck.waitFor();
    const projectDir = ((await ipc(app, "eng_authored_local", { attemptId: FRESH })) as { local: { projectDir: string } }).local.projectDir;
    writeFileSync(join(projectDir, "README.md"), "# changed after the review\n");
    await page.getByRole("button", { name: "Submit work" }).click();
    await page.getByRole("button", { name: "Confirm and submit" }).click();
    await page.getByText("Submission stopped").waitFor();
    await page.getByText("Nothing was submitted. A file changed while the submission was being sealed (README.md).", { exact: false }).waitFor();
    expect(await bodiesOf(app, "POST", authored(FRESH, "/submit"))).toEqual([]);
    await keepWorkspace(page, "authored-seal-stopped");

    // The platform does not answer: the sealed copy waits to be sent again.
    await app.fake.route("POST", authored(FRESH, "/submit"), 503, { error: "try later" });
    await page.getByRole("button", { name: "Submit work" }).click();
    await page.getByRole("button", { name: "Confirm and submit" }).click();
    await page.getByRole("heading", { name: "Your submission is sealed but Quorin has not received it" }).waitFor();
    await page.getByText("did not get an answer from Quorin (try later)", { exact: false }).waitFor();
    await keepWorkspace(page, "authored-send-again");
    const first = (await bodiesOf(app, "POST", authored(FRESH, "/submit"))) as { client_submission_id: string }[];
    expect(first).toHaveLength(1);
  });
});

describe("authored task failures", () => {
  it("shows a failed first load with its reference code and tries again", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await app.fake.route("GET", authored(FRESH), 500, { error: "the task service is down" });
    await openAttempt(app, FRESH);
    await page.getByText("This task could not be opened").waitFor();
    await page.getByText(/the task service is down.*\(QUORIN-E\d{4}\)/).waitFor();
    await keepScreen(page, "authored-open-failed");
  });

  it("sends the candidate to sign in again when the sign-in is gone", async () => {
    const app = await signedIn(browser);
    await app.fake.route("GET", authored(FRESH), 401, { error: "expired" });
    await app.fake.route("POST", "/auth/v1/token", 400, { error: "invalid_grant" });
    await openAttempt(app, FRESH);
    await app.page.getByText("Your sign-in expired. Please sign in again.").waitFor();
  });

  it("keeps the workspace when a reload fails, and says when coworkers and runs are unavailable", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await startedOnThisComputer(app);
    await app.fake.route("GET", authored(FRESH, "/collaboration"), 503, { error: "model offline" });
    await app.fake.route("POST", authored(FRESH, "/public-tests"), 409, { error: "the runner queue is full" });
    await openAttempt(app, FRESH);
    await workspace(page).waitFor();
    await page.getByText("AI coworkers are unavailable").waitFor();
    await page.getByRole("button", { name: "Run public tests" }).click();
    await page.getByText(/The run did not start: .*the runner queue is full/).waitFor();
    // A run that starts reloads the view, which fails now.
    await app.fake.route("POST", authored(FRESH, "/public-tests"), 200, {
      run: { purpose: "workspace", status: "ran", tests: [{ name: "test_half_up", outcome: "failed" }], createdAt: new Date().toISOString() },
    });
    await app.fake.route("GET", authored(FRESH), 500, { error: "refresh failed" });
    await page.getByRole("button", { name: "Run public tests" }).click();
    await page.getByText("0 of 1 public tests passed").waitFor();
    await page.getByText(/Quorin could not refresh this task: .*refresh failed/).waitFor();
    await workspace(page).waitFor();
    await keepScreen(page, "authored-workspace-failures");
  });

  // An empty website copy used to count as one changed on the website, so a fresh
  // attempt whose copy was empty opened with two copies at once.
  it("backs up a folder made from the starter while the website copy is empty, without two copies", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await ipc(app, "eng_authored_action", { attemptId: FRESH, action: "consent", continueWithoutCheck: false });
    await ipc(app, "eng_authored_action", { attemptId: FRESH, action: "environment_ready", continueWithoutCheck: false });
    await ipc(app, "eng_authored_action", { attemptId: FRESH, action: "start", continueWithoutCheck: false });
    // From here on the platform shows the started attempt with no files saved on the website.
    const view = (await ipc(app, "eng_authored_view", { attemptId: FRESH })) as { workspace: { files: unknown[] } };
    view.workspace.files = [];
    await app.fake.route("GET", authored(FRESH), 200, { view });
    const local = (await ipc(app, "eng_authored_prepare", { attemptId: FRESH })) as { projectDir: string };
    expect(readFileSync(join(local.projectDir, "src", "invoice.py"), "utf8")).toContain("round(amount, 2)");

    await openAttempt(app, FRESH);
    await workspace(page).waitFor();
    await until(async () => (await bodiesOf(app, "PUT", authored(FRESH, "/files"))).length > 0, "a backup");
    expect(((await bodiesOf(app, "PUT", authored(FRESH, "/files")))[0] as { baseRevision: number }).baseRevision).toBe(1);
    await page.getByText("Synced").waitFor();
    expect(await showedText(page, "Two copies")).toBe(false);
    await keepScreen(page, "authored-empty-website-copy");
  });

  it("shows two copies with both choices when the website copy changed apart", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const projectDir = await startedOnThisComputer(app);
    await app.fake.route("PUT", authored(FRESH, "/files"), 409, { error: "the website copy has changed", current: { revision: 7, files: [] } });
    writeFileSync(join(projectDir, "README.md"), "# local change\n");
    await openAttempt(app, FRESH);
    await workspace(page).waitFor();
    await page.getByText("The copy saved on the website changed separately (version 7).", { exact: false }).first().waitFor();
    await page.getByRole("button", { name: "Keep this computer’s files" }).waitFor();
    await page.getByRole("button", { name: "Use the website copy (this folder is kept beside it)" }).waitFor();
    await page.getByText("Two copies").waitFor();
    await keepScreen(page, "authored-two-copies");
  });
});

describe("the authored task's bar", () => {
  it.each([
    [1440, 900],
    [1100, 700],
  ])("keeps the way back in view below the code bar at %ix%i", async (width, height) => {
    const app = await signedIn(browser);
    const { page } = app;
    await page.setViewportSize({ width, height });
    await openAttempt(app, FRESH);
    await page.getByRole("heading", { name: "Prepare for the task" }).waitFor();
    expect(await scrollToEnd(page)).toBeGreaterThan(0);
    const bar = page.locator(".task-bar");
    await expect.poll(() => inPlainView(bar.getByRole("button", { name: "Engineering tasks" })), POLL).toBe(true);
    const [codeBar, taskBar] = await Promise.all([page.locator(".assignment-code-bar").boundingBox(), bar.boundingBox()]);
    expect(Math.round(taskBar!.y)).toBe(Math.round(codeBar!.y + codeBar!.height));
    await keepView(page, `authored-bar-scrolled-${width}x${height}`);
  });
});

describe("authored tasks after the work", () => {
  it("shows a released report under the receipt", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await openAttempt(app, RELEASED);
    await page.getByRole("heading", { name: "Submission receipt" }).waitFor();
    await page.getByText("Report released").waitFor();
    await page.getByRole("heading", { name: "Your report" }).waitFor();
    await page.getByText("Clear handoff note.").waitFor();
    await keepScreen(page, "authored-report");
    await page.getByRole("button", { name: /Open on / }).click();
    await until(async () => (await app.opened()).some((u) => u.endsWith(`/assess/${RELEASED}`)), "the attempt page");
  });

  it("says a withdrawn task needs nothing more", async () => {
    const app = await signedIn(browser);
    await openAttempt(app, WITHDRAWN);
    await app.page.getByRole("heading", { name: "The employer withdrew this task" }).waitFor();
    await keepScreen(app.page, "authored-withdrawn");
  });
});
