// The passport used to go by a stand-in name in the screens, their tests and the
// README. The name is known here only by the digests of its two words, so this file
// does not carry it either.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { expect, it } from "vitest";

const ROOT = join(__dirname, "..", "..", "..");
const STAND_IN = new Set([
  "ec47abbd20c1194f3bd0a0af617ff50b1b0244127e0390acc1ce426eeede7e7f",
  "3f49effc24f6347ee88f3f885628ad410971ab2c1ecf1bbb86563e9e3cd02b72",
]);
const SKIPPED = new Set(["node_modules", "dist", "dist-test", "test-results"]);

function* files(path: string): Generator<string> {
  if (statSync(path).isFile()) {
    yield path;
    return;
  }
  for (const name of readdirSync(path)) if (!SKIPPED.has(name)) yield* files(join(path, name));
}

function standInWords(text: string): string[] {
  const words = new Set(text.toLowerCase().match(/[a-z]{8,11}/g) ?? []);
  return [...words].filter((w) => STAND_IN.has(createHash("sha256").update(w).digest("hex")));
}

it("no screen, test or document names the passport by its stand-in name", () => {
  const found: string[] = [];
  for (const top of ["ui/src", "ui/e2e", "src", "tests", "README.md"])
    for (const file of files(join(ROOT, top)))
      if (standInWords(readFileSync(file, "latin1")).length > 0) found.push(relative(ROOT, file));
  expect(found).toEqual([]);
});
