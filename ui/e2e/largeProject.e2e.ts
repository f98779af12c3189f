// The review of large projects: few read calls, each file once, a count while it reads,
// no frozen frame, a project too large said so at the review, and the reading stopped
// when its screen goes away; then what the banner and a refused upload say.
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, symlinkSync, unlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page, Route } from "playwright-core";
import { answered, connectProject, keepScreen, signedIn, type App } from "./app";
import { launchChromium } from "./processes";

let browser: Browser;

beforeAll(async () => {
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

const REVIEW_TIMEOUT = { timeout: 120_000 };

function writeTree(root: string, files: Record<string, string>) {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
}

// A generated project of `count` sources of some 700 bytes each, a hundred to a folder,
// with a README and an ignore file; answers the paths the review would send.
function makeLargeProject(app: App, name: string, count: number): { root: string; paths: string[] } {
  const root = join(app.home.path, "work", name);
  const files: Record<string, string> = { "README.md": `# ${name}\n`, ".gitignore": "*.log\n" };
  for (let i = 0; i < count; i++) {
    const path = `packages/p${String(Math.floor(i / 100)).padStart(3, "0")}/src/module${i % 100}.ts`;
    const lines = Array.from({ length: 12 }, (_, k) => `export function f${i}_${k}(a: number): number {\n  return a * ${k} + ${i};\n}\n`);
    files[path] = lines.join("").slice(0, 600 + (i % 200));
  }
  writeTree(root, files);
  return { root, paths: Object.keys(files) };
}

const nav = (page: Page, item: string) => page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: item }).click();


// Every path the page asks the native side to read, in the order asked.
function readsOf(page: Page): { paths: string[]; calls: () => number } {
  const paths: string[] = [];
  let calls = 0;
  page.on("request", (r) => {
    const command = /\/ipc\/(collect_read|collect_read_many)$/.exec(new URL(r.url()).pathname)?.[1];
    if (!command) return;
    calls++;
    const args = JSON.parse(r.postData() ?? "{}") as { path?: string; paths?: string[] };
    paths.push(...(command === "collect_read" ? [args.path ?? ""] : (args.paths ?? [])));
  });
  return { paths, calls: () => calls };
}

// Keeps the page's read calls unanswered until released.
async function holdReads(page: Page) {
  const held: Route[] = [];
  let holding = true;
  await page.route(/\/ipc\/collect_read(_many)?$/, (route) => {
    if (holding) held.push(route);
    else void route.continue();
  });
  return {
    held: () => held.length,
    async release() {
      holding = false;
      for (const r of held.splice(0)) await r.continue();
    },
  };
}

const counts = (paths: string[]) => {
  const seen = new Map<string, number>();
  for (const p of paths) seen.set(p, (seen.get(p) ?? 0) + 1);
  return seen;
};

const until = (check: () => boolean | Promise<boolean>, what: string) =>
  expect.poll(check, { timeout: 30_000, message: `waiting for ${what}` }).toBe(true);

type Watch = { longest: number; counts: string[] };

// The longest task the page ran and each count the review showed, from now on.
async function watchPage(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { __watch: Watch };
    w.__watch = { longest: 0, counts: [] };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__watch.longest = Math.max(w.__watch.longest, e.duration);
    }).observe({ type: "longtask" });
    new MutationObserver(() => {
      const bar = document.querySelector('progress[aria-label="Files read"]');
      const text = bar?.getAttribute("aria-valuetext");
      if (text && w.__watch.counts[w.__watch.counts.length - 1] !== text) w.__watch.counts.push(text);
    }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { __watch: Watch }).__watch);
}

const readCount = (text: string) => Number(/^Read ([\d,]+) of/.exec(text)?.[1].replaceAll(",", "") ?? NaN);

const uploads = async (app: App) => (await app.fake.requests()).filter((r) => r.path === "/api/passport/uploads");

