// The git state that `collect_git` reads from a repository's own files, beside git's own
// answer, on checkouts of real repositories put into states a candidate's folder can be
// in. Each case starts from a fresh `git clone --shared` of the checkout given, is linked
// through the dev bridge (on the fake platform) and read with `collect_list` and
// `collect_git`; git answers with
//   git --no-optional-locks status --porcelain=v2 --branch -- .
// in the linked folder (for paths whose attributes make them text, `git diff`'s content
// view), and `git ls-files` tells which selected paths it tracks. Prints AGREE, DIFFER or
// LIMIT (a documented limit of the reader) per case, then the time of `collect_git`
// beside that git status call on the clean checkout (median of alternating runs), with no
// selection and with every listed file selected, and the ratios. Not a test; run it by
// hand after scripts/build:
//
//   node bench/git_state_compare.mjs [--runs N] CHECKOUT[:SUBFOLDER] ...
//
// A SUBFOLDER is linked instead of the top (for a repository past the 20,000 tracked
// files that the reader compares).
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  cpSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
  symlinkSync,
  unlinkSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { homeEnvironment, listening as listeningIn } from "./dev_bridge.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const build = resolve(process.env.QUORIN_BUILD_DIR ?? join(root, "build"));

const args = process.argv.slice(2);
let RUNS = 7;
const targets = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--runs") RUNS = Number(args[++i]);
  else targets.push(args[i]);
}
if (targets.length === 0) {
  console.error("usage: node bench/git_state_compare.mjs [--runs N] CHECKOUT[:SUBFOLDER] ...");
  process.exit(2);
}

const GIT_ENV = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null", LANG: "C.UTF-8" };
const IDENTITY = ["-c", "user.name=Bench", "-c", "user.email=bench@example.com", "-c", "init.defaultBranch=main",
  "-c", "commit.gpgsign=false", "-c", "protocol.file.allow=always"];

function git(cwd, ...rest) {
  return execFileSync("git", [...IDENTITY, ...rest], {
    cwd,
    env: GIT_ENV,
    encoding: "utf8",
    maxBuffer: 1 << 28,
    stdio: ["ignore", "pipe", "pipe"],
  });
}

// git that is expected to fail (a merge that stops at a conflict).
function gitMayFail(cwd, ...rest) {
  try {
    git(cwd, ...rest);
  } catch {
    // the state it leaves is the case
  }
}

const STATUS = ["--no-optional-locks", "status", "--porcelain=v2", "--branch", "--", "."];

const listening = (program, env) => listeningIn(build, program, env);

// One command through the bridge, on a connection of its own: a case's set-up can take
// longer than the bridge keeps an idle connection open.
function call(bridge, command, body) {
  return new Promise((done, fail) => {
    const request = httpRequest(`${bridge}/ipc/${command}`, { method: "POST", agent: false, headers: { "content-type": "application/json" } }, (answer) => {
      const chunks = [];
      answer.on("data", (chunk) => chunks.push(chunk));
      answer.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        if (answer.statusCode !== 200) fail(new Error(`${command}: ${answer.statusCode} ${text}`));
        else done(JSON.parse(text));
      });
    });
    request.on("error", fail);
    request.end(JSON.stringify(body));
  });
}

// What git says of the linked folder.
function gitAnswer(folder, sub, selected, contentView) {
  const status = git(folder, ...STATUS);
  let modified = 0;
  let head = null;
  let oid = null;
  for (const line of status.split("\n")) {
    if (line.startsWith("# branch.head ")) head = line.slice(14);
    else if (line.startsWith("# branch.oid ")) oid = line.slice(13);
    else if (line.startsWith("u ")) modified++;
    else if ((line.startsWith("1 ") || line.startsWith("2 ")) && line[3] !== ".") modified++;
  }
  if (contentView) modified = git(folder, "--no-optional-locks", "diff", "--name-only", "--", ".").split("\n").filter(Boolean).length;
  const staged = git(folder, "ls-files", "-s", "--full-name", "--", ".").split("\n").filter(Boolean);
  const tracked = new Set();
  const gitlinks = [];
  for (const line of staged) {
    const tab = line.indexOf("\t");
    const path = line.slice(tab + 1);
    tracked.add(path);
    if (line.startsWith("160000 ")) gitlinks.push(`${path}/`);
  }
  let untracked = 0;
  for (const path of selected) {
    const full = sub ? `${sub}/${path}` : path;
    if (!tracked.has(full) && !gitlinks.some((g) => full.startsWith(g))) untracked++;
  }
  return { head, oid, modified, untracked };
}

