import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { hasCommand, keepScreen, signedIn, type App } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

// The capture session the fake platform has cards for; the others it answers below.
const CARDS_SESSION = "5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c";
const EMPTY_CARDS_SESSION = "6a2d3b0f-8c4e-4f9a-b7d2-1e3f5a7b9c0d";
const UNKNOWN_SESSION = "7b3e4c1a-9d5f-4a0b-8c3e-2f4a6b8c0d1e";

const nav = (page: Page, item: string) => page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item }).click();

type Session = { id: string; server: string | null; label: string; status: string; startedAt: string; stoppedAt?: string; outbox?: number };

// A capture folder as the companion CLI writes it.
function writeCaptureFolder(root: string, sessions: Session[]) {
  for (const s of sessions) {
    const folder = join(root, "capture", "sessions", s.id);
    mkdirSync(join(folder, "outbox"), { recursive: true });
    writeFileSync(
      join(folder, "session.json"),
      JSON.stringify({
        version: 1,
        clientSessionId: s.id,
        serverSessionId: s.server,
        root: `/work/${s.label || "untitled"}`,
        label: s.label,
        consent: { projectFiles: true, aiContent: false },
        status: s.status,
        startedAt: s.startedAt,
        stoppedAt: s.stoppedAt ?? null,
        serverStopped: s.status !== "active",
        adapters: [{ adapter: "claude-code", adapterVersion: "1.2.0", toolVersion: null }],
      }),
    );
    for (let i = 0; i < (s.outbox ?? 0); i++) writeFileSync(join(folder, "outbox", `e${i}.json`), "{}");
    writeFileSync(join(folder, "sync.json"), JSON.stringify({ sent: 12, lastSuccessAt: s.startedAt }));
  }
}

async function captureReady(app: App): Promise<boolean> {
  for (const name of ["capture_session_cards", "bug_report_submit"]) {
    if (!(await hasCommand(app, name))) return false;
  }
  return hasCommand(app, "capture_list_sessions");
}

async function withCaptureFolder(): Promise<App> {
  const cli = join(process.env.TMPDIR ?? "/tmp", `quorin-e2e-cli-${process.pid}-${Date.now()}`);
  writeCaptureFolder(cli, [
    { id: "s-3", server: CARDS_SESSION, label: "ledger", status: "active", startedAt: "2025-03-03T10:00:00Z", outbox: 2 },
    { id: "s-2", server: EMPTY_CARDS_SESSION, label: "wallet", status: "stopped", startedAt: "2025-03-02T10:00:00Z", stoppedAt: "2025-03-02T11:00:00Z" },
    { id: "s-1", server: UNKNOWN_SESSION, label: "", status: "stopped", startedAt: "2025-03-01T10:00:00Z", stoppedAt: "2025-03-01T11:00:00Z" },
    { id: "s-0", server: null, label: "scratch", status: "stopped", startedAt: "2025-02-28T10:00:00Z", stoppedAt: "2025-02-28T11:00:00Z" },
  ]);
  return signedIn(browser, {
    env: { QUORIN_CLI_HOME: cli },
    // Cards whose only card has a status the page does not know.
    before: (a) =>
      a.fake.route("GET", `/api/capture/sessions/${EMPTY_CARDS_SESSION}/(cards)`, 200, {
        sessionCards: { cards: [{ key: "k", title: "Pending", status: "pending" }] },
      }),
  });
}

