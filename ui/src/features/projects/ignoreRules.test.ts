import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { describeRule, IgnoreRules, MAX_RULES, type IgnoreFile } from "./ignoreRules";

// The table the native folder listing is tested against too.
type Check = { path: string; folder: boolean; ignored: boolean; rule: string | null; override?: boolean };
type Case = { name: string; files: { base: string; file: IgnoreFile; text: string }[]; checks: Check[] };
const table = JSON.parse(
  readFileSync(join(__dirname, "..", "..", "..", "..", "tests", "data", "ignore_cases.json"), "utf8"),
) as { cases: Case[] };

describe("the shared ignore cases", () => {
  it.each(table.cases.map((c) => [c.name, c] as const))("%s", (_, c) => {
    const rules = new IgnoreRules();
    for (const f of c.files) rules.add(f.base, f.file, f.text);
    for (const check of c.checks) {
      const decision = rules.decide(check.path, check.folder);
      expect({ path: check.path, ignored: decision.ignored, rule: decision.by ? describeRule(decision.by) : null }).toEqual({
        path: check.path,
        ignored: check.ignored,
        rule: check.rule,
      });
      if (check.override !== undefined) expect(rules.isOverride(check.path, check.folder)).toBe(check.override);
    }
  });
});

describe("IgnoreRules", () => {
  const lines = (n: number, prefix: string) => Array.from({ length: n }, (_, i) => `${prefix}${i}`).join("\n");

  it("takes the first 5,000 rules of a longer file and none from a file added to a full set", () => {
    const rules = new IgnoreRules();
    rules.add("", ".gitignore", lines(6_000, "a"));
    expect(rules.size).toBe(MAX_RULES);
    expect(rules.decide("a4999", false).ignored).toBe(true);
    expect(rules.decide("a5000", false).ignored).toBe(false);
    rules.add("", ".quorinignore", "!a1\nnew");
    expect(rules.size).toBe(MAX_RULES);
    expect(rules.decide("new", false).ignored).toBe(false);
  });

  it("keeps a file's first rules that still fit when the set is nearly full", () => {
    const rules = new IgnoreRules();
    rules.add("", ".gitignore", lines(4_998, "x"));
    rules.add("sub", ".gitignore", "one\ntwo\nthree\nfour\nfive");
    expect(rules.rules.filter((r) => r.base === "sub").map((r) => r.pattern)).toEqual(["one", "two"]);
  });

  it("describes a '!' folder rule of a sub-folder's .quorinignore", () => {
    const rules = new IgnoreRules();
    rules.add("sub", ".quorinignore", "!/keep/");
    expect(rules.rules.map(describeRule)).toEqual(["sub/.quorinignore: !keep/"]);
  });

  it("orders rules by folder depth, then folder, then .gitignore before .quorinignore", () => {
    const rules = new IgnoreRules();
    rules.add("b/c", ".gitignore", "deep");
    rules.add("", ".quorinignore", "rootq");
    rules.add("b", ".gitignore", "bg");
    rules.add("a", ".gitignore", "ag");
    rules.add("", ".gitignore", "rootg");
    expect(rules.rules.map((r) => r.pattern)).toEqual(["rootg", "rootq", "ag", "bg", "deep"]);
  });

  // Without the remembered failures this pattern takes exponential time and the test times out.
  it("answers a pattern of many stars against a long name", () => {
    const rules = new IgnoreRules();
    rules.add("", ".gitignore", `${"*a".repeat(30)}b`);
    expect(rules.decide("a".repeat(200), false).ignored).toBe(false);
  });

  it("answers again after new rules come in", () => {
    const rules = new IgnoreRules();
    expect(rules.decide("tmp/x", false).ignored).toBe(false);
    rules.add("", ".gitignore", "tmp/");
    expect(rules.decide("tmp/x", false).ignored).toBe(true);
  });
});