const LIMITS = ["too many tracked files to compare", "sparse index is not supported", "split index is not supported"];

function compare(ours, theirs) {
  if (ours.status !== "ok") return { verdict: "DIFFER", why: `${ours.status}: ${ours.detail ?? ""}` };
  const basis = ours.dirtyBasis;
  const at = basis.indexOf(" Not compared: ");
  if (at >= 0) {
    const reason = basis.slice(at + 15, -1);
    return { verdict: LIMITS.includes(reason) ? "LIMIT" : "DIFFER", why: reason };
  }
  const problems = [];
  const detached = theirs.head === "(detached)";
  if (detached !== (ours.head.kind === "detached")) problems.push(`head ${ours.head.kind} vs ${theirs.head}`);
  if (!detached && ours.head.branch !== theirs.head) problems.push(`branch ${ours.head.branch} vs ${theirs.head}`);
  const revision = theirs.oid === "(initial)" ? null : theirs.oid;
  if (ours.head.revision !== revision) problems.push(`revision ${ours.head.revision} vs ${revision}`);
  if (ours.trackedModified !== theirs.modified) problems.push(`modified ${ours.trackedModified} vs ${theirs.modified}`);
  if (ours.untrackedIncluded !== theirs.untracked) problems.push(`untracked ${ours.untrackedIncluded} vs ${theirs.untracked}`);
  if (problems.length) return { verdict: "DIFFER", why: problems.join("; ") };
  return { verdict: "AGREE", why: `${theirs.modified} modified, ${theirs.untracked} of the selected untracked` };
}

// --- the states --------------------------------------------------------------------

// Tracked regular files below `sub` of the work tree, with their modes, in index order.
function trackedFiles(repo, sub) {
  return git(repo, "ls-files", "-s", "--", sub || ".")
    .split("\n")
    .filter(Boolean)
    .map((line) => ({ mode: line.slice(0, 6), path: line.slice(line.indexOf("\t") + 1) }))
    .filter((f) => f.mode === "100644" || f.mode === "100755");
}

// Every n-th of the files, up to `count`.
function spread(files, count) {
  const step = Math.max(1, Math.floor(files.length / count));
  const out = [];
  for (let i = 0; i < files.length && out.length < count; i += step) out.push(files[i]);
  return out;
}

const commitAll = (repo, message) => {
  git(repo, "add", "-A");
  git(repo, "commit", "-q", "--no-verify", "-m", message);
};

// Runs `write` and puts the file's times back to the nanosecond, as touch -r does.
function keepTime(file, write) {
  const reference = `${file}.time`;
  execFileSync("cp", ["-p", file, reference]);
  write();
  execFileSync("touch", ["-r", reference, file]);
  unlinkSync(reference);
}

// The bytes of a file with one byte changed and its size kept.
function sameSizeOther(file) {
  const bytes = readFileSync(file);
  if (bytes.length === 0) return null;
  bytes[0] = bytes[0] === 0x41 ? 0x42 : 0x41;
  return bytes;
}

function smallOrigin(where) {
  mkdirSync(where, { recursive: true });
  writeFileSync(join(where, "lib.c"), "int lib(void) { return 1; }\n");
  writeFileSync(join(where, "README"), "a small library\n");
  git(where, "init", "-q");
  commitAll(where, "lib");
  return where;
}

function withSubmodule(c) {
  const origin = smallOrigin(join(c.scratch, "lib-origin"));
  git(c.repo, "submodule", "add", "-q", origin, `${c.sub ? `${c.sub}/` : ""}vendored-lib`);
  git(c.repo, "commit", "-q", "--no-verify", "-m", "lib");
  return join(c.folder, "vendored-lib");
}

