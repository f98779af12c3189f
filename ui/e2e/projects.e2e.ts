import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { connectProject, keepScreen, logIn, shellShown, signedIn, startApp, type App } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

// A small project folder in the test's home: sources, a README, ignore files whose
// "!" rule brings back a log, and what the collector must leave out.
function makeProject(app: App, name = "demo-app"): string {
  const root = join(app.home.path, "work", name);
  const files: Record<string, string> = {
    "src/main.ts": "export const answer = 42;\n",
    "src/util.ts": "export const twice = (n: number) => n * 2;\n",
    "README.md": "# Demo app\n",
    ".gitignore": "*.log\n",
    ".quorinignore": "!keep.log\n",
    "keep.log": "kept on purpose\n",
    "debug.log": "left out\n",
    "node_modules/left/index.js": "module.exports = 1;\n",
    ".env": "TOKEN=1\n",
  };
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

const nav = (page: Page, item: string) => page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item }).click();


async function review(page: Page) {
  await page.getByRole("button", { name: /^(Review and analyze|Analyze this revision)$/ }).first().click();
  await page.getByRole("region", { name: "Review what will be sent" }).waitFor();
}

const uploads = async (app: App) => (await app.fake.requests()).filter((r) => r.path === "/api/passport/uploads");

// The demo candidate's analysed repository left out, for a candidate with no projects yet.
// The pattern differs from the fixture's, so taking it back leaves the fixture's in place.
const NO_PLATFORM_PROJECTS = "/api/passport/(projects)";
const withoutPlatformProjects = (a: App) => a.fake.route("GET", NO_PLATFORM_PROJECTS, 200, { projects: [] });

