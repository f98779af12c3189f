// The ".gitignore" and ".quorinignore" rules of a connected folder: which paths they
// leave out, by which rule, and which files only a ".quorinignore" "!" rule brings back.

export type IgnoreFile = ".gitignore" | ".quorinignore";

export type Token =
  | { t: "lit"; c: number }
  | { t: "any" }
  | { t: "class"; negated: boolean; ranges: [number, number][] }
  | { t: "star" }
  | { t: "all" }
  | { t: "dirs" };

export type Rule = {
  base: string;
  file: IgnoreFile;
  pattern: string;
  negate: boolean;
  dirOnly: boolean;
  anchored: boolean;
  tokens: Token[];
};

export type Decision = { ignored: boolean; by: Rule | null };

export const MAX_RULES = 5_000;
const MAX_LINE = 1_024;
const DESCRIPTION_MAX = 200;

const SLASH = 0x2f;
const NOT_IGNORED: Decision = { ignored: false, by: null };

const codePoints = (s: string) => Array.from(s, (c) => c.codePointAt(0)!);

// The first `max` UTF-16 units; half of a surrogate pair left at the cut becomes U+FFFD,
// so the text stays valid Unicode wherever it is sent.
export function cutUnits(s: string, max: number): string {
  if (s.length <= max) return s;
  const cut = s.slice(0, max);
  const last = cut.charCodeAt(max - 1);
  return last >= 0xd800 && last <= 0xdbff ? `${cut.slice(0, -1)}\uFFFD` : cut;
}

export function describeRule(rule: Rule): string {
  const where = rule.base ? `${rule.base}/${rule.file}` : rule.file;
  return cutUnits(`${where}: ${rule.negate ? "!" : ""}${rule.pattern}${rule.dirOnly ? "/" : ""}`, DESCRIPTION_MAX);
}

function trimTrailingSpaces(line: string): string {
  let end = line.length;
  while (end > 0 && line[end - 1] === " " && !(end >= 2 && line[end - 2] === "\\")) end--;
  return line.slice(0, end);
}

type Parsed = Omit<Rule, "base" | "file">;

function parseLine(raw: string): Parsed | null {
  let line = trimTrailingSpaces(raw);
  if (line === "" || line.startsWith("#") || codePoints(line).length > MAX_LINE) return null;
  let negate = false;
  if (line.startsWith("!")) {
    negate = true;
    line = line.slice(1);
  } else if (line.startsWith("\\!") || line.startsWith("\\#")) {
    line = line.slice(1);
  }
  const withoutTrailing = line.replace(/\/+$/, "");
  const dirOnly = withoutTrailing.length !== line.length;
  const anchored = withoutTrailing.includes("/");
  const pattern = withoutTrailing.replace(/^\/+/, "");
  if (pattern === "") return null;
  return { pattern, negate, dirOnly, anchored, tokens: tokenize(pattern) };
}

export function tokenize(pattern: string): Token[] {
  const p = codePoints(pattern);
  const STAR = 0x2a;
  const BACKSLASH = 0x5c;
  const tokens: Token[] = [];
  let i = 0;
  while (i < p.length) {
    const c = p[i];
    if (c === STAR) {
      const atSegmentStart = i === 0 || p[i - 1] === SLASH;
      if (p[i + 1] === STAR && atSegmentStart && i + 2 === p.length) {
        tokens.push({ t: "all" });
        i += 2;
        continue;
      }
      if (p[i + 1] === STAR && atSegmentStart && p[i + 2] === SLASH) {
        tokens.push({ t: "dirs" });
        i += 3;
        continue;
      }
      while (p[i] === STAR) i++;
      tokens.push({ t: "star" });
      continue;
    }
    if (c === 0x3f) {
      tokens.push({ t: "any" });
      i++;
      continue;
    }
    if (c === 0x5b) {
      const cls = readClass(p, i + 1);
      if (cls) {
        tokens.push(cls.token);
        i = cls.next;
        continue;
      }
      tokens.push({ t: "lit", c });
      i++;
      continue;
    }
    if (c === BACKSLASH && i + 1 < p.length) {
      tokens.push({ t: "lit", c: p[i + 1] });
      i += 2;
      continue;
    }
    tokens.push({ t: "lit", c });
    i++;
  }
  return tokens;
}

// A character class starting right after its "[", or none when it is not a valid one.
function readClass(p: number[], start: number): { token: Token; next: number } | null {
  const BACKSLASH = 0x5c;
  const CLOSE = 0x5d;
  const DASH = 0x2d;
  let j = start;
  let negated = false;
  if (p[j] === 0x21 || p[j] === 0x5e) {
    negated = true;
    j++;
  }
  const ranges: [number, number][] = [];
  let first = true;
  for (;;) {
    if (j >= p.length) return null;
    if (p[j] === CLOSE && !first) return { token: { t: "class", negated, ranges }, next: j + 1 };
    if (p[j] === SLASH) return null;
    let lo: number;
    if (p[j] === BACKSLASH) {
      if (j + 1 >= p.length) return null;
      lo = p[j + 1];
      j += 2;
    } else {
      lo = p[j];
      j++;
    }
    first = false;
    if (p[j] === DASH && j + 1 < p.length && p[j + 1] !== CLOSE) {
      let hi: number;
      if (p[j + 1] === BACKSLASH) {
        if (j + 2 >= p.length) return null;
        hi = p[j + 2];
        j += 3;
      } else {
        hi = p[j + 1];
        j += 2;
      }
      if (hi === SLASH) return null;
      ranges.push([lo, hi]);
    } else {
      ranges.push([lo, lo]);
    }
  }
}

