import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { launchChromium, startListening, stop, tempHome, type Home, type Started } from "./processes";

let home: Home;
let platform: Started;
let bridge: Started;
let browser: Browser;

beforeAll(async () => {
  home = tempHome();
  platform = await startListening("quorin-fake-platform", home.env);
  // The probe page is one of the test pages, which only the bridge's test mode serves.
  bridge = await startListening(
    "quorin-devbridge",
    {
      ...home.env,
      QUORIN_PLATFORM_URL: platform.url,
      QUORIN_SUPABASE_URL: platform.url,
      QUORIN_SUPABASE_ANON_KEY: "demo-anon-key",
    },
    ["--test-pages"],
  );
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await stop(bridge);
  await stop(platform);
  home?.remove();
});

// What the dev bridge answers a command with, as the page would show it.
async function direct(command: string): Promise<{ ok: boolean; shown: string }> {
  const res = await fetch(`${bridge.url}/ipc/${command}`, { method: "POST", body: "{}" });
  if (res.ok) return { ok: true, shown: JSON.stringify(await res.json(), null, 2) };
  const type = res.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/json")) {
    const body = (await res.json()) as { message: string; ref: string };
    return { ok: false, shown: `${body.message} (${body.ref})` };
  }
  return { ok: false, shown: await res.text() };
}

async function openInterface(): Promise<{ page: Page; requests: string[]; refusals: string[] }> {
  const page = await browser.newPage();
  const requests: string[] = [];
  const refusals: string[] = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("console", (m) => {
    if (m.text().includes("Content Security Policy") || m.text().includes("Refused to")) refusals.push(m.text());
  });
  await page.goto(`${bridge.url}/probe.html`);
  return { page, requests, refusals };
}

describe("the interface under the dev bridge", () => {
  it("calls a command through the HTTP transport and shows the answer", async () => {
    const expected = await direct("settings_info");
    const { page, requests, refusals } = await openInterface();
    const shown = page.getByTestId("app-info");
    await expect.poll(() => shown.textContent()).not.toBe("Waiting…");
    expect(await shown.textContent()).toBe(expected.shown);
    expect(await page.title()).toBe("Quorin");
    expect(requests.some((u) => u === `${bridge.url}/ipc/settings_info`)).toBe(true);
    expect(refusals).toEqual([]);
    await page.close();
  });

  it("receives an app event and takes the deep link it announces", async () => {
    const { page } = await openInterface();
    await expect.poll(() => page.getByTestId("app-info").textContent()).not.toBe("Waiting…");
    const id = "6f1c2d3e-4b5a-4c6d-8e9f-0a1b2c3d4e5f";
    const res = await fetch(`${bridge.url}/__dev/deep-link`, {
      method: "POST",
      body: JSON.stringify({ urls: [`quorin://assignment/${id}`] }),
    });
    expect(res.ok).toBe(true);
    await expect.poll(() => page.getByTestId("assignment").textContent(), { timeout: 10_000 }).toBe(`"${id}"`);
    await page.close();
  });

  // The page framed by itself used to run a second interface that called the bridge.
  it("leaves a copy of the interface inside a frame blank, calling nothing", async () => {
    const page = await browser.newPage();
    const framedCalls: string[] = [];
    page.on("request", (r) => {
      if (r.frame() !== page.mainFrame() && r.url().includes("/ipc/")) framedCalls.push(r.url());
    });
    await page.goto(`${bridge.url}/`);
    await page.locator("#root > *").first().waitFor();
    await page.evaluate((url) => {
      const f = document.createElement("iframe");
      f.src = url;
      document.body.appendChild(f);
    }, `${bridge.url}/`);
    const framed = page.frames().find((f) => f !== page.mainFrame()) ?? (await page.waitForEvent("frameattached"));
    await framed.waitForLoadState("load");
    // The copy's script has run to its end once it marks its first paint; a render it had
    // started is done by a task queued after that.
    await framed.waitForFunction(() => performance.getEntriesByName("quorin-first-paint").length > 0);
    const rootChildren = () =>
      new Promise<number | undefined>((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(document.getElementById("root")?.childElementCount);
        channel.port2.postMessage(null);
      });
    expect(await framed.evaluate(rootChildren)).toBe(0);
    expect(framedCalls).toEqual([]);
    expect(await page.locator("#root > *").count()).toBeGreaterThan(0);
    await page.close();
  });

  it("loads the bundled code editor without leaving its own origin", async () => {
    const { page, requests, refusals } = await openInterface();
    await page.getByRole("button", { name: "Open the editor" }).click();
    await page.locator(".monaco-editor .view-lines").waitFor({ timeout: 30_000 });
    await expect.poll(() => page.locator(".monaco-editor .view-lines").textContent()).toMatch(/#\s+Notes/);
    expect(requests.filter((u) => !u.startsWith(`${bridge.url}/`) && !u.startsWith("blob:") && !u.startsWith("data:"))).toEqual([]);
    expect(refusals).toEqual([]);
    await page.close();
  });
});
