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

// The fake platform's passport project: its latest report and two older versions.
const PROJECT_ID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const OLDEST_ID = "0f8e7d6c-5b4a-4c3d-9e2f-1a0b9c8d7e6f";
const FINDING_ID = "ev_0123456789abcdef";
const CITED_PATH = "ledger/post.go";
const CITED_FILE = "package ledger\n\nfunc Post(a, b Account, cents int64) error {\n\treturn transfer(a, b, cents)\n}\n";
// The submitted standard attempt of the engineering fixtures, shown as a work sample.
const SUBMITTED_ATTEMPT = "9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b";

// Overrides of fixture routes use a pattern written differently from the fixture's own
// (a group around the last part), so taking them back leaves the fixture in place.
const REPORT_ROUTE = `/api/passport/projects/${PROJECT_ID}/(report)`;
const ASK_ROUTE = `/api/passport/projects/${PROJECT_ID}/(ask)`;

const nav = (page: Page, item: string) => page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item }).click();

async function reportsReady(app: App): Promise<boolean> {
  for (const name of ["profile_overview", "report_project", "report_check_local", "report_open_in_editor", "report_compare"]) {
    if (!(await hasCommand(app, name))) return false;
  }
  return true;
}

// A platform project whose latest report was made an hour ago, so it waits for review.
function freshServerList() {
  const createdAt = new Date(Date.now() - 3_600_000).toISOString();
  return {
    projects: [
      { id: PROJECT_ID, repoFullName: "analee/ledger", status: "complete", latestReport: { id: PROJECT_ID, version: 2, createdAt } },
      {
        id: "b0c1d2e3-f4a5-4b6c-8d7e-9f0a1b2c3d4e",
        repoFullName: "analee/stale",
        status: "stale",
        latestReport: { id: "c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e5f", version: 1, createdAt },
      },
    ],
  };
}

const readyBadge = (page: Page) => page.locator('.nav-badge[aria-label="1 reports ready to review"]');