// Whether the tokens from index `ti` match the text from `pos` to its end. `failed`
// holds the (token, position) pairs that already failed for this rule and text.
function matchFrom(tokens: Token[], text: number[], ti: number, pos: number, failed: Set<number>): boolean {
  if (ti === tokens.length) return pos === text.length;
  const state = ti * (text.length + 1) + pos;
  if (failed.has(state)) return false;
  let ok = false;
  const token = tokens[ti];
  switch (token.t) {
    case "lit":
      ok = pos < text.length && text[pos] === token.c && matchFrom(tokens, text, ti + 1, pos + 1, failed);
      break;
    case "any":
      ok = pos < text.length && text[pos] !== SLASH && matchFrom(tokens, text, ti + 1, pos + 1, failed);
      break;
    case "class": {
      const c = text[pos];
      if (pos < text.length && c !== SLASH) {
        const inside = token.ranges.some(([lo, hi]) => c >= lo && c <= hi);
        ok = inside !== token.negated && matchFrom(tokens, text, ti + 1, pos + 1, failed);
      }
      break;
    }
    case "star":
      for (let p = pos; ; p++) {
        if (matchFrom(tokens, text, ti + 1, p, failed)) {
          ok = true;
          break;
        }
        if (p >= text.length || text[p] === SLASH) break;
      }
      break;
    case "all":
      ok = true;
      break;
    case "dirs":
      ok = matchFrom(tokens, text, ti + 1, pos, failed);
      for (let q = pos; !ok && q < text.length; q++) {
        if (text[q] === SLASH) ok = matchFrom(tokens, text, ti + 1, q + 1, failed);
      }
      break;
  }
  if (!ok) failed.add(state);
  return ok;
}

export function ruleMatches(rule: Rule, relative: string): boolean {
  const text = codePoints(relative);
  // A failed pair fails the same way whichever position the attempt started from.
  const failed = new Set<number>();
  if (matchFrom(rule.tokens, text, 0, 0, failed)) return true;
  if (rule.anchored) return false;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === SLASH && matchFrom(rule.tokens, text, 0, i + 1, failed)) return true;
  }
  return false;
}

const depth = (base: string) => (base === "" ? 0 : base.split("/").length);
const byUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export class IgnoreRules {
  rules: Rule[] = [];
  private memo = new Map<string, Decision>();

  get size(): number {
    return this.rules.length;
  }

  add(base: string, file: IgnoreFile, text: string): void {
    let room = Math.max(0, MAX_RULES - this.rules.length);
    const body = text.startsWith("\uFEFF") ? text.slice(1) : text;
    for (const raw of body.split("\n")) {
      if (room === 0) break;
      const parsed = parseLine(raw.endsWith("\r") ? raw.slice(0, -1) : raw);
      if (!parsed) continue;
      this.rules.push({ base, file, ...parsed });
      room--;
    }
    this.rules.sort(
      (a, b) =>
        depth(a.base) - depth(b.base) ||
        byUnits(a.base, b.base) ||
        (a.file === b.file ? 0 : a.file === ".gitignore" ? -1 : 1),
    );
    this.memo.clear();
  }

  // The decision from the path's own rules, without looking at its folders.
  decideSelf(path: string, isFolder: boolean, file?: IgnoreFile): Decision {
    const key = `${isFolder ? "d" : "f"}${file ?? ""}\u0000${path}`;
    const known = this.memo.get(key);
    if (known) return known;
    let decision = NOT_IGNORED;
    for (const rule of this.rules) {
      if (file && rule.file !== file) continue;
      if (rule.dirOnly && !isFolder) continue;
      let relative = path;
      if (rule.base) {
        if (!path.startsWith(`${rule.base}/`)) continue;
        relative = path.slice(rule.base.length + 1);
        if (relative === "") continue;
      }
      if (ruleMatches(rule, relative)) decision = { ignored: !rule.negate, by: rule };
    }
    this.memo.set(key, decision);
    return decision;
  }

  // An ignored folder keeps everything in it ignored, whatever "!" rule names a file.
  decideWith(path: string, isFolder: boolean, file?: IgnoreFile): Decision {
    if (this.rules.length === 0) return NOT_IGNORED;
    const segments = path.split("/");
    for (let k = 1; k < segments.length; k++) {
      const folder = this.decideSelf(segments.slice(0, k).join("/"), true, file);
      if (folder.ignored) return folder;
    }
    return this.decideSelf(path, isFolder, file);
  }

  decide(path: string, isFolder: boolean): Decision {
    return this.decideWith(path, isFolder);
  }

  isOverride(path: string, isFolder: boolean): boolean {
    if (!this.rules.some((r) => r.file === ".quorinignore" && r.negate)) return false;
    return this.decideWith(path, isFolder, ".gitignore").ignored && !this.decideWith(path, isFolder).ignored;
  }
}
