import { createHash } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { answered, keepScreen, signedIn, startApp, type App } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

type DevUpdater = { installed: { version: string; sha256: string; size: number }[]; restarts: number };

const devUpdater = async (app: App) => (await (await fetch(`${app.bridgeUrl()}/__dev/updater`)).json()) as DevUpdater;

async function offer(app: App, version: string, variant = "signed") {
  const res = await fetch(`${app.fake.url}/__fake/update`, { method: "POST", body: JSON.stringify({ version, variant }) });
  if (!res.ok) throw new Error("the fake refused the update offer");
}

// The prompt looks 8 s after it is shown.
const FIRST_CHECK = 8_000;

describe("the update prompt", () => {
  it("offers a signed newer release, installs it with its progress and restarts", async () => {
    const app = await startApp(browser);
    await offer(app, "0.2.4");
    await app.open();
    const prompt = app.page.getByRole("status").filter({ hasText: "Quorin 0.2.4 is available" });
    await prompt.waitFor({ timeout: FIRST_CHECK + 10_000 });
    await keepScreen(app.page, "update-available");
    await prompt.getByRole("button", { name: "Install and restart" }).click();
    await expect.poll(async () => (await devUpdater(app)).restarts, { timeout: 20_000 }).toBe(1);
    const state = await devUpdater(app);
    const served = Buffer.from(await (await fetch(`${app.fake.url}/downloads/quorin-0.2.4.bin`)).arrayBuffer());
    expect(state.installed).toEqual([
      expect.objectContaining({ version: "0.2.4", size: served.length, sha256: createHash("sha256").update(served).digest("hex") }),
    ]);
    const asked = (await app.fake.requests()).filter((r) => r.path === "/api/desktop/update/linux/x86_64/0.2.3");
    expect(asked[0]?.query).toBe("bundle=bin");
    expect(
      await app.page.evaluate(() => [...(window as unknown as { __seen: Set<string> }).__seen].some((t) => t.includes("Installing Quorin 0.2.4"))),
    ).toBe(true);
  });

  // The signature's key and version are checked before the download; only the file's
  // own signature needs the file.
  it.each([
    ["tampered", "the update's signature does not match its contents", 1],
    ["other-key", "the update was signed with another key", 0],
    // A properly signed older release that the feed calls 0.2.4 used to install.
    ["replayed", "the signature does not name version 0.2.4", 0],
    ["unversioned", "the signature does not name version 0.2.4", 0],
  ])("installs nothing from the %s release and says why", async (variant, why, downloads) => {
    const app = await startApp(browser);
    await offer(app, "0.2.4", variant);
    await app.open();
    const prompt = app.page.getByRole("status").filter({ hasText: "Quorin 0.2.4" });
    await prompt.getByRole("button", { name: "Install and restart" }).click({ timeout: FIRST_CHECK + 10_000 });
    await prompt.getByText(`The update didn't install: ${why}`).waitFor({ timeout: 20_000 });
    await keepScreen(app.page, `update-refused-${variant}`);
    expect(await devUpdater(app)).toEqual({ installed: [], restarts: 0 });
    expect((await app.fake.requests()).filter((r) => r.path.startsWith("/downloads/")).length).toBe(downloads);
    await prompt.getByRole("button", { name: "Try again" }).waitFor();
  });

  it("never offers the release that is already running", async () => {
    const app = await startApp(browser);
    await offer(app, "0.2.3");
    await app.open();
    await expect.poll(async () => (await app.fake.requests()).some((r) => r.path.startsWith("/api/desktop/update/")), {
      timeout: FIRST_CHECK + 10_000,
    }).toBe(true);
    // The page has the check's answer in hand and shows what it made of it.
    await answered(app.page);
    expect(await app.page.getByText("is available").count()).toBe(0);
    expect(await devUpdater(app)).toEqual({ installed: [], restarts: 0 });
  });

  it("stays hidden in the workbench and shows on the way home", async () => {
    const app = await signedIn(browser);
    await offer(app, "0.2.4");
    const join = await fetch(`${app.bridgeUrl()}/ipc/accept_invitation_by_id`, {
      method: "POST",
      body: JSON.stringify({ invitationId: "inv-sim-0001", organizationName: "Acme Retail", simulationTitle: "Checkout latency regression" }),
    });
    expect(join.ok).toBe(true);
    await app.page.reload();
    await app.page.getByRole("button", { name: "Accept and start" }).click();
    await app.page.getByRole("contentinfo", { name: "Session status" }).waitFor();
    await expect.poll(async () => (await app.fake.requests()).some((r) => r.path.startsWith("/api/desktop/update/")), {
      timeout: FIRST_CHECK + 10_000,
    }).toBe(true);
    await answered(app.page);
    expect(await app.page.getByText("Quorin 0.2.4 is available").count()).toBe(0);
    await app.page.getByRole("button", { name: "← Home" }).click();
    await app.page.getByText("Quorin 0.2.4 is available").waitFor();
  });
});
