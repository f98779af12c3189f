// Collecting a 9,000-file project folder in the interface (QUORIN_BENCH_FILES sets
// another size): headless Chromium on the dev bridge and the fake platform, from "Review
// and analyze" to the review panel listing every file it would send (listing, ignore
// rules, the reads a few hundred files a call, one SHA-256 per file, secret scan, git
// state), beside the bare floor of the same reads and hashes,
//   git ls-files -co --exclude-standard -z | xargs -0 sha256sum
// on the same folder. Not a test; run it by hand after scripts/build:
//
//   node bench/collect_bench.mjs [runs]
//
// Prints the median of each, the ratio, the read calls one review made and the longest
// task the page ran during it.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { findChromium, homeEnvironment, listening as listeningIn } from "./dev_bridge.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const build = resolve(process.env.QUORIN_BUILD_DIR ?? join(root, "build"));
const { chromium } = createRequire(join(root, "ui", "package.json"))("playwright-core");
const RUNS = Number(process.argv[2] ?? 3);
const FILES = Number(process.env.QUORIN_BENCH_FILES ?? 9_000);

const listening = (program, env) => listeningIn(build, program, env);

// Sources of a few kinds in nested folders, an ignore file, and what the collector leaves
// out without reading (a dependency folder, a lockfile, logs).
function makeFolder(dir) {
  const write = (path, text) => {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), text);
  };
  write(".gitignore", "*.log\nnode_modules/\n");
  for (let i = 0; i < FILES - 1; i++) {
    const ext = ["ts", "py", "go", "md", "json"][i % 5];
    const body = `// module ${i}\n${"export const value = 'some ordinary source text';\n".repeat(20 + (i % 40))}`;
    write(`src/part${Math.floor(i / 100)}/sub${Math.floor(i / 10) % 10}/file${i}.${ext}`, body);
  }
  for (let i = 0; i < 50; i++) write(`node_modules/dep${i}/index.js`, "module.exports = 1;\n");
  write("debug.log", "left out\n");
  execFileSync("git", ["init", "-q"], { cwd: dir });
}

const step = (text) => process.stderr.write(`${text}\n`);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function floor(dir) {
  const start = performance.now();
  const r = spawnSync("sh", ["-c", "git ls-files -co --exclude-standard -z | xargs -0 sha256sum > /dev/null"], { cwd: dir });
  if (r.status !== 0) throw new Error(`the floor failed: ${r.stderr}`);
  return performance.now() - start;
}

async function main() {
  const home = mkdtempSync(join(tmpdir(), "quorin-bench-"));
  const env = homeEnvironment(home);
  const folder = join(home, "work", "bench-app");
  mkdirSync(folder, { recursive: true });
  makeFolder(folder);
  step(`folder of ${FILES} files made`);
  // Whatever has started is ended however the run ends.
  const started = [];
  let browser = null;
  try {
    const platform = await listening("quorin-fake-platform", env);
    started.push(platform.child);
    const bridge = await listening("quorin-devbridge", { ...env, QUORIN_PLATFORM_URL: platform.url });
    started.push(bridge.child);
    browser = await chromium.launch({ executablePath: findChromium(), headless: true, args: ["--disable-gpu", "--no-first-run"] });
    const page = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();
    step("browser started");
    await page.goto(`${bridge.url}/`);
    await page.getByLabel("Email").fill("candidate@example.com");
    await page.getByLabel("Password").fill("correct horse battery");
    await page.getByRole("button", { name: "Log in" }).click();
    await page.getByRole("button", { name: "Skip setup" }).click();
    await fetch(`${bridge.url}/__dev/pick-folder`, { method: "POST", body: JSON.stringify({ path: folder }) });
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Projects" }).click();
    await page.getByRole("button", { name: "Connect a local project" }).first().click();
    await page.getByRole("dialog", { name: "Connect this folder" }).getByRole("button", { name: "Connect" }).click();
    await page.getByRole("heading", { name: "bench-app", level: 1 }).waitFor();
    step("folder connected");

    let reads = 0;
    page.on("request", (r) => {
      if (/\/ipc\/collect_read(_many)?$/.test(new URL(r.url()).pathname)) reads++;
    });
    const ours = [];
    const floors = [];
    const calls = [];
    const longest = [];
    // The longest task the page ran: a frame that waits on it is frozen that long.
    await page.evaluate(() => {
      window.__longestTask = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__longestTask = Math.max(window.__longestTask, e.duration);
      }).observe({ type: "longtask" });
    });
    for (let run = 0; run <= RUNS; run++) {
      const start = performance.now();
      reads = 0;
      await page.evaluate(() => (window.__longestTask = 0));
      await page.getByRole("button", { name: "Review and analyze" }).click();
      // A failed collection ends the run at once instead of waiting out the time limit.
      const failed = page.getByText("The folder could not be collected");
      await page
        .getByText(`Included files (${FILES})`)
        .or(failed)
        .waitFor({ timeout: 300_000 })
        .catch(async (e) => {
          await page.screenshot({ path: join(tmpdir(), "collect-bench-failed.png"), fullPage: true });
          throw e;
        });
      const took = performance.now() - start;
      if (await failed.isVisible()) {
        await page.screenshot({ path: join(tmpdir(), "collect-bench-failed.png"), fullPage: true });
        throw new Error(`the collection failed; see ${join(tmpdir(), "collect-bench-failed.png")}`);
      }
      await page.getByRole("button", { name: "Cancel" }).click();
      await page.getByRole("button", { name: "Review and analyze" }).waitFor();
      // The first run warms the page and the file cache; it is not counted.
      if (run > 0) {
        ours.push(took);
        calls.push(reads);
        longest.push(await page.evaluate(() => window.__longestTask));
        floors.push(floor(folder));
      } else {
        floor(folder);
      }
    }
    const a = median(ours);
    const b = median(floors);
    console.log(`files: ${FILES}, runs: ${RUNS}`);
    console.log(`interface collection (median): ${a.toFixed(0)} ms`);
    console.log(`git ls-files | xargs sha256sum (median): ${b.toFixed(0)} ms`);
    console.log(`ratio: ${(a / b).toFixed(1)}x`);
    console.log(`read calls per review: ${calls.join(", ")}`);
    console.log(`longest task per review: ${longest.map((t) => t.toFixed(0)).join(", ")} ms (a frozen frame past 200 ms shows)`);
  } finally {
    await browser?.close();
    for (const child of started) child.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
  }
}

await main();