const CASES = [
  ["clean", () => {}],
  ["1,000 files changed", (c) => {
    for (const f of spread(c.files, 1000)) writeFileSync(join(c.repo, f.path), `${readFileSync(join(c.repo, f.path))}\nchanged\n`);
  }],
  ["1,000 files touched, the same content", (c) => {
    const when = new Date(Date.now() - 86_400_000);
    for (const f of spread(c.files, 1000)) utimesSync(join(c.repo, f.path), when, when);
  }],
  ["index version 4, 3 files changed", (c) => {
    git(c.repo, "update-index", "--index-version", "4");
    for (const f of spread(c.files, 3)) writeFileSync(join(c.repo, f.path), "v4\n");
  }],
  ["index version 3 (skip-worktree), a skipped and a changed file", (c) => {
    const [skipped, changed] = spread(c.files, 2);
    git(c.repo, "update-index", "--skip-worktree", skipped.path);
    writeFileSync(join(c.repo, skipped.path), "skipped\n");
    writeFileSync(join(c.repo, changed.path), "changed\n");
  }],
  ["sparse checkout (cone), a file changed inside", (c) => {
    const dir = dirname(c.files.find((f) => f.path.includes("/")).path);
    git(c.repo, "sparse-checkout", "set", "--cone", dir);
    const inside = trackedFiles(c.repo, dir)[0];
    writeFileSync(join(c.repo, inside.path), "sparse\n");
  }],
  ["linked work tree, a file changed", (c) => {
    const wt = join(c.scratch, "linked");
    git(c.repo, "worktree", "add", "-q", wt);
    writeFileSync(join(wt, c.files[0].path), "in the linked work tree\n");
    return { folder: c.sub ? join(wt, c.sub) : wt, repo: wt };
  }],
  ["separate git folder, a file changed", (c) => {
    renameSync(join(c.repo, ".git"), join(c.scratch, "store.git"));
    writeFileSync(join(c.repo, ".git"), `gitdir: ${join(c.scratch, "store.git")}\n`);
    writeFileSync(join(c.repo, c.files[1].path), "separate\n");
  }],
  ["packed refs, a file changed", (c) => {
    git(c.repo, "pack-refs", "--all");
    writeFileSync(join(c.repo, c.files[2].path), "packed\n");
  }],
  ["detached HEAD", (c) => git(c.repo, "checkout", "-q", "--detach")],
  ["SHA-256 repository, 2 files changed", (c) => {
    const other = join(c.scratch, "sha256");
    mkdirSync(other);
    git(other, "init", "-q", "--object-format=sha256");
    for (const f of c.allFiles) {
      mkdirSync(dirname(join(other, f.path)), { recursive: true });
      cpSync(join(c.repo, f.path), join(other, f.path), { preserveTimestamps: true });
      if (f.mode === "100755") chmodSync(join(other, f.path), 0o755);
    }
    commitAll(other, "all");
    for (const f of spread(c.files, 2)) writeFileSync(join(other, f.path), "sha256\n");
    return { folder: c.sub ? join(other, c.sub) : other, repo: other };
  }],
  ["branch names git allows, loose", (c) => git(c.repo, "checkout", "-q", "-b", "fix/issue#123+user@host,$='x'")],
  ["branch names git allows, non-ASCII and packed", (c) => {
    git(c.repo, "checkout", "-q", "-b", "\u00fcber/\u65e5\u672c-topic");
    git(c.repo, "pack-refs", "--all");
  }],
  ["HEAD on a symbolic ref to the branch", (c) => {
    const branch = git(c.repo, "symbolic-ref", "--short", "HEAD").trim();
    git(c.repo, "symbolic-ref", "refs/heads/alias", `refs/heads/${branch}`);
    git(c.repo, "symbolic-ref", "HEAD", "refs/heads/alias");
  }],
  ["chmod +x on 5 files, chmod -x on an executable", (c) => {
    for (const f of spread(c.files.filter((x) => x.mode === "100644"), 5)) chmodSync(join(c.repo, f.path), 0o755);
    const exec = c.files.find((x) => x.mode === "100755");
    if (exec) chmodSync(join(c.repo, exec.path), 0o644);
  }],
  ["chmod +x on 5 files with core.fileMode false", (c) => {
    git(c.repo, "config", "core.fileMode", "false");
    for (const f of spread(c.files, 5)) chmodSync(join(c.repo, f.path), 0o755);
  }],
  ["links: one retargeted, one replaced by a file, one made again", (c) => {
    for (const name of ["link-a", "link-b", "link-c"]) symlinkSync(basename(c.files[0].path), join(c.folder, name));
    commitAll(c.repo, "links");
    unlinkSync(join(c.folder, "link-a"));
    symlinkSync(basename(c.files[1].path), join(c.folder, "link-a"));
    unlinkSync(join(c.folder, "link-b"));
    writeFileSync(join(c.folder, "link-b"), basename(c.files[0].path));
    unlinkSync(join(c.folder, "link-c"));
    symlinkSync(basename(c.files[0].path), join(c.folder, "link-c"));
  }],
  ["CRLF in 5 files no attribute makes text", (c) => {
    const candidates = spread(c.files, 200).map((f) => f.path);
    const said = git(c.repo, "check-attr", "text", "eol", "crlf", "--", ...candidates);
    const exact = candidates.filter((p) => ["text", "eol", "crlf"].every((a) => said.includes(`${p}: ${a}: unspecified\n`)));
    const lined = exact.filter((p) => /^[^\r]*\n/.test(readFileSync(join(c.repo, p), "latin1")));
    for (const p of lined.slice(0, 5))
      writeFileSync(join(c.repo, p), readFileSync(join(c.repo, p), "latin1").replaceAll("\n", "\r\n"), "latin1");
  }],
  ["CRLF in 5 files attributes make text (git diff's content view)", (c) => {
    writeFileSync(join(c.repo, ".git", "info", "attributes"), "*.md text eol=lf\n*.c text eol=lf\n*.js text eol=lf\n");
    const text = c.files.filter((f) => /\.(md|c|js)$/.test(f.path));
    for (const f of spread(text, 5).filter((f) => readFileSync(join(c.repo, f.path), "latin1").includes("\n")))
      writeFileSync(join(c.repo, f.path), readFileSync(join(c.repo, f.path), "latin1").replaceAll("\r\n", "\n").replaceAll("\n", "\r\n"), "latin1");
  }, { contentView: true }],
  ["cp -p and touch -r: 5 files with new bytes, the same size and time", (c) => {
    for (const f of spread(c.files, 5)) {
      const file = join(c.repo, f.path);
      const other = sameSizeOther(file);
      if (other) keepTime(file, () => writeFileSync(file, other));
    }
  }],
  ["rsync -t: 5 files renamed over, the same size and time", (c) => {
    for (const f of spread(c.files, 5)) {
      const file = join(c.repo, f.path);
      const other = sameSizeOther(file);
      if (!other) continue;
      writeFileSync(`${file}.tmp`, other);
      execFileSync("touch", ["-r", file, `${file}.tmp`]);
      renameSync(`${file}.tmp`, file);
    }
  }],
  ["racily clean: written in the index's second, changed in place, trustctime off", (c) => {
    const f = c.files[3];
    const file = join(c.repo, f.path);
    const later = new Date(Date.now() + 3_600_000);
    utimesSync(file, later, later);
    git(c.repo, "add", "--", f.path);
    git(c.repo, "config", "core.trustctime", "false");
    const other = sameSizeOther(file);
    if (other) keepTime(file, () => writeFileSync(file, other));
  }],
  ["merge conflict on 2 files", (c) => {
    const [a, b] = spread(c.files, 2);
    const branch = git(c.repo, "symbolic-ref", "--short", "HEAD").trim();
    git(c.repo, "checkout", "-q", "-b", "theirs");
    for (const f of [a, b]) writeFileSync(join(c.repo, f.path), "theirs\n");
    git(c.repo, "commit", "-q", "--no-verify", "-am", "theirs");
    git(c.repo, "checkout", "-q", branch);
    for (const f of [a, b]) writeFileSync(join(c.repo, f.path), "ours\n");
    git(c.repo, "commit", "-q", "--no-verify", "-am", "ours");
    gitMayFail(c.repo, "merge", "-q", "theirs");
  }],
  ["submodule at a new commit", (c) => {
    const lib = withSubmodule(c);
    writeFileSync(join(lib, "lib.c"), "int lib(void) { return 2; }\n");
    git(lib, "commit", "-q", "-am", "newer");
  }],
  ["submodule with a file changed and one added", (c) => {
    const lib = withSubmodule(c);
    writeFileSync(join(lib, "README"), "changed\n");
    writeFileSync(join(lib, "new.c"), "int added;\n");
  }],
  ["submodule with an untracked file", (c) => {
    writeFileSync(join(withSubmodule(c), "notes.txt"), "mine\n");
  }],
  ["submodule's own folder linked, a file changed", (c) => {
    const lib = withSubmodule(c);
    writeFileSync(join(lib, "README"), "changed\n");
    return { folder: lib, repo: lib };
  }],
];