describe("the review of a large project", () => {
  // Each file was read in a call of its own, twice: by the change check and again by the review.
  it("reads nine thousand files once each in few calls, counting as it goes", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const { root, paths } = makeLargeProject(app, "big-app", 9_000);
    const reads = readsOf(page);
    // The page's change check starts on its own; its first read waits until the review is open.
    const hold = await holdReads(page);
    await connectProject(app, root, "big-app");
    await until(() => hold.held() > 0, "the change check's first read");
    const watched = await watchPage(page);

    const started = Date.now();
    await page.getByRole("button", { name: "Review and analyze" }).click();
    const reading = page.getByRole("region", { name: "Reading the project folder" });
    await reading.waitFor();
    await hold.release();
    const panel = page.getByRole("region", { name: "Review what will be sent" });
    await panel.getByRole("button", { name: "Analyze this revision" }).waitFor(REVIEW_TIMEOUT);
    const took = Date.now() - started;
    await answered(page);
    const seen = await watched();
    console.log(`review of ${paths.length} files: ${took} ms, ${reads.calls()} read calls, longest task ${seen.longest} ms`);

    await panel.getByText(`Included files (${paths.length})`).waitFor();
    const perPath = counts(reads.paths);
    expect([...perPath.keys()].sort()).toEqual([...paths].sort());
    expect([...perPath.values()].every((n) => n === 1)).toBe(true);
    expect(reads.calls()).toBeLessThanOrEqual(Math.ceil(paths.length / 256) + 4);

    const shown = seen.counts.map(readCount);
    expect(shown.some((n) => n > 0 && n < paths.length)).toBe(true);
    expect(shown).toEqual([...shown].sort((a, b) => a - b));
    expect(seen.counts[seen.counts.length - 1]).toMatch(/^Read 9,002 of 9,002 files · /);
  });

  // A project over the packed limit was read in full and refused only after "Analyze", with a Retry that could not succeed.
  it("says at the review that the files cannot fit, and lets the candidate leave the heavy folder out", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const root = join(app.home.path, "work", "heavy-app");
    const files: Record<string, string> = { "README.md": "# heavy\n", "src/main.ts": "export const x = 1;\n" };
    let seed = 7;
    const noise = () => {
      seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
      return seed.toString(16);
    };
    const data = () => Array.from({ length: 130_000 }, noise).join("\n").slice(0, 1_000_000);
    for (let i = 0; i < 60; i++) files[`fixtures/data${i}.txt`] = data();
    writeTree(root, files);
    const hold = await holdReads(page);
    await connectProject(app, root, "heavy-app");
    await page.getByRole("button", { name: "Review and analyze" }).click();
    const reading = page.getByRole("region", { name: "Reading the project folder" });
    // Said while the files are still being read.
    await reading.getByText("This project is too large to send").waitFor();
    await reading.getByText(/^These files come to at least [\d.]+ MB once packed, over the 5\.00 MB an upload may hold/).waitFor();
    await reading.getByRole("button", { name: "Leave out fixtures/" }).waitFor();
    await reading.getByRole("progressbar", { name: "Files read" }).waitFor();
    await keepScreen(page, "review-reading-too-large");
    await hold.release();

    const panel = page.getByRole("region", { name: "Review what will be sent" });
    const analyze = panel.getByRole("button", { name: "Analyze this revision" });
    await analyze.waitFor(REVIEW_TIMEOUT);
    await panel.getByText("This project is too large to send").waitFor();
    expect(await analyze.isDisabled()).toBe(true);
    expect(await panel.getByRole("button", { name: "Retry" }).count()).toBe(0);
    await keepScreen(page, "review-too-large");

    await panel.getByRole("button", { name: "Leave out fixtures/" }).click();
    await panel.getByText("Included files (2)").waitFor(REVIEW_TIMEOUT);
    expect(await panel.getByText("This project is too large to send").count()).toBe(0);
    expect(await analyze.isDisabled()).toBe(false);
    expect(await uploads(app)).toEqual([]);
  });

  // Going Home during a review left it reading hundreds of files more.
  it("stops reading when the review's screen goes away, and reads afresh on coming back", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const { root, paths } = makeLargeProject(app, "left-app", 2_000);
    const reads = readsOf(page);
    const hold = await holdReads(page);
    await connectProject(app, root, "left-app");
    await page.getByRole("button", { name: "Review and analyze" }).click();
    await page.getByRole("region", { name: "Reading the project folder" }).waitFor();
    await until(() => hold.held() > 0, "the review's first read");
    await nav(page, "Home");
    await page.getByRole("region", { name: "Reading the project folder" }).waitFor({ state: "detached" });
    const before = reads.paths.length;
    await hold.release();

    // Back again: a new review, held until it is open so that it is the only reading.
    const again = await holdReads(page);
    await nav(page, "Projects");
    await page.getByRole("button", { name: /left-app/ }).click();
    await page.getByRole("button", { name: "Review and analyze" }).click();
    await page.getByRole("region", { name: "Reading the project folder" }).waitFor();
    await again.release();
    await page.getByRole("button", { name: "Analyze this revision" }).waitFor(REVIEW_TIMEOUT);
    await answered(page);
    // Had the first reading gone on, the new review would have joined it and read less,
    // or some files would have been read twice.
    const after = counts(reads.paths.slice(before));
    expect([...after.keys()].sort()).toEqual([...paths].sort());
    expect([...after.values()].every((n) => n === 1)).toBe(true);
  });
});

