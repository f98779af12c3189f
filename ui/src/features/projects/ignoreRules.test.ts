import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { describeRule, IgnoreRules, matchAt, MAX_RULES, ruleMatches, type IgnoreFile, type Rule, type Token } from "./ignoreRules";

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

// The tokens' meaning written out as plain backtracking, slow but plainly right on short
// subjects: the yardstick for the one-pass matcher and the rules' short cuts.
function referenceMatch(tokens: Token[], t: number, s: number[], p: number): boolean {
  if (t === tokens.length) return p === s.length;
  const token = tokens[t];
  const slash = 0x2f;
  switch (token.t) {
    case "lit":
      return p < s.length && s[p] === token.c && referenceMatch(tokens, t + 1, s, p + 1);
    case "any":
      return p < s.length && s[p] !== slash && referenceMatch(tokens, t + 1, s, p + 1);
    case "class": {
      if (p >= s.length || s[p] === slash || token.malformed) return false;
      const digit = (token.named & (1 << 4)) !== 0 && s[p] >= 0x30 && s[p] <= 0x39;
      const inside = digit || token.ranges.some(([lo, hi]) => s[p] >= lo && s[p] <= hi);
      return inside !== token.negated && referenceMatch(tokens, t + 1, s, p + 1);
    }
    case "star":
      for (let q = p; ; q++) {
        if (referenceMatch(tokens, t + 1, s, q)) return true;
        if (q >= s.length || s[q] === slash) return false;
      }
    case "dirs":
      if (referenceMatch(tokens, t + 1, s, p)) return true;
      for (let q = p + 1; q <= s.length; q++) if (s[q - 1] === slash && referenceMatch(tokens, t + 1, s, q)) return true;
      return false;
    case "all":
      return true;
  }
}

function referenceRule(rule: Rule, subject: string): boolean {
  const s = Array.from(subject, (c) => c.codePointAt(0)!);
  for (let p = 0; p <= s.length; p++) {
    if (p > 0 && (rule.anchored || s[p - 1] !== 0x2f)) continue;
    if (referenceMatch(rule.tokens, 0, s, p)) return true;
  }
  return false;
}

describe("matching", () => {
  it("gives the answers of plain backtracking on every small case", () => {
    let seed = 20240611;
    const next = (n: number) => {
      seed ^= seed << 13;
      seed ^= seed >>> 17;
      seed ^= seed << 5;
      return (seed >>> 0) % n;
    };
    const pieces = ["a", "b", "/", "*", "?", "**/", "/**", "[ab]", "[!a]", "[[:digit:]]", "1", "**"];
    const alphabet = "ab/1";
    let compared = 0;
    const differ: string[] = [];
    for (let round = 0; round < 3000; round++) {
      let pattern = "";
      for (let i = 0, n = 1 + next(5); i < n; i++) pattern += pieces[next(pieces.length)];
      const rules = new IgnoreRules();
      rules.add("", ".gitignore", pattern);
      if (rules.size === 0) continue;
      const rule = rules.rules[0];
      for (let k = 0; k < 10; k++) {
        let subject = "";
        for (let i = 0, n = 1 + next(7); i < n; i++) subject += alphabet[next(alphabet.length)];
        const codes = Array.from(subject, (c) => c.codePointAt(0)!);
        if (ruleMatches(rule, subject) !== referenceRule(rule, subject)) differ.push(`rule ${pattern} on ${subject}`);
        if (matchAt(rule.tokens, 0, codes, 0) !== referenceMatch(rule.tokens, 0, codes, 0))
          differ.push(`tokens of ${pattern} on ${subject}`);
        compared++;
      }
    }
    expect(differ).toEqual([]);
    expect(compared).toBeGreaterThan(20_000);
  });

  // Rules full of stars used to backtrack over every split of a name: 2,000 of them
  // against a file eight folders deep took minutes.
  it("decides 2,000 rules of twenty stars against a deep path in time linear in rule and path", () => {
    const starred = `${"*a".repeat(19)}*b`;
    const text = Array.from({ length: 1000 }, (_, i) => `${starred}\ndir${i}/**/${starred}`).join("\n");
    const rules = new IgnoreRules();
    rules.add("", ".gitignore", text);
    expect(rules.size).toBe(2000);
    const path = `${`${"a".repeat(40)}/`.repeat(8)}${"a".repeat(60)}.txt`;
    const start = performance.now();
    expect(rules.decide(path, false).ignored).toBe(false);
    expect(rules.decide(path, true).ignored).toBe(false);
    expect(performance.now() - start).toBeLessThan(2_000);
    expect(rules.decide(`${"a".repeat(40)}/${"a".repeat(30)}b`, false).ignored).toBe(true);
  });
});