// --- running -----------------------------------------------------------------------

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function clone(source, scratch) {
  const repo = join(scratch, "repo");
  git(scratch, "clone", "-q", "--shared", source, repo);
  return repo;
}

async function readOurs(bridge, folder, name) {
  const link = await call(bridge, "projects_connect", { folder, name });
  const listing = await call(bridge, "collect_list", { linkId: link.id });
  const selected = listing.files.map((f) => f.path);
  return { link, listing, selected };
}

async function main() {
  const home = mkdtempSync(join(tmpdir(), "quorin-git-compare-"));
  const env = homeEnvironment(home);
  const started = [];
  const tally = { AGREE: 0, DIFFER: 0, LIMIT: 0 };
  try {
    const platform = await listening("quorin-fake-platform", env);
    started.push(platform.child);
    const served = await listening("quorin-devbridge", { ...env, QUORIN_PLATFORM_URL: platform.url });
    started.push(served.child);
    const bridge = served.url;
    let n = 0;
    for (const target of targets) {
      const [source, sub = ""] = target.split(":");
      const label = sub ? `${basename(source)}:${sub}` : basename(source);
      for (const [name, setup, options = {}] of CASES) {
        const scratch = join(home, "work", `case${n++}`);
        mkdirSync(scratch, { recursive: true });
        const repo = clone(source, scratch);
        const allFiles = trackedFiles(repo, "");
        const c = { scratch, repo, sub, folder: sub ? join(repo, sub) : repo, files: trackedFiles(repo, sub), allFiles };
        const moved = setup(c) ?? {};
        const folder = moved.folder ?? c.folder;
        const top = git(folder, "rev-parse", "--show-toplevel").trim();
        const within = folder === top ? "" : folder.slice(top.length + 1);
        const { link, listing, selected } = await readOurs(bridge, folder, `case ${n}`);
        // Every listed file is handed in as selected, as the review panel selects them all.
        const ours = await call(bridge, "collect_git", { linkId: link.id, selected, attributePaths: listing.attributePaths });
        const theirs = gitAnswer(folder, within, selected, options.contentView === true);
        const { verdict, why } = compare(ours, theirs);
        tally[verdict]++;
        console.log(`${verdict.padEnd(6)} ${label.padEnd(24)} ${name}${why ? `: ${why}` : ""}`);
        await call(bridge, "projects_unlink", { linkId: link.id });
        rmSync(scratch, { recursive: true, force: true });
      }

      // The time of a read of the clean checkout, beside git status as the comparison calls it.
      const scratch = join(home, "work", `timing${n++}`);
      mkdirSync(scratch, { recursive: true });
      const repo = clone(source, scratch);
      const folder = sub ? join(repo, sub) : repo;
      const { link, listing, selected } = await readOurs(bridge, folder, `timing ${n}`);
      const none = { linkId: link.id, selected: [], attributePaths: listing.attributePaths };
      const all = { linkId: link.id, selected, attributePaths: listing.attributePaths };
      const time = async (body) => {
        const start = performance.now();
        await body();
        return performance.now() - start;
      };
      const mine = [];
      const full = [];
      const gits = [];
      await call(bridge, "collect_git", none);
      git(folder, ...STATUS);
      for (let run = 0; run < RUNS; run++) {
        mine.push(await time(() => call(bridge, "collect_git", none)));
        gits.push(await time(() => git(folder, ...STATUS)));
        full.push(await time(() => call(bridge, "collect_git", all)));
      }
      const [a, b, g] = [median(mine), median(full), median(gits)];
      const state = await call(bridge, "collect_git", none);
      const stopped = state.dirtyBasis?.includes("Not compared") ? ` (${state.dirtyBasis.split("Not compared: ")[1]})` : "";
      console.log(
        `time   ${label.padEnd(24)} ${listing.files.length} listed files, ${RUNS} alternating runs${stopped}: ` +
          `collect_git ${a.toFixed(1)} ms, with all selected ${b.toFixed(1)} ms, git status ${g.toFixed(1)} ms; ` +
          `ratios ${(a / g).toFixed(2)} and ${(b / g).toFixed(2)}`,
      );
      await call(bridge, "projects_unlink", { linkId: link.id });
      rmSync(scratch, { recursive: true, force: true });
    }
    console.log(`cases: ${tally.AGREE + tally.DIFFER + tally.LIMIT}, agree ${tally.AGREE}, differ ${tally.DIFFER}, limits ${tally.LIMIT}`);
  } finally {
    for (const child of started) child.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
  }
  if (tally.DIFFER > 0) process.exitCode = 1;
}

await main();