describe("agent sessions", () => {
  it("lists the capture folder's sessions with their cards, an answer without cards and a card error in its row", async (context) => {
    const app = await withCaptureFolder();
    if (!(await captureReady(app))) context.skip();
    const { page } = app;
    await nav(page, "Agent sessions");
    const rows = page.getByRole("list", { name: "Capture sessions" }).locator(":scope > li");
    await expect.poll(() => rows.count()).toBe(4);
    expect(await rows.nth(0).innerText()).toContain("2 waiting locally");
    await rows.nth(0).getByText("Recording").waitFor();
    // A row without a label is titled by its folder; one without a platform id has no cards.
    expect(await rows.nth(2).locator(".task-row-title").innerText()).toBe("/work/untitled");
    await rows.nth(3).getByText("Not on Quorin yet").waitFor();
    await keepScreen(page, "agent-sessions");

    await rows.nth(0).getByRole("button", { name: "Session cards" }).click();
    const cards = page.locator("#cards-s-3");
    await cards.getByRole("heading", { name: "Tools the agent used" }).waitFor();
    expect(await cards.locator("code").allInnerTexts()).toEqual(["npm test", "src/ledger.ts"]);
    await cards.getByText("(2 cited events)").waitFor();
    await cards.getByText("Not enough recorded evidence: No review events were recorded.").waitFor();
    expect(await rows.nth(0).getByRole("button", { name: "Hide cards" }).getAttribute("aria-expanded")).toBe("true");

    await rows.nth(1).getByRole("button", { name: "Session cards" }).click();
    await page.locator("#cards-s-2").getByText("Quorin's answer had no session cards.").waitFor();
    await rows.nth(2).getByRole("button", { name: "Session cards" }).click();
    const failed = page.locator("#cards-s-1").getByRole("alert");
    await failed.waitFor();
    expect(await failed.innerText()).toContain("this capture session");
    await failed.getByRole("button", { name: "Try again" }).waitFor();
    await keepScreen(page, "agent-sessions-cards");

    // A refresh keeps the rows' cards as they were, without loading them again.
    const before = (await app.fake.requests()).filter((r) => r.path.endsWith("/cards")).length;
    await page.getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => page.getByRole("button", { name: "Refresh" }).isDisabled()).toBe(false);
    await cards.getByRole("heading", { name: "Tools the agent used" }).waitFor();
    expect((await app.fake.requests()).filter((r) => r.path.endsWith("/cards")).length).toBe(before);
  });
});

describe("bug reports", () => {
  it("refuses a short description, sends from Agent sessions, and lists the report in Settings after the dialog closes", async (context) => {
    const app = await withCaptureFolder();
    if (!(await captureReady(app))) context.skip();
    const { page } = app;
    await nav(page, "Agent sessions");
    await page.getByRole("heading", { name: "Agent sessions", level: 1 }).waitFor();
    await page.getByRole("button", { name: "Report a bug" }).click();
    const dialog = page.getByRole("dialog", { name: "Report a bug" });
    await dialog.getByLabel("What happened?").fill("  abcd ");
    await dialog.getByRole("radio", { name: /Annoying/ }).check();
    await dialog.getByRole("button", { name: "Send report" }).click();
    await dialog.getByText("Tell us what happened, in at least a few words.").waitFor();
    await dialog.getByText("We attach the screen you are on and this app's version.").waitFor();
    await keepScreen(page, "bug-report-refused");
    expect((await app.fake.requests()).filter((r) => r.method === "POST" && r.path === "/api/bug-reports")).toEqual([]);

    await dialog.getByLabel("What happened?").fill("The cards of a stopped session never load.");
    await dialog.getByRole("button", { name: "Send report" }).click();
    const sent = page.getByRole("dialog", { name: "Report sent" });
    await sent.getByText("BUG-1002").waitFor();
    await keepScreen(page, "bug-report-sent");
    const posted = (await app.fake.requests()).filter((r) => r.method === "POST" && r.path === "/api/bug-reports");
    expect(posted).toHaveLength(1);
    expect(JSON.parse(posted[0].body)).toMatchObject({
      description: "The cards of a stopped session never load.",
      severity: "annoying",
      pagePath: "/desktop/agent-sessions",
    });
    await sent.getByRole("button", { name: "Done" }).click();

    await nav(page, "Privacy & settings");
    const panel = page.getByRole("region", { name: "Bug reports" });
    await panel.getByText("BUG-1002").waitFor();
    await panel.getByText("Received").waitFor();

    // A receipt without a reference is shown as saved; the list loads again after the closing.
    await app.fake.route("POST", "/api/(bug-reports)", 201, { id: "b2", reference: "", createdAt: "2025-03-04T12:00:00Z" });
    await app.fake.route("GET", "/api/(bug-reports)", 200, {
      reports: [
        {
          id: "b2",
          reference: "BUG-1003",
          surface: "desktop",
          severity: "cosmetic",
          status: "wont_fix",
          description: "The settings page title wraps.",
          hasScreenshot: true,
          createdAt: "2025-03-04T12:00:00Z",
        },
      ],
    });
    await panel.getByRole("button", { name: "Report a bug" }).click();
    await dialog.getByLabel("What happened?").fill("The settings page title wraps.");
    await dialog.getByRole("radio", { name: /Cosmetic/ }).check();
    await dialog.getByRole("button", { name: "Send report" }).click();
    await sent.getByText("Saved", { exact: true }).waitFor();
    await keepScreen(page, "bug-report-saved");
    await page.keyboard.press("Escape");
    await sent.waitFor({ state: "detached" });
    await panel.getByText("BUG-1003").waitFor();
    await panel.getByText("Will not fix").waitFor();
    await panel.getByText("· Screenshot attached", { exact: false }).waitFor();
    await keepScreen(page, "settings-bug-reports");
  });
});