describe("an upload that ended while away or was refused", () => {
  const small = { "README.md": "# Small\n", "src/main.ts": "export const answer = 42;\n", "src/util.ts": "export const two = 2;\n" };

  async function readyReview(app: App, name: string) {
    const { page } = app;
    await page.getByRole("heading", { name, level: 1 }).waitFor();
    await page.getByRole("button", { name: /^(Review and analyze|Analyze this revision)$/ }).click();
    await page.getByRole("region", { name: "Review what will be sent" }).getByRole("button", { name: "Analyze this revision" }).waitFor(REVIEW_TIMEOUT);
    return page.getByRole("region", { name: "Review what will be sent" });
  }

  // A save that finished after the candidate left kept "1 upload(s) buffered" on screen.
  it("takes the buffered banner away once a save finishes while the candidate is elsewhere", async () => {
    const app = await signedIn(browser);
    const { page } = app;
    const root = join(app.home.path, "work", "away-app");
    writeTree(root, small);
    await connectProject(app, root, "away-app");
    const panel = await readyReview(app, "away-app");
    await app.fake.hold("POST", "/api/passport/uploads");
    await panel.getByRole("button", { name: "Analyze this revision" }).click();
    await until(async () => (await uploads(app)).length === 1, "the preview upload");
    // Reloaded now, the folders show the upload under way, buffered indeed.
    await nav(page, "Projects");
    await page.getByRole("button", { name: "Refresh projects" }).click();
    const banner = page.getByText("1 upload(s) buffered on this device");
    await banner.waitFor();
    await nav(page, "Home");
    await app.fake.release("POST", "/api/passport/uploads");
    await banner.waitFor({ state: "detached", timeout: 30_000 });
    const links = (await (await fetch(`${app.bridgeUrl()}/ipc/projects_links`, { method: "POST", body: "{}" })).json()) as { pending: unknown }[];
    expect(links.map((l) => l.pending)).toEqual([null]);
    expect((await uploads(app)).length).toBe(2);
  });

  // A refused save read "assignment integrity check failed", offered only Retry, and its preview's mark counted as buffered.
  it.each([
    ["deleted", (file: string) => unlinkSync(file), "No such file or directory"],
    ["replaced by a link", (file: string) => (unlinkSync(file), symlinkSync("src/main.ts", file)), "link not followed"],
    ["replaced by a FIFO", (file: string) => (rmSync(file), execFileSync("mkfifo", [file])), "not a regular file"],
  ])("says in the project's words that a file %s after the preview is gone, and offers a new review", async (_, change, why) => {
    const app = await signedIn(browser);
    const { page } = app;
    const root = join(app.home.path, "work", "gone-app");
    writeTree(root, small);
    await connectProject(app, root, "gone-app");
    const panel = await readyReview(app, "gone-app");
    await app.fake.hold("POST", "/api/passport/uploads");
    await panel.getByRole("button", { name: "Analyze this revision" }).click();
    await until(async () => (await uploads(app)).length === 1, "the preview upload");
    change(join(root, "README.md"));
    await app.fake.release("POST", "/api/passport/uploads");

    await panel.getByText("The files changed after you reviewed them").waitFor();
    await panel.getByText(`README.md could not be read again (${why})`, { exact: true }).waitFor();
    expect(await panel.innerText()).not.toContain("assignment");
    expect(await panel.getByRole("button", { name: "Retry" }).count()).toBe(0);
    expect((await uploads(app)).length).toBe(1);

    // The answered preview leaves nothing to send: no banner once the folders are reloaded.
    await page.getByRole("button", { name: "Review again" }).click();
    await panel.getByText("Included files (2)").waitFor(REVIEW_TIMEOUT);
    await nav(page, "Projects");
    await page.getByRole("button", { name: "Refresh projects" }).click();
    await answered(page);
    expect(await page.getByText(/upload\(s\) buffered on this device/).count()).toBe(0);
  });
});