describe("the project screens", () => {
  it("connects a folder, reviews and analyzes it, follows a change and unlinks it", async () => {
    const app = await signedIn(browser, { before: withoutPlatformProjects });
    const { page } = app;
    const root = makeProject(app);

    await nav(page, "Projects");
    await page.getByText("No projects yet").waitFor();
    await keepScreen(page, "projects-empty");
    await app.fake.unroute("GET", NO_PLATFORM_PROJECTS);

    await app.pickFolder(root);
    await page.getByRole("button", { name: "Connect a local project" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Connect this folder" });
    await dialog.waitFor();
    const field = dialog.getByLabel("Project name");
    expect(await field.inputValue()).toBe("demo-app");
    expect(await dialog.innerText()).toContain(root);
    await field.fill("a!");
    await dialog.getByText("Use at least two letters or numbers.").waitFor();
    expect(await dialog.getByRole("button", { name: "Connect" }).isDisabled()).toBe(true);
    await keepScreen(page, "connect-invalid-name");
    await field.fill("demo-app");
    await keepScreen(page, "connect-dialog");
    await field.press("Enter");
    await page.getByRole("heading", { name: "demo-app", level: 1 }).waitFor();
    await keepScreen(page, "detail-not-analyzed");

    await review(page);
    const panel = page.getByRole("region", { name: "Review what will be sent" });
    await panel.getByText("Included files (6)").waitFor();
    for (const path of ["src/main.ts", "README.md", "keep.log"]) await panel.getByLabel(path).waitFor();
    await panel.getByText("Left out automatically").click();
    await panel.getByText("left out by .gitignore or .quorinignore · 1").waitFor();
    await panel.getByText(".gitignore: *.log").waitFor();
    await panel.getByText("credential or environment file · 1").waitFor();
    await panel.getByText("1 file is included only because .quorinignore brings back what .gitignore leaves out").waitFor();
    const analyze = panel.getByRole("button", { name: "Analyze this revision" });
    expect(await analyze.isDisabled()).toBe(true);
    await panel.getByText(/Confirm the files brought back by \.quorinignore first\.$/).waitFor();
    await keepScreen(page, "review-overrides-unconfirmed");
    await panel.getByLabel("I checked these files and they are meant to be shared").check();
    expect(await analyze.isDisabled()).toBe(false);
    await keepScreen(page, "review-ready");
    await analyze.click();

    const done = page.getByRole("region", { name: "Review what will be sent" });
    await done.getByText("Report ready", { exact: true }).first().waitFor();
    await page.getByRole("heading", { name: "Analysis complete" }).waitFor();
    expect((await done.innerText()).match(/Quorin confirmed digest [0-9a-f]{7} for the 6 files you reviewed\./)).not.toBeNull();
    await keepScreen(page, "review-report-ready");
    const intents = (await uploads(app)).map((r) => (JSON.parse(r.body) as { intent: { content: string } }).intent.content);
    expect(intents).toEqual(["preview", "save"]);

    await page.getByRole("button", { name: "Back to project" }).click();
    await page.getByRole("button", { name: "Projects", exact: true }).first().click();
    const row = page.getByRole("button", { name: /demo-app/ });
    await row.getByText("Analyzed", { exact: true }).waitFor();
    await keepScreen(page, "projects-analyzed");

    writeFileSync(join(root, "src", "main.ts"), "export const answer = 43;\n");
    await row.click();
    await page.getByText("Your project has changed since the last report. Review changes before analyzing again.").waitFor();
    await page.getByText("1 changed").first().waitFor();
    await keepScreen(page, "detail-changed");

    await page.getByRole("region", { name: "Folder" }).getByRole("button", { name: "Unlink" }).click();
    const unlink = page.getByRole("dialog", { name: "Unlink this folder?" });
    await unlink.waitFor();
    await keepScreen(page, "detail-unlink-dialog");
    await unlink.getByRole("button", { name: "Unlink" }).click();
    await page.getByRole("heading", { name: "Projects", level: 1 }).waitFor();
    // The analyzed version stays on the platform, now without a folder on this computer.
    await page.getByRole("button", { name: /demo-app/ }).getByText("Uploaded folder · not connected on this computer").waitFor();
    expect(await page.getByRole("button", { name: /demo-app/ }).count()).toBe(1);
    await keepScreen(page, "projects-after-unlink");
  });

  it("leaves out what the candidate excluded through git alone, and a submodule's .git file", async () => {
    const app = await signedIn(browser);
    const root = makeProject(app, "private-app");
    execFileSync("git", ["init", "-q"], { cwd: root, env: { ...app.home.env, GIT_CONFIG_NOSYSTEM: "1" } });
    writeFileSync(join(root, ".git", "info", "exclude"), "notes-to-self.md\nprivate/.gitignore\n");
    mkdirSync(join(app.home.path, ".config", "git"), { recursive: true });
    writeFileSync(join(app.home.path, ".config", "git", "ignore"), "*.swp\n");
    writeFileSync(join(root, "notes-to-self.md"), "private\n");
    // Withheld from the upload, yet its rule still brings the log back, as git reads it.
    mkdirSync(join(root, "private"), { recursive: true });
    writeFileSync(join(root, "private", ".gitignore"), "!trace.log\n");
    writeFileSync(join(root, "private", "trace.log"), "trace\n");
    writeFileSync(join(root, "src", "main.ts.swp"), "swap\n");
    mkdirSync(join(root, "lib"), { recursive: true });
    writeFileSync(join(root, "lib", ".git"), "gitdir: ../.git/modules/lib\n");
    writeFileSync(join(root, "lib", "lib.ts"), "export const lib = 1;\n");
    await connectProject(app, root, "private-app");

    await review(app.page);
    const panel = app.page.getByRole("region", { name: "Review what will be sent" });
    await panel.getByText("Included files (8)").waitFor();
    await panel.getByLabel("private/trace.log").waitFor();
    await panel.getByLabel("lib/lib.ts").waitFor();
    await panel.getByText("Left out automatically").click();
    await panel.getByText(".git/info/exclude: notes-to-self.md").waitFor();
    await panel.getByText("core.excludesFile: *.swp").waitFor();
    await keepScreen(app.page, "review-git-excludes");
    await panel.getByLabel("I checked these files and they are meant to be shared").check();
    await panel.getByRole("button", { name: "Analyze this revision" }).click();
    await app.page.getByRole("heading", { name: "Analysis complete" }).waitFor();
    for (const upload of await uploads(app)) {
      const manifest = JSON.parse((JSON.parse(upload.body) as { manifest: { content: string } }).manifest.content) as {
        files: { path: string }[];
      };
      const sent = manifest.files.map((f) => f.path);
      expect(sent).toContain("lib/lib.ts");
      expect(sent).toContain("private/trace.log");
      for (const path of ["notes-to-self.md", "src/main.ts.swp", "lib/.git", "private/.gitignore"]) expect(sent).not.toContain(path);
    }
  });

  it("changes nothing when the picker is cancelled", async () => {
    const app = await signedIn(browser, { before: withoutPlatformProjects });
    await app.pickFolder(null);
    await nav(app.page, "Projects");
    await app.page.getByRole("button", { name: "Connect a local project" }).first().click();
    await app.page.getByRole("button", { name: "Connect a local project" }).first().waitFor();
    expect(await app.page.getByRole("dialog").count()).toBe(0);
    await app.page.getByText("No projects yet").waitFor();
  });

  it("saves nothing when the preview answers with another digest", async () => {
    const app = await signedIn(browser);
    await connectProject(app, makeProject(app));
    await app.fake.route("POST", "/api/passport/uploads", 200, { collect: { digest: "0".repeat(64) }, preview: { contentHash: "c" } });
    await review(app.page);
    await app.page.getByLabel("I checked these files and they are meant to be shared").check();
    await app.page.getByRole("button", { name: "Analyze this revision" }).click();
    await app.page.getByText("Quorin computed a different content digest for these files. Nothing was saved.").waitFor();
    await app.page.getByRole("button", { name: "Retry" }).waitFor();
    await keepScreen(app.page, "review-digest-differs");
    expect((await uploads(app)).length).toBe(1);
  });

  it("offers a new review when a file changed after the review", async () => {
    const app = await signedIn(browser);
    const root = makeProject(app);
    await connectProject(app, root);
    await review(app.page);
    await app.page.getByLabel("I checked these files and they are meant to be shared").check();
    writeFileSync(join(root, "README.md"), "# Demo app, edited after the review\n");
    await app.page.getByRole("button", { name: "Analyze this revision" }).click();
    await app.page.getByText("The files changed after you reviewed them").waitFor();
    await app.page.getByRole("button", { name: "Review again" }).waitFor();
    expect(await app.page.getByRole("button", { name: "Retry" }).count()).toBe(0);
    await keepScreen(app.page, "review-changed-after-review");
    await app.page.getByRole("button", { name: "Review again" }).click();
    await app.page.getByRole("button", { name: "Analyze this revision" }).waitFor();
  });

  it("lists the folders when the analyzed versions cannot be loaded", async () => {
    // The list fails from the start, so no snapshot was ever loaded.
    const app = await startApp(browser);
    await app.fake.route("GET", "/api/passport/projects", 500, { error: "the project list is down" });
    await app.open();
    await logIn(app.page);
    await app.page.getByRole("button", { name: "Skip setup" }).click();
    await shellShown(app.page);
    await connectProject(app, makeProject(app));
    await app.page.getByRole("button", { name: "Projects", exact: true }).first().click();
    await app.page.getByText("Analyzed versions could not be loaded").waitFor();
    await app.page.getByRole("button", { name: /demo-app/ }).getByText("Analysis status unavailable").waitFor();
    await app.page.getByRole("button", { name: "Try again" }).waitFor();
    await keepScreen(app.page, "projects-versions-failed");
  });

  it("offers a failed import's action and reloads after it", async () => {
    const app = await signedIn(browser);
    const job = "5a1e2f3c-4b5d-4e6f-8a9b-0c1d2e3f4a5b";
    await app.fake.route("GET", "/api/passport/imports", 200, {
      jobs: [{ id: job, repository: "analee/tool", state: "failed", needsWorker: false, retryable: true, error: "clone failed", stage: "cloning", createdAt: new Date().toISOString() }],
    });
    await nav(app.page, "Projects");
    await app.page.getByRole("button", { name: "Refresh projects" }).click();
    await app.page.getByText("Import failed: clone failed · started just now").waitFor();
    await keepScreen(app.page, "projects-import-failed");
    await app.fake.route("POST", `/api/passport/imports/${job}`, 200, { ok: true });
    await app.fake.route("GET", "/api/passport/imports", 200, { jobs: [] });
    await app.page.getByRole("button", { name: "Try again" }).click();
    await app.page.getByText("Needs attention").waitFor({ state: "detached" });
    const actions = (await app.fake.requests()).filter((r) => r.path === `/api/passport/imports/${job}`);
    expect(actions.map((r) => JSON.parse(r.body) as unknown)).toEqual([{ action: "retry" }]);
  });

  it("keeps the contribution form open when the platform holds a newer version", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await connectProject(app, makeProject(app));
    await review(page);
    await page.getByLabel("I checked these files and they are meant to be shared").check();
    await page.getByRole("button", { name: "Analyze this revision" }).click();
    await page.getByRole("button", { name: "Back to project" }).click();
    const about = page.getByRole("region", { name: "About this project" });
    await about.getByRole("button", { name: "Edit" }).click();
    await about.getByLabel("What you worked on").fill("The ledger core");
    await app.fake.route("PUT", "/api/passport/context", 409, {
      error: "This description was changed elsewhere.",
      current: { version: 7, relationship: "maintained", problem: "Theirs", workedOn: "Theirs too" },
    });
    await about.getByRole("button", { name: "Save" }).click();
    await about
      .getByText("Not saved: This description was changed elsewhere. The latest version is shown; edit again to apply your changes.")
      .waitFor();
    expect(await about.getByLabel("What you worked on").inputValue()).toBe("The ledger core");
    await keepScreen(page, "detail-contribution-conflict");
    await about.getByRole("button", { name: "Save" }).click();
    await about.getByText(/^Not saved:/).waitFor();
    const saves = (await app.fake.requests()).filter((r) => r.method === "PUT" && r.path === "/api/passport/context");
    expect(saves.map((r) => (JSON.parse(r.body) as { expectedVersion: number }).expectedVersion)).toEqual([1, 7]);
  });
});

describe("the account pages", () => {
  it("puts back a left-out file, unlinks a folder and removes the cached collections", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await connectProject(app, makeProject(app));
    await review(page);
    // The box stays ticked until the collection that leaves the file out has run.
    await page.getByLabel("src/util.ts").click();
    await page.getByText("Left out by you (1 files)").waitFor();
    await page.getByLabel("I checked these files and they are meant to be shared").check();
    await page.getByRole("button", { name: "Analyze this revision" }).click();
    await page.getByRole("heading", { name: "Analysis complete" }).waitFor();

    await nav(page, "Privacy & settings");
    await page.getByRole("heading", { name: "Privacy & settings", level: 1 }).waitFor();
    await page.getByText("Left out of uploads by you:").waitFor();
    await keepScreen(page, "settings");
    await page.getByRole("button", { name: "Put back" }).click();
    await page.getByText("Left out of uploads by you:").waitFor({ state: "detached" });

    const remove = page.getByRole("button", { name: "Remove cached collections" });
    expect(await remove.isDisabled()).toBe(false);
    await remove.click();
    const dialog = page.getByRole("dialog", { name: "Remove cached collections?" });
    await dialog.waitFor();
    await keepScreen(page, "settings-clear-dialog");
    await dialog.getByRole("button", { name: "Remove" }).click();
    await page.getByText(/Removed \d+(\.\d+)? (B|KB|MB)\./).waitFor();
    expect(await remove.isDisabled()).toBe(true);
    await keepScreen(page, "settings-cleared");

    await page.getByRole("region", { name: "Connected folders" }).getByRole("button", { name: "Unlink" }).click();
    await page.getByRole("dialog", { name: "Unlink this folder?" }).getByRole("button", { name: "Unlink" }).click();
    await page.getByText("No folders connected. Connect one from Projects.").waitFor();
  });

  it("shows the analytics tiles", async () => {
    const app = await signedIn(browser);
    await nav(app.page, "Analytics");
    for (const label of ["Projects on Quorin", "Validation complete", "Capture sessions (CLI)", "Connected folders"]) {
      await app.page.getByRole("group", { name: label }).waitFor();
    }
    await keepScreen(app.page, "analytics");
  });

  it("shows the connections, a failed GitHub status, and disconnects a folder", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    await connectProject(app, makeProject(app), "tool-box");
    await nav(page, "Connections");
    await page.getByText("GitHub App is connected for repository access.").waitFor();
    await page.getByText("Account analee · 2 repo(s) connected").waitFor();
    await keepScreen(page, "connections");

    await app.fake.route("GET", "/api/integrations/github/status", 500, { error: "status service down" });
    await page.getByRole("button", { name: "Refresh" }).click();
    await page.getByText("GitHub App status could not be read. Use Manage on app.quorin.dev to connect repositories.").waitFor();
    await page.getByRole("alert").filter({ hasText: "status service down" }).waitFor();
    await keepScreen(page, "connections-github-failed");

    await page.getByRole("region", { name: "Local folders" }).getByRole("button", { name: "Disconnect" }).click();
    const dialog = page.getByRole("dialog", { name: "Disconnect tool-box?" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Disconnect" }).click();
    await page.getByText("No folders connected").waitFor();
  });
});