describe("the passport", () => {
  it("shows its failure with Try again, then the overview, and opens a Builder Report", async (context) => {
    const app = await signedIn(browser);
    if (!(await reportsReady(app))) context.skip();
    const { page } = app;
    await app.fake.route("GET", "/api/profile/(overview)", 500, { error: "busy" });
    await nav(page, "Passport");
    await page.getByRole("heading", { name: "Quorin Passport", level: 1 }).waitFor();
    const alert = page.getByRole("alert").filter({ hasText: "Your Quorin Passport could not be loaded" });
    await alert.waitFor();
    expect(await alert.innerText()).toContain("load profile: busy (QUORIN-E1007)");
    await keepScreen(page, "passport-failed");

    await app.fake.unroute("GET", "/api/profile/(overview)");
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("heading", { name: "Ana Lee" }).waitFor();
    expect(await page.getByText("@analee · Lisbon").count()).toBe(1);
    // A profile link to an http(s) address opens outside the window; the project's card
    // shows its address without the scheme.
    expect(await page.getByRole("link", { name: "Site" }).getAttribute("target")).toBe("_blank");
    expect(await page.getByRole("link", { name: "Notes" }).count()).toBe(0);
    expect(await page.getByText("Notes", { exact: true }).count()).toBe(1);
    const card = page.getByRole("article", { name: "ledger" });
    expect(await card.getByText("Revision 4b825dc on main · analyzed Mar 1, 2025 · 1 earlier revision").count()).toBe(1);
    expect(await card.getByRole("link", { name: "example.invalid/analee/ledger" }).getAttribute("rel")).toBe("noopener noreferrer");
    await keepScreen(page, "passport");

    await page.getByRole("button", { name: "Edit on app.quorin.dev" }).click();
    await expect.poll(() => app.opened()).toEqual([expect.stringMatching(/\/app\/candidate\//)]);

    await card.getByRole("button", { name: "Builder Report, version 2" }).click();
    await page.getByRole("heading", { name: "analee/ledger", level: 1 }).waitFor();
    await page.getByRole("button", { name: "Back" }).first().click();
    await page.getByRole("heading", { name: "Quorin Passport", level: 1 }).waitFor();
  });

  it("opens a work sample's report: a standard attempt awaiting release", async (context) => {
    const app = await signedIn(browser, {
      before: (a) => a.fake.route("GET", `/api/eng/attempts/${SUBMITTED_ATTEMPT}/(report)`, 200, { report: null }),
    });
    if (!(await reportsReady(app)) || !(await hasCommand(app, "eng_open_attempt"))) context.skip();
    const { page } = app;
    await nav(page, "Passport");
    const samples = page.getByRole("region", { name: "Work samples" });
    await samples.getByRole("button", { name: "Open report" }).click();
    await page.getByText("Simulation report · ", { exact: false }).waitFor();
    const status = page.getByRole("region", { name: "Status" });
    await status.getByText("Awaiting release").waitFor();
    expect(await status.innerText()).toContain("The employer has not released a report yet. Your submission is kept exactly as sent.");
    expect(await page.getByRole("region", { name: "What passed and what did not" }).count()).toBe(0);
    await keepScreen(page, "attempt-report-awaiting");
    // Reports of submitted tasks are not among the reports to review.
    expect(await page.evaluate(() => localStorage.getItem("quorin-opened-reports"))).toBeNull();
  });

  it("reads a released standard report and shows a finding's cited sources", async (context) => {
    const app = await signedIn(browser);
    if (!(await reportsReady(app)) || !(await hasCommand(app, "eng_open_attempt"))) context.skip();
    const { page } = app;
    await nav(page, "Passport");
    await page.getByRole("region", { name: "Work samples" }).getByRole("button", { name: "Open report" }).click();
    const status = page.getByRole("region", { name: "Status" });
    await status.getByText("Report released").waitFor();
    expect(await status.innerText()).toContain("The employer released this report.");
    await page.getByText("All evaluation checks: 7 of 8 passed. Quorin does not show their contents to candidates.").waitFor();
    await page.getByRole("button", { name: /The rounding moved to one place\./ }).click();
    const panel = page.getByRole("complementary", { name: "Evidence panel" });
    expect(await panel.getByRole("listitem").allInnerTexts()).toEqual(["src/totals.py:10-24", "Your handoff: what_changed"]);
    await keepScreen(page, "attempt-report-released");
  });
});

describe("the Reports list", () => {
  // The demo account's Passport showed a report that Reports said did not exist.
  it("holds the report the Passport shows", async (context) => {
    const app = await signedIn(browser);
    if (!(await reportsReady(app)) || !(await hasCommand(app, "projects_server_list"))) context.skip();
    const { page } = app;
    await nav(page, "Passport");
    await page.getByRole("article", { name: "ledger" }).getByRole("button", { name: "Builder Report, version 2" }).waitFor();
    await nav(page, "Reports");
    const rows = page.getByRole("list", { name: "Reports" }).getByRole("listitem");
    await rows.first().waitFor();
    expect(await rows.count()).toBe(1);
    expect(await rows.first().innerText()).toContain("analee/ledger");
    expect(await page.getByText("No reports yet").count()).toBe(0);
    await keepScreen(page, "reports-demo");
    await rows.first().getByRole("button", { name: "Open" }).click();
    await page.getByRole("heading", { name: "analee/ledger", level: 1 }).waitFor();
  });

  it("marks the fresh report ready to review, with the badge, until it is opened", async (context) => {
    const app = await signedIn(browser, { before: (a) => a.fake.route("GET", "/api/passport/(projects)", 200, freshServerList()) });
    if (!(await reportsReady(app)) || !(await hasCommand(app, "projects_server_list"))) context.skip();
    const { page } = app;
    await readyBadge(page).waitFor();
    await nav(page, "Reports");
    // The stamp under the heading; the toast says the same.
    const stamp = page.getByRole("main").locator(".page-stamp");
    await stamp.getByText("1 report ready to review", { exact: true }).waitFor();
    const rows = page.getByRole("list", { name: "Reports" }).getByRole("listitem");
    // The stale project is left out.
    expect(await rows.count()).toBe(1);
    await rows.first().getByText("Ready to review").waitFor();
    await keepScreen(page, "reports-ready");

    await rows.first().getByRole("button", { name: "Open" }).click();
    await page.getByRole("heading", { name: "analee/ledger", level: 1 }).waitFor();
    expect(await readyBadge(page).count()).toBe(0);
    // A report opened from the list goes back to Home, so the list is chosen again.
    await page.getByRole("button", { name: "Back" }).first().click();
    await page.getByRole("heading", { name: "analee/ledger", level: 1 }).waitFor({ state: "detached" });
    await nav(page, "Reports");
    await page.getByRole("heading", { name: "Reports", level: 1 }).waitFor();
    await rows.first().waitFor();
    expect(await rows.first().getByText("Ready to review").count()).toBe(0);
    expect(await stamp.count()).toBe(0);
    await keepScreen(page, "reports-opened");
  });
});

describe("the report view", () => {
  const openFromPassport = async (page: Page) => {
    await nav(page, "Passport");
    await page.getByRole("button", { name: "Builder Report, version 2" }).click();
  };

  // Signs in and opens the ledger's latest report from its passport card.
  async function openReport(options: Parameters<typeof signedIn>[1] = {}): Promise<App | null> {
    const app = await signedIn(browser, options);
    if (!(await reportsReady(app))) return null;
    await openFromPassport(app.page);
    return app;
  }

  it("shows Report not found without Try again for a 404, and the error text otherwise", async (context) => {
    const app = await openReport({ before: (a) => a.fake.route("GET", REPORT_ROUTE, 404, { error: "gone" }) });
    if (!app) return context.skip();
    const { page } = app;
    await page.getByText("Report not found").waitFor();
    expect(await page.getByRole("button", { name: "Try again" }).count()).toBe(0);
    await keepScreen(page, "report-not-found");

    await page.getByRole("button", { name: "Back" }).last().click();
    await app.fake.route("GET", REPORT_ROUTE, 500, { error: "busy" });
    await page.getByRole("button", { name: "Builder Report, version 2" }).click();
    await page.getByText("The report did not load").waitFor();
    await page.getByText("load report: busy (QUORIN-E1007)").waitFor();
    await keepScreen(page, "report-failed");

    await app.fake.unroute("GET", REPORT_ROUTE);
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("heading", { name: "analee/ledger", level: 1 }).waitFor();
    await page.getByRole("region", { name: "Findings by capability" }).getByText("Transactional storage").waitFor();
    await keepScreen(page, "report");
  });

  it("checks the cited lines in a chosen folder, opens the editor and keeps the dragged panel width", async (context) => {
    const app = await openReport({ launchers: true });
    if (!app) return context.skip();
    const { page } = app;
    await page.getByRole("button", { name: /Posts both sides of every transfer/ }).click();
    const panel = page.getByRole("complementary", { name: "Evidence panel" });
    await panel.getByRole("heading", { name: `${CITED_PATH}:3-4` }).waitFor();
    await panel.getByRole("button", { name: "Choose folder…" }).waitFor();
    await keepScreen(page, "evidence-no-folder");

    const copy = join(app.home.path, "copies", "ledger");
    mkdirSync(join(copy, "ledger"), { recursive: true });
    writeFileSync(join(copy, CITED_PATH), CITED_FILE);
    await app.pickFolder(copy);
    await panel.getByRole("button", { name: "Choose folder…" }).click();
    await panel.getByText("· chosen for this report").waitFor();
    const code = panel.getByRole("button", { name: "Open in VS Code" });
    await code.waitFor();
    expect(await code.getAttribute("title")).toBe(`code -g ${CITED_PATH}:3`);
    expect(await panel.getByRole("button", { name: "Open in Cursor" }).getAttribute("title")).toBe(`cursor -g ${CITED_PATH}:3`);
    await keepScreen(page, "evidence-checked");

    await code.click();
    await expect.poll(() => app.launched()).toEqual([`code -g ${join(copy, CITED_PATH)}:3`]);

    const handle = page.getByRole("separator", { name: "Resize evidence panel" });
    const box = (await handle.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x - 120, box.y + 200, { steps: 4 });
    await page.mouse.up();
    const stored = await page.evaluate(() => localStorage.getItem("quorin.reports.paneWidth"));
    expect(Number(stored)).toBe(Number(await handle.getAttribute("aria-valuenow")));
    expect(Number(stored)).toBeGreaterThan(Math.round((1440 - 240) * 0.45));
  });

  it("answers a question with citations, offers Ask again for a failed one, and goes back to the answers", async (context) => {
    const app = await openReport();
    if (!app) return context.skip();
    const { page } = app;
    await page.getByRole("button", { name: "Ask about this report" }).click();
    const panel = page.getByRole("complementary", { name: "Questions panel" });
    // The first requirement without enough evidence names the third suggestion.
    await panel.getByRole("button", { name: "What evidence is missing for concurrency control?" }).waitFor();
    await panel.getByRole("button", { name: "What does this report establish about my testing?" }).click();
    const cite = panel.getByRole("button", { name: "1", exact: true });
    await cite.waitFor();
    expect(await cite.getAttribute("title")).toBe(`Open ${CITED_PATH}:3-4`);
    await keepScreen(page, "questions-answered");

    await app.fake.route("POST", ASK_ROUTE, 500, { error: "busy" });
    await panel.getByRole("textbox", { name: "Your question" }).fill("Why is only one test read?");
    await panel.getByRole("textbox", { name: "Your question" }).press("Enter");
    await panel.getByText("No answer").waitFor();
    await panel.getByText("ask about this report: busy (QUORIN-E1007)").waitFor();
    await keepScreen(page, "questions-failed");
    await app.fake.unroute("POST", ASK_ROUTE);
    await panel.getByRole("button", { name: "Ask again" }).click();
    await expect.poll(() => panel.getByRole("button", { name: "2", exact: true }).count()).toBe(2);
    // Asked again under the same exchange: the history holds the first exchange only.
    const asks = (await app.fake.requests()).filter((r) => r.path.endsWith("/ask"));
    expect(JSON.parse(asks[asks.length - 1].body).history.map((t: { role: string }) => t.role)).toEqual(["user", "assistant"]);

    await cite.first().click();
    const evidence = page.getByRole("complementary", { name: "Evidence panel" });
    await evidence.getByRole("button", { name: "Back to answers" }).click();
    await panel.getByText("Why is only one test read?").waitFor();
  });

  it("previews, saves and withdraws a note, and disables what needs Quorin while offline", async (context) => {
    const app = await openReport();
    if (!app) return context.skip();
    const { page } = app;
    await page.getByRole("button", { name: /Posts both sides of every transfer/ }).click();
    const panel = page.getByRole("complementary", { name: "Evidence panel" });
    await panel.getByRole("button", { name: "Add context" }).click();
    await panel.getByRole("button", { name: "Preview note" }).click();
    await panel.getByText("Write the context you want shown.").waitFor();
    await panel.getByLabel("What context should a reader know?").fill("  Written with a colleague who owns the tests.  ");
    await panel.getByRole("button", { name: "Preview note" }).click();
    const preview = page.getByRole("dialog", { name: "Preview your note" });
    await preview.getByText("Engineer context").waitFor();
    await keepScreen(page, "note-preview");

    await preview.getByRole("button", { name: "Save note" }).click();
    await preview.waitFor({ state: "detached" });
    await panel.getByRole("button", { name: "Withdraw note" }).waitFor();
    const saved = (await app.fake.requests()).filter((r) => r.method === "POST" && r.path === "/api/passport/corrections");
    expect(saved.map((r) => JSON.parse(r.body))).toEqual([
      {
        findingId: FINDING_ID,
        kind: "context",
        projectId: PROJECT_ID,
        proposedInterpretation: "",
        reason: "Written with a colleague who owns the tests.",
        repo: "analee/ledger",
      },
    ]);
    await page.getByRole("button", { name: /Posts both sides of every transfer/ }).getByText("Your note").waitFor();
    await keepScreen(page, "note-saved");

    await panel.getByRole("button", { name: "Withdraw note" }).click();
    const withdraw = page.getByRole("dialog", { name: "Withdraw this note?" });
    await withdraw.getByRole("button", { name: "Withdraw note" }).click();
    await withdraw.waitFor({ state: "detached" });
    await panel.getByText("No notes. Notes appear beside the finding, labelled as your statement.").waitFor();
    const patches = (await app.fake.requests()).filter((r) => r.method === "PATCH" && r.path === "/api/passport/corrections");
    expect(patches).toHaveLength(1);
    expect(JSON.parse(patches[0].body).action).toBe("withdraw");
    await keepScreen(page, "note-withdrawn");

    await page.context().setOffline(true);
    await panel.getByText("Reconnect to add a note.").waitFor();
    expect(await panel.getByRole("button", { name: "Add context" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Open on the web" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Preview your shareable profile" }).isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Ask about this report" }).click();
    const ask = page.getByRole("textbox", { name: "Your question" });
    expect(await ask.getAttribute("placeholder")).toBe("Reconnect to ask a question");
    expect(await ask.isDisabled()).toBe(true);
    await keepScreen(page, "report-offline");
    await page.context().setOffline(false);
  });

  it("compares two versions and opens an older one", async (context) => {
    const app = await openReport();
    if (!app) return context.skip();
    const { page } = app;
    const history = page.getByRole("region", { name: "Version history" });
    const versions = history.getByRole("list", { name: "Analysed versions" }).getByRole("listitem");
    await expect.poll(() => versions.count()).toBe(3);
    await history.getByRole("button", { name: "Compare" }).click();
    await history.getByText(/^From 1a2b3c4 \(.+\) to 4b825dc \(.+\): 1 new; 1 unchanged\.$/).waitFor();
    await history.getByText("New in the later version").waitFor();
    await keepScreen(page, "versions-compared");

    // The shown version is the later side, so its new finding opens the evidence.
    await history.getByRole("button", { name: "ledger/post_test.go:5-7" }).click();
    await page.getByRole("complementary", { name: "Evidence panel" }).getByText("Why the claim was narrowed").waitFor();

    await versions.last().getByRole("button", { name: "Open this version" }).click();
    await page.getByText("This is an older version of the report, kept exactly as it was analysed.").waitFor();
    expect(await page.getByRole("complementary", { name: "Evidence panel" }).count()).toBe(0);
    const requested = (await app.fake.requests()).filter((r) => r.path === `/api/passport/projects/${OLDEST_ID}/report`);
    expect(requested).toHaveLength(1);
    await keepScreen(page, "report-older-version");
  });
});
