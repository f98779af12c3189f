// The ".gitignore" and ".quorinignore" rules of a connected folder (and the exclude files
// of its git repository, which the native listing applies): which paths they leave out,
// by which rule, and which files only a ".quorinignore" "!" rule brings back.

export type IgnoreFile = ".gitignore" | ".quorinignore" | ".git/info/exclude" | "core.excludesFile";

export type Token =
  | { t: "lit"; c: number }
  | { t: "any" }
  | { t: "class"; negated: boolean; ranges: [number, number][]; named: number; malformed: boolean }
  | { t: "star" }
  | { t: "all" }
  | { t: "dirs" };

// How a rule is matched, found once when it is compiled: a plain name, a "*" and a
// name, a name and a "*", the tokens in general, or nothing at all.
type Shape = "exact" | "suffix" | "prefix" | "general" | "never";

export type Rule = {
  base: string;
  file: IgnoreFile;
  pattern: string;
  negate: boolean;
  dirOnly: boolean;
  anchored: boolean;
  tokens: Token[];
  shape: Shape;
  // Only the last piece of a subject can match.
  lastPiece: boolean;
  // The first token to match with ("**/" before a name is passed over).
  start: number;
  // The text of "exact", "suffix" and "prefix"; what "general" begins with.
  literal: number[];
  // What "general" ends with.
  tail: number[];
};

export type Decision = { ignored: boolean; by: Rule | null };

export const MAX_RULES = 5_000;
const MAX_LINE = 1_024;
const DESCRIPTION_MAX = 200;

const SLASH = 0x2f;
const NOT_IGNORED: Decision = { ignored: false, by: null };

const codePoints = (s: string) => Array.from(s, (c) => c.codePointAt(0)!);

// The exclude files speak for the whole work tree and rank below every ignore file,
// core.excludesFile lowest, as git ranks them.
const isExcludeFile = (file: IgnoreFile) => file === ".git/info/exclude" || file === "core.excludesFile";
const rank = (file: IgnoreFile) => (file === "core.excludesFile" ? 0 : file === ".git/info/exclude" ? 1 : 2);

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
  const tokens = tokenize(pattern);
  return { pattern, negate, dirOnly, anchored, tokens, ...shapeOf(tokens, anchored) };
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

// POSIX bracket classes ("[:digit:]"), as git's own character table has them: ASCII only.
const NAMED_CLASSES: Record<string, (c: number) => boolean> = {
  alnum: (c) => isDigit(c) || isUpper(c) || isLower(c),
  alpha: (c) => isUpper(c) || isLower(c),
  blank: (c) => c === 0x20 || c === 0x09,
  cntrl: (c) => c < 0x20 || c === 0x7f,
  digit: (c) => isDigit(c),
  graph: (c) => c >= 0x21 && c <= 0x7e,
  lower: (c) => isLower(c),
  print: (c) => c >= 0x20 && c <= 0x7e,
  punct: (c) => c >= 0x21 && c <= 0x7e && !isDigit(c) && !isUpper(c) && !isLower(c),
  space: (c) => c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d,
  upper: (c) => isUpper(c),
  xdigit: (c) => isDigit(c) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66),
};
const NAMED_ORDER = Object.keys(NAMED_CLASSES);
function isDigit(c: number) {
  return c >= 0x30 && c <= 0x39;
}
function isUpper(c: number) {
  return c >= 0x41 && c <= 0x5a;
}
function isLower(c: number) {
  return c >= 0x61 && c <= 0x7a;
}
// Each ASCII character's classes, one bit per name in NAMED_ORDER.
const NAMED_OF: number[] = Array.from({ length: 128 }, (_, c) =>
  NAMED_ORDER.reduce((bits, name, k) => (NAMED_CLASSES[name](c) ? bits | (1 << k) : bits), 0),
);

