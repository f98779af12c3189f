// One application per test: a fresh home folder, its own fake platform and dev bridge,
// and a browser context with a pinned locale and time zone. A failed test leaves a
// screenshot of its page in test-results/e2e/.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { onTestFinished } from "vitest";
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { startKeyring, startListening, stop, tempHome, type Home, type Keyring, type Started } from "./processes";

const ARTIFACTS = join(__dirname, "..", "test-results", "e2e");

export type Recorded = { method: string; path: string; query: string; headers: Record<string, string>; body: string };

export type Fake = {
  url: string;
  // Answers `method` requests to paths matching `pattern` (a whole-path regex) from now on.
  route(method: string, pattern: string, status: number, body?: unknown): Promise<void>;
  // Drops every route added for exactly this method and pattern text; an override
  // written with another pattern text than the default's leaves the default in place.
  unroute(method: string, pattern: string): Promise<void>;
  // Keeps later `method` requests to paths matching `pattern` waiting, recorded but
  // unanswered, until the hold of the same method and pattern text is released.
  hold(method: string, pattern: string): Promise<void>;
  release(method: string, pattern: string): Promise<void>;
  requests(): Promise<Recorded[]>;
};

export type App = {
  page: Page;
  home: Home;
  fake: Fake;
  bridgeUrl(): string;
  open(): Promise<void>;
  // Ends the dev bridge and starts it again on the same home folder, as a restart of
  // the program would; the page then loads the new one.
  restart(): Promise<void>;
  // Delivers deep links as the running program would receive them.
  deepLink(...urls: string[]): Promise<void>;
  opened(): Promise<string[]>;
  // What the next folder picker answers: a path, or null for a cancelled picker.
  pickFolder(path: string | null): Promise<void>;
  // Each start of the recording `code` and `cursor` launchers, as "name arguments".
  launched(): string[];
};

// Recording `code` and `cursor` launchers in the home's bin folder, which the dev bridge
// finds first on its search path.
function recordingLaunchers(home: Home): { path: string; log: string } {
  const bin = join(home.path, "bin");
  const log = join(home.path, "launched.log");
  mkdirSync(bin, { recursive: true });
  for (const name of ["code", "cursor"]) {
    const script = join(bin, name);
    writeFileSync(script, `#!/bin/sh\necho "${name} $*" >> "${log}"\n`);
    chmodSync(script, 0o755);
  }
  return { path: `${bin}:${home.env.PATH ?? ""}`, log };
}

export const CANDIDATE = { email: "candidate@example.com", password: "correct horse battery" };
// A candidate new to Quorin, and one whose e-mail address is not confirmed.
export const NEWCOMER = { email: "other@example.com", password: "another password" };
export const UNVERIFIED = { email: "unverified@example.com", password: "confirm me later" };

function fakeOf(platform: Started): Fake {
  return {
    url: platform.url,
    async route(method, pattern, status, body = null) {
      const res = await fetch(`${platform.url}/__fake/route`, {
        method: "POST",
        body: JSON.stringify({ method, pattern, status, body }),
      });
      if (!res.ok) throw new Error(`the fake refused the route ${method} ${pattern}`);
    },
    async unroute(method, pattern) {
      const res = await fetch(`${platform.url}/__fake/unroute`, { method: "POST", body: JSON.stringify({ method, pattern }) });
      if (!res.ok) throw new Error(`the fake refused to drop the route ${method} ${pattern}`);
    },
    async hold(method, pattern) {
      const res = await fetch(`${platform.url}/__fake/hold`, { method: "POST", body: JSON.stringify({ method, pattern }) });
      if (!res.ok) throw new Error(`the fake refused to hold ${method} ${pattern}`);
    },
    async release(method, pattern) {
      const res = await fetch(`${platform.url}/__fake/release`, { method: "POST", body: JSON.stringify({ method, pattern }) });
      if (!res.ok) throw new Error(`the fake refused to release ${method} ${pattern}`);
    },
    async requests() {
      return (await (await fetch(`${platform.url}/__fake/requests`)).json()) as Recorded[];
    },
  };
}

export type AppOptions = {
  keyring?: boolean;
  launchers?: boolean;
  // Further environment of the dev bridge (a capture folder, for example).
  env?: NodeJS.ProcessEnv;
};

