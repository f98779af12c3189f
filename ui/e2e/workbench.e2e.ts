import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { keepScreen, signedIn, type App } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

// The demo platform's inbox invitation of its simulation session.
const INVITATION = { invitationId: "inv-sim-0001", organizationName: "Acme Retail", simulationTitle: "Checkout latency regression" };
const SESSION_ID = "sim-demo-0001";

async function ipc(app: App, name: string, args: object = {}): Promise<Response> {
  return fetch(`${app.bridgeUrl()}/ipc/${name}`, { method: "POST", body: JSON.stringify(args) });
}

// Joins the demo session as the inbox's accept would, then opens the app on it.
async function joined(): Promise<App> {
  const app = await signedIn(browser);
  const res = await ipc(app, "accept_invitation_by_id", INVITATION);
  if (!res.ok) throw new Error(`joining failed: ${await res.text()}`);
  await app.page.reload();
  await app.page.getByRole("heading", { name: "Before you start" }).waitFor();
  return app;
}

async function provisioned(): Promise<App> {
  const app = await joined();
  await keepScreen(app.page, "workbench-consent");
  await app.page.getByRole("button", { name: "Accept and start" }).click();
  await app.page.getByRole("heading", { name: "Prepare your workspace" }).waitFor();
  await workbenchShown(app.page);
  return app;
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
