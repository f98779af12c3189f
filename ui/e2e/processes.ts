// Starts the programs the end-to-end flows run against: the fake platform and the dev
// bridge from the C++ build, and Debian's Chromium found on the search path.
import { spawn, type ChildProcess } from "node:child_process";
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser } from "playwright-core";

const buildDir = resolve(process.env.QUORIN_BUILD_DIR ?? join(__dirname, "..", "..", "build"));

export type Started = { process: ChildProcess; url: string };

// Runs a program that prints "listening http://127.0.0.1:PORT/" first.
export function startListening(program: string, env: NodeJS.ProcessEnv, args: string[] = []): Promise<Started> {
  const path = join(buildDir, program);
  const child = spawn(path, ["--port", "0", ...args], { env, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolvePromise, reject) => {
    const lines = createInterface({ input: child.stdout! });
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`${program} ended with ${code}`)));
    lines.once("line", (line) => {
      const match = /^listening (http:\/\/127\.0\.0\.1:\d+)\/$/.exec(line);
      if (!match) reject(new Error(`${program} printed ${line}`));
      else resolvePromise({ process: child, url: match[1] });
    });
  });
}

export function stop(started: Started | undefined): Promise<void> {
  const child = started?.process;
  if (!child || child.exitCode !== null) return Promise.resolve();
  return new Promise((done) => {
    child.once("exit", () => done());
    child.kill("SIGTERM");
  });
}

export type Home = { path: string; env: NodeJS.ProcessEnv; remove(): void };

// A fresh HOME with its XDG folders, the in-memory credential store, and a pinned
// locale and time zone.
export function tempHome(): Home {
  const path = mkdtempSync(join(tmpdir(), "quorin-e2e-"));
  return {
    path,
    env: {
      PATH: process.env.PATH,
      HOME: path,
      XDG_DATA_HOME: join(path, ".local", "share"),
      XDG_CONFIG_HOME: join(path, ".config"),
      XDG_CACHE_HOME: join(path, ".cache"),
      QUORIN_CREDENTIAL_STORE: "memory",
      LANG: "C.UTF-8",
      TZ: "UTC",
    },
    remove: () => rmSync(path, { recursive: true, force: true }),
  };
}

export type Keyring = { env: NodeJS.ProcessEnv; stop(): Promise<void> };

// A private session bus with an unlocked keyring, for a sign-in that must outlive the
// dev bridge; none when the keyring cannot be started here.
export function startKeyring(home: Home): Promise<Keyring | null> {
  const runtime = join(home.path, "run");
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = { ...home.env, XDG_RUNTIME_DIR: runtime };
  const child = spawn(
    "dbus-run-session",
    [
      "--",
      "sh",
      "-c",
      'printf %s e2e-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 && echo "$DBUS_SESSION_BUS_ADDRESS" && exec sleep 600',
    ],
    { env, stdio: ["ignore", "pipe", "ignore"], detached: true },
  );
  const stopKeyring = () =>
    new Promise<void>((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done();
      child.once("exit", () => done());
      process.kill(-child.pid!, "SIGTERM");
    });
  return new Promise((resolvePromise) => {
    child.once("error", () => resolvePromise(null));
    child.once("exit", () => resolvePromise(null));
    createInterface({ input: child.stdout! }).once("line", (address) => {
      if (!address) return resolvePromise(null);
      resolvePromise({
        env: { ...env, DBUS_SESSION_BUS_ADDRESS: address, QUORIN_CREDENTIAL_STORE: "secret-service" },
        stop: stopKeyring,
      });
    });
  });
}

function findChromium(): string {
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error("chromium was not found on PATH");
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}