export async function startApp(browser: Browser, options: AppOptions = {}): Promise<App & { keyring: boolean }> {
  const home = tempHome();
  const launchers = options.launchers ? recordingLaunchers(home) : null;
  // Whatever has started so far is ended when the test finishes, passed or not.
  const held: { keyring?: Keyring | null; platform?: Started; bridge?: Started; context?: BrowserContext } = {};
  onTestFinished(async ({ task }) => {
    if (task.result?.state === "fail" && held.context) {
      mkdirSync(ARTIFACTS, { recursive: true });
      const name = task.name.replace(/[^A-Za-z0-9]+/g, "-").slice(0, 100);
      for (const [i, page] of held.context.pages().entries()) {
        await page.screenshot({ path: join(ARTIFACTS, `${name}${i ? `-${i}` : ""}.png`), fullPage: true }).catch(() => {});
      }
    }
    await held.context?.close();
    await stop(held.bridge);
    await stop(held.platform);
    await held.keyring?.stop();
    home.remove();
  });

  const keyring = options.keyring ? await startKeyring(home) : null;
  held.keyring = keyring;
  const platform = await startListening("quorin-fake-platform", home.env);
  held.platform = platform;
  // The fake is also the update server, with its own signing key; nothing else is asked.
  const { pubkey } = (await (await fetch(`${platform.url}/__fake/update-key`)).json()) as { pubkey: string };
  const bridgeEnv = {
    ...(keyring?.env ?? home.env),
    QUORIN_PLATFORM_URL: platform.url,
    QUORIN_UPDATE_URL: platform.url,
    QUORIN_UPDATE_PUBKEY: pubkey,
    ...(launchers ? { PATH: launchers.path } : {}),
    ...options.env,
  };
  let bridge = await startListening("quorin-devbridge", bridgeEnv);
  held.bridge = bridge;
  const context = await browser.newContext({ locale: "en-US", timezoneId: "UTC", viewport: { width: 1440, height: 900 } });
  held.context = context;
  const page = await context.newPage();
  // Remembers every text the page showed, so a screen that passes quickly can be checked.
  await page.addInitScript(() => {
    const seen = new Set<string>();
    (window as unknown as { __seen: Set<string> }).__seen = seen;
    new MutationObserver(() => {
      const text = document.body?.innerText;
      if (text) seen.add(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await page.addInitScript(countBridgeCalls);

  const app = {
    page,
    home,
    keyring: keyring !== null,
    fake: fakeOf(platform),
    bridgeUrl: () => bridge.url,
    open: async () => {
      await page.goto(`${bridge.url}/`);
    },
    restart: async () => {
      await stop(bridge);
      bridge = await startListening("quorin-devbridge", bridgeEnv);
      held.bridge = bridge;
      await page.goto(`${bridge.url}/`);
    },
    deepLink: async (...urls: string[]) => {
      const res = await fetch(`${bridge.url}/__dev/deep-link`, { method: "POST", body: JSON.stringify({ urls }) });
      if (!res.ok) throw new Error("the dev bridge refused the deep link");
    },
    opened: async () => (await (await fetch(`${bridge.url}/__dev/opened`)).json()) as string[],
    pickFolder: async (path: string | null) => {
      const res = await fetch(`${bridge.url}/__dev/pick-folder`, { method: "POST", body: JSON.stringify({ path }) });
      if (!res.ok) throw new Error("the dev bridge refused the folder to pick");
    },
    launched: () =>
      launchers && existsSync(launchers.log) ? readFileSync(launchers.log, "utf8").split("\n").filter(Boolean) : [],
  };
  return app;
}

const SCREENS = join(ARTIFACTS, "screens");

// Keeps a picture of the screen state a flow reached, to look at after the run.
export async function keepScreen(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENS, { recursive: true });
  // The shell scrolls inside its main area (and report pages inside their columns), so
  // the window grows to show all of it.
  const size = page.viewportSize();
  const height = await page.evaluate(() =>
    Math.max(
      ...[...document.querySelectorAll(".shell-main")].map((e) => e.scrollHeight),
      ...[...document.querySelectorAll(".scroll-column")].map((e) => Math.ceil(e.getBoundingClientRect().top + e.scrollHeight)),
      0,
    ),
  );
  if (size && height > size.height) await page.setViewportSize({ width: size.width, height: Math.min(height, 6_000) });
  await page.screenshot({ path: join(SCREENS, `${name}.png`), fullPage: true });
  if (size && height > size.height) await page.setViewportSize(size);
}

// Keeps a picture of the window exactly as it shows now, scrolled as it is.
export async function keepView(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENS, { recursive: true });
  await page.screenshot({ path: join(SCREENS, `${name}.png`) });
}

// How long a flow polls for a state the screen should already be in.
export const POLL = { timeout: 5_000 };

// Whether the element is inside the window and is what a press at its centre would hit,
// so nothing covers it.
export async function inPlainView(locator: Locator): Promise<boolean> {
  return locator.evaluate((e) => {
    const box = e.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    if (box.width === 0 || box.height === 0 || y < 0 || y > window.innerHeight || x < 0 || x > window.innerWidth) return false;
    const hit = document.elementFromPoint(x, y);
    return hit !== null && (hit === e || e.contains(hit));
  });
}

// Scrolls the shell's main area to its end and answers how far it went.
export async function scrollToEnd(page: Page): Promise<number> {
  return page.locator(".shell-main").evaluate((main) => {
    main.scrollTop = main.scrollHeight;
    return main.scrollTop;
  });
}

// Fails the test on any error the page did not handle, a rejected promise included.
export function failOnPageErrors(page: Page): () => string[] {
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(`${e.name}: ${e.message}`));
  return () => errors;
}

type BridgeCalls = { made: Record<string, number>; open: number; whenClosed: (() => void)[] };

// Runs in the page before its scripts: counts the bridge calls it makes, and the ones
// whose answer it has not read yet. A call counts as open until the page has read its
// answer's body, so the code awaiting the answer runs before the count can be seen at 0.
function countBridgeCalls() {
  const calls: BridgeCalls = { made: {}, open: 0, whenClosed: [] };
  (window as unknown as { __bridgeCalls: BridgeCalls }).__bridgeCalls = calls;
  const realFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const command = /\/ipc\/([^/?#]+)$/.exec(new URL(url, location.href).pathname)?.[1];
    if (command === undefined) return realFetch(input, init);
    const name = decodeURIComponent(command);
    calls.made[name] = (calls.made[name] ?? 0) + 1;
    calls.open += 1;
    let closed = false;
    const close = () => {
      if (closed) return;
      closed = true;
      calls.open -= 1;
      if (calls.open === 0) calls.whenClosed.splice(0).forEach((f) => f());
    };
    return realFetch(input, init).then(
      (response) => {
        for (const read of ["json", "text", "arrayBuffer", "blob"] as const) {
          const original = response[read].bind(response) as () => Promise<unknown>;
          Object.defineProperty(response, read, { value: () => original().finally(close) });
        }
        return response;
      },
      (e: unknown) => {
        close();
        throw e;
      },
    );
  };
}

// Resolves once every bridge call the page has made is answered and its answer taken in,
// and the screen shows what the answers changed. Checked from a task of the page's own,
// queued behind the renders the answers scheduled (React queues its work the same way).
export function answered(page: Page): Promise<void> {
  return page.evaluate(
    () =>
      new Promise<void>((done) => {
        const calls = (window as unknown as { __bridgeCalls: BridgeCalls }).__bridgeCalls;
        const queue = (f: () => void) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => f();
          channel.port2.postMessage(null);
        };
        const check = () => {
          if (calls.open === 0) queue(() => queue(done));
          else calls.whenClosed.push(() => queue(check));
        };
        queue(check);
      }),
  );
}

// How many calls of `command` the page has made since it loaded.
export function callsMade(page: Page, command: string): Promise<number> {
  return page.evaluate((name) => (window as unknown as { __bridgeCalls: BridgeCalls }).__bridgeCalls.made[name] ?? 0, command);
}

// Whether the page showed `text` at any moment since it loaded.
export function showedText(page: Page, text: string): Promise<boolean> {
  return page.evaluate(
    (wanted) => [...(window as unknown as { __seen: Set<string> }).__seen].some((t) => t.includes(wanted)),
    text,
  );
}

// Whether the dev bridge knows a command, for flows whose native side lands later. It
// is asked with no arguments, so use it only for commands that need some.
export async function hasCommand(app: App, name: string): Promise<boolean> {
  const res = await fetch(`${app.bridgeUrl()}/ipc/${name}`, { method: "POST", body: "{}" });
  return !(res.status === 400 && (await res.text()).startsWith(`Command ${name} not found`));
}

export async function logIn(page: Page, password = CANDIDATE.password, email = CANDIDATE.email): Promise<void> {
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Log in" }).click();
}

// Takes a first sign-in through onboarding, saving `name` as the profile's, up to its
// last step, "Your first simulation".
export async function onboardToFirstSimulation(page: Page, name: string): Promise<void> {
  await page.getByRole("heading", { name: "Welcome to Quorin" }).waitFor();
  await page.getByRole("button", { name: "Continue" }).click();
  // The name is required before anything is sent.
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByText("Enter the name employers should see.").waitFor();
  await page.getByLabel("Display name").fill(name);
  await page.getByLabel("Headline").fill("Backend engineer");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("heading", { name: "What do you work with" }).waitFor();
  await page.getByRole("button", { name: "Rust", exact: true }).click();
  await page.getByRole("button", { name: "3-5 years" }).click();
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("heading", { name: "Your first simulation" }).waitFor();
}

export const shellShown = (page: Page) => page.getByRole("navigation", { name: "Main" }).waitFor();

// A new application, signed in past onboarding and on the shell's Home page. `before`
// runs before the page opens (routes the shell's first loads must see).
export async function signedIn(
  browser: Browser,
  {
    user = CANDIDATE,
    ...options
  }: AppOptions & { user?: { email: string; password: string }; before?: (app: App) => Promise<void> } = {},
): Promise<App & { keyring: boolean }> {
  const app = await startApp(browser, options);
  await options.before?.(app);
  await app.open();
  await logIn(app.page, user.password, user.email);
  await app.page.getByRole("button", { name: "Skip setup" }).click();
  await shellShown(app.page);
  return app;
}

// Connects the folder at `root` from the Projects page, named `name` (else the name the
// dialog offers, the folder's own), and waits for the project's page.
export async function connectProject(app: App, root: string, name?: string): Promise<void> {
  const { page } = app;
  await app.pickFolder(root);
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Projects" }).click();
  await page.getByRole("heading", { name: "Projects", level: 1 }).waitFor();
  await page.getByRole("button", { name: "Connect a local project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Connect this folder" });
  await dialog.waitFor();
  if (name) await dialog.getByLabel("Project name").fill(name);
  await dialog.getByRole("button", { name: "Connect" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("heading", { name: name ?? basename(root), level: 1 }).waitFor();
}