// A character class starting right after its "[", or none when it is not a valid one.
function readClass(p: number[], start: number): { token: Token; next: number } | null {
  const BACKSLASH = 0x5c;
  const CLOSE = 0x5d;
  const DASH = 0x2d;
  const COLON = 0x3a;
  let j = start;
  let negated = false;
  if (p[j] === 0x21 || p[j] === 0x5e) {
    negated = true;
    j++;
  }
  const ranges: [number, number][] = [];
  let named = 0;
  let malformed = false;
  let first = true;
  for (;;) {
    if (j >= p.length) return null;
    if (p[j] === CLOSE && !first) return { token: { t: "class", negated, ranges, named, malformed }, next: j + 1 };
    if (p[j] === SLASH) return null;
    first = false;
    // "[:name:]" up to the first "]"; without the closing ":" the "[" is a member.
    if (p[j] === 0x5b && p[j + 1] === COLON) {
      let close = j + 2;
      while (close < p.length && p[close] !== CLOSE) close++;
      if (close < p.length && close >= j + 3 && p[close - 1] === COLON) {
        const k = NAMED_ORDER.indexOf(String.fromCodePoint(...p.slice(j + 2, close - 1)));
        if (k < 0) malformed = true;
        else named |= 1 << k;
        // A "-" after a named class is a member, never a range.
        j = close + 1;
        continue;
      }
    }
    let lo: number;
    if (p[j] === BACKSLASH) {
      if (j + 1 >= p.length) return null;
      lo = p[j + 1];
      j += 2;
    } else {
      lo = p[j];
      j++;
    }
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

type Matching = Pick<Rule, "shape" | "lastPiece" | "start" | "literal" | "tail">;

function shapeOf(tokens: Token[], anchored: boolean): Matching {
  const none: Matching = { shape: "never", lastPiece: false, start: 0, literal: [], tail: [] };
  if (tokens.some((t) => t.t === "class" && t.malformed)) return none;
  let lastPiece = !anchored;
  let start = 0;
  // "**/" and a name without "/" can only match the last piece.
  if (
    tokens.length > 1 &&
    tokens[0].t === "dirs" &&
    tokens.slice(1).every((t) => !(t.t === "lit" && t.c === SLASH) && t.t !== "dirs" && t.t !== "all")
  ) {
    start = 1;
    lastPiece = true;
  }
  const text = (from: number, to: number) => tokens.slice(from, to).map((t) => (t.t === "lit" ? t.c : 0));
  const isLit = (t: Token) => t.t === "lit";
  let firstOther = start;
  while (firstOther < tokens.length && isLit(tokens[firstOther])) firstOther++;
  if (firstOther === tokens.length) return { shape: "exact", lastPiece, start, literal: text(start, tokens.length), tail: [] };
  const oneStar = tokens[firstOther].t === "star" && tokens.slice(firstOther + 1).every(isLit);
  if (lastPiece && oneStar && firstOther === start)
    return { shape: "suffix", lastPiece, start, literal: text(firstOther + 1, tokens.length), tail: [] };
  if (lastPiece && oneStar && firstOther + 1 === tokens.length)
    return { shape: "prefix", lastPiece, start, literal: text(start, firstOther), tail: [] };
  let lastOther = tokens.length;
  while (isLit(tokens[lastOther - 1])) lastOther--;
  return { shape: "general", lastPiece, start, literal: text(start, firstOther), tail: text(lastOther, tokens.length) };
}

function inClass(token: Extract<Token, { t: "class" }>, c: number): boolean {
  const inside = (c < 128 && (NAMED_OF[c] & token.named) !== 0) || token.ranges.some(([lo, hi]) => c >= lo && c <= hi);
  return inside !== token.negated;
}

// Whether tokens[from..] match the text from `pos` to its end. Every live token position
// moves at once over each character, so no pair of position and character is looked at
// twice, however many stars the pattern holds. Position t stands before token t; a "**/"
// that has begun its run of folders sits at accept + 1 + t, where only a "/" lets it go on.
export function matchAt(tokens: Token[], from: number, text: number[], pos: number): boolean {
  const accept = tokens.length;
  let live = new Uint8Array(2 * accept + 1);
  let next = new Uint8Array(2 * accept + 1);
  // What a position reaches without a character: the rest after "*" and "**/"; "/**" at
  // the end takes everything that remains.
  const close = (set: Uint8Array) => {
    for (let t = from; t < accept; t++) {
      if (!set[t]) continue;
      const kind = tokens[t].t;
      if (kind === "all") return true;
      if (kind === "star" || kind === "dirs") set[t + 1] = 1;
    }
    return false;
  };
  live[from] = 1;
  if (close(live)) return true;
  for (let p = pos; p < text.length; p++) {
    const c = text[p];
    next.fill(0);
    let any = false;
    for (let at = from; at < live.length; at++) {
      if (!live[at] || at === accept) continue;
      any = true;
      if (at > accept) {
        next[at] = 1;
        if (c === SLASH) next[at - accept] = 1;
        continue;
      }
      const token = tokens[at];
      switch (token.t) {
        case "lit":
          if (c === token.c) next[at + 1] = 1;
          break;
        case "any":
          if (c !== SLASH) next[at + 1] = 1;
          break;
        case "class":
          if (c !== SLASH && inClass(token, c)) next[at + 1] = 1;
          break;
        case "star":
          if (c !== SLASH) next[at] = 1;
          break;
        case "dirs":
          next[accept + 1 + at] = 1;
          if (c === SLASH) next[at + 1] = 1;
          break;
        case "all":
          break;
      }
    }
    if (!any) return false;
    [live, next] = [next, live];
    if (close(live)) return true;
  }
  return live[accept] === 1;
}

const startsWith = (text: number[], from: number, lit: number[]) =>
  text.length - from >= lit.length && lit.every((c, k) => text[from + k] === c);
const endsWith = (text: number[], from: number, lit: number[]) =>
  text.length - from >= lit.length && lit.every((c, k) => text[text.length - lit.length + k] === c);

// Whether the rule matches a subject (the path below its base): from its start, or, when
// the rule is not anchored, from any position right after a "/". Without a "/" in the
// pattern only the last piece can be matched to its end, so those attempts come down to one.
export function ruleMatches(rule: Rule, relative: string): boolean {
  const text = codePoints(relative);
  return matchesChars(rule, text, text.lastIndexOf(SLASH) + 1);
}

// `lastPiece` is where the subject's last piece starts, the same for every rule tried on it.
function matchesChars(rule: Rule, text: number[], lastPiece: number): boolean {
  const from = rule.lastPiece ? lastPiece : 0;
  switch (rule.shape) {
    case "never":
      return false;
    case "exact":
      return text.length - from === rule.literal.length && startsWith(text, from, rule.literal);
    case "suffix":
      return endsWith(text, from, rule.literal);
    case "prefix":
      return startsWith(text, from, rule.literal);
    case "general":
      return (
        startsWith(text, from, rule.literal) &&
        endsWith(text, from, rule.tail) &&
        matchAt(rule.tokens, rule.start, text, from)
      );
  }
}

const depth = (base: string) => (base === "" ? 0 : base.split("/").length);
const byUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// Which rules a decision asks: those of the exclude files, and those whose folder holds
// the path, as runs of the sorted list.
type Group = { begin: number; end: number };

export class IgnoreRules {
  rules: Rule[] = [];
  private memo = new Map<string, Decision>();
  private groups = new Map<string, Group>();
  private excludeGroups: Group[] = [];
  // Whether any ".quorinignore" rule brings something back: only then can a path be an override.
  private bringsBack = false;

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
      this.rules.push({ base: isExcludeFile(file) ? "" : base, file, ...parsed });
      this.bringsBack ||= file === ".quorinignore" && parsed.negate;
      room--;
    }
    this.rules.sort(
      (a, b) =>
        rank(a.file) - rank(b.file) ||
        depth(a.base) - depth(b.base) ||
        byUnits(a.base, b.base) ||
        (a.file === b.file ? 0 : a.file === ".quorinignore" ? 1 : b.file === ".quorinignore" ? -1 : 0),
    );
    this.groups.clear();
    this.excludeGroups = [];
    for (let i = 0; i < this.rules.length; ) {
      const first = this.rules[i];
      const exclude = isExcludeFile(first.file);
      let j = i + 1;
      while (
        j < this.rules.length &&
        this.rules[j].base === first.base &&
        (exclude ? this.rules[j].file === first.file : !isExcludeFile(this.rules[j].file))
      )
        j++;
      if (exclude) this.excludeGroups.push({ begin: i, end: j });
      else this.groups.set(first.base, { begin: i, end: j });
      i = j;
    }
    this.memo.clear();
  }

  // The decision from the path's own rules, without looking at its folders; `gitOnly`
  // leaves the ".quorinignore" rules out.
  decideSelf(path: string, isFolder: boolean, gitOnly = false): Decision {
    const key = `${isFolder ? "d" : "f"}${gitOnly ? "g" : ""}\u0000${path}`;
    const known = this.memo.get(key);
    if (known) return known;
    const decision = this.lastMatch(path, isFolder, gitOnly);
    this.memo.set(key, decision);
    return decision;
  }

  // The last matching rule decides, so the folders are asked from the deepest up, and
  // the exclude files last.
  private lastMatch(path: string, isFolder: boolean, gitOnly: boolean): Decision {
    const text = codePoints(path);
    const lastPiece = text.lastIndexOf(SLASH) + 1;
    const inGroup = (group: Group, from: number): Decision | null => {
      // The folder of an ignore file is never matched by its own rules.
      if (from >= text.length) return null;
      const subject = from === 0 ? text : text.slice(from);
      for (let r = group.end - 1; r >= group.begin; r--) {
        const rule = this.rules[r];
        if (gitOnly && rule.file === ".quorinignore") continue;
        if (rule.dirOnly && !isFolder) continue;
        if (matchesChars(rule, subject, lastPiece - from)) return { ignored: !rule.negate, by: rule };
      }
      return null;
    };
    // Where each "/" is, in characters for the subject and in units for the folder's name.
    const slashes: number[] = [];
    text.forEach((c, k) => c === SLASH && slashes.push(k));
    const units: number[] = [];
    for (let k = path.indexOf("/"); k >= 0; k = path.indexOf("/", k + 1)) units.push(k);
    for (let k = slashes.length; k >= 0; k--) {
      const base = k === 0 ? "" : path.slice(0, units[k - 1]);
      const group = this.groups.get(base);
      if (!group) continue;
      const decision = inGroup(group, k === 0 ? 0 : slashes[k - 1] + 1);
      if (decision) return decision;
    }
    for (let g = this.excludeGroups.length - 1; g >= 0; g--) {
      const decision = inGroup(this.excludeGroups[g], 0);
      if (decision) return decision;
    }
    return NOT_IGNORED;
  }

  // An ignored folder keeps everything in it ignored, whatever "!" rule names a file.
  decideWith(path: string, isFolder: boolean, gitOnly = false): Decision {
    if (this.rules.length === 0) return NOT_IGNORED;
    const segments = path.split("/");
    let folder = "";
    for (let k = 0; k < segments.length - 1; k++) {
      folder = k === 0 ? segments[0] : `${folder}/${segments[k]}`;
      const decision = this.decideSelf(folder, true, gitOnly);
      if (decision.ignored) return decision;
    }
    return this.decideSelf(path, isFolder, gitOnly);
  }

  decide(path: string, isFolder: boolean): Decision {
    return this.decideWith(path, isFolder);
  }

  // Ignored by git's own rules, brought back by a ".quorinignore" one.
  isOverride(path: string, isFolder: boolean): boolean {
    if (!this.bringsBack) return false;
    return this.decideWith(path, isFolder, true).ignored && !this.decideWith(path, isFolder).ignored;
  }
}
