// Starting the dev bridge and the fake platform for the benchmarks that drive the app the
// way the interface does, each with a fresh home folder.
import { spawn, spawnSync } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";

// Starts `program` of the build folder on a free port of 127.0.0.1 and answers its child
// process and its address once it has said where it listens.
export function listening(build, program, env) {
  const child = spawn(join(build, program), ["--port", "0"], { env, stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((done, fail) => {
    child.once("exit", (code) => fail(new Error(`${program} ended with ${code}`)));
    createInterface({ input: child.stdout }).once("line", (line) => {
      const m = /^listening (http:\/\/127\.0\.0\.1:\d+)\/$/.exec(line);
      if (m) done({ child, url: m[1] });
      else {
        child.kill("SIGTERM");
        fail(new Error(`${program} printed ${line}`));
      }
    });
  });
}

// The environment of an app whose home folder is `home`: its data and settings there,
// the sign-in kept in memory.
export function homeEnvironment(home) {
  return {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    QUORIN_CREDENTIAL_STORE: "memory",
    LANG: "C.UTF-8",
    TZ: "UTC",
  };
}

// Debian's Chromium, found on the search path.
export function findChromium() {
  const r = spawnSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" });
  if (r.status !== 0) throw new Error("chromium was not found on PATH");
  return r.stdout.trim();
}
