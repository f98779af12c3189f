import { expect, it } from "vitest";
import { paletteResults, subsequenceMatch } from "./palette";

it.each([
  ["src/retry.mjs", "RTS", true],
  ["Run tests public suite", "RTS", true],
  ["src/retry.mjs", "tsr", false],
  ["abc", "", true],
  ["aab", "aa", true],
  ["ab", "aa", false],
])("%s matches %s: %s", (text, query, matched) => expect(subsequenceMatch(text, query)).toBe(matched));

it("shows 8 files and every action before typing", () => {
  const files = Array.from({ length: 20 }, (_, i) => `src/f${i}.py`);
  const results = paletteResults(files, "  ");
  expect(results.filter((r) => r.kind === "file")).toHaveLength(8);
  expect(results.filter((r) => r.kind === "action")).toHaveLength(6);
});

it("matches files by path and actions by label and hint, as typed", () => {
  const results = paletteResults(["src/retry.mjs", "BRIEF.md"], "RTS");
  expect(results.map((r) => (r.kind === "file" ? r.path : r.id))).toEqual(["src/retry.mjs", "run-tests"]);
  expect(paletteResults(["a.py"], "zzz")).toEqual([]);
  // A space is part of the query.
  expect(paletteResults(["ab.py"], "a b")).toEqual([]);
});
