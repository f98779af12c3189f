// A file's text as the candidate edited it, with nothing else changed. A code editor
// holds one line ending for a whole file and keeps a leading BOM apart from the text,
// so the text it hands back has every line ending made alike and no BOM. Given the
// file's text before the edit, `restoreText` puts back what the editor dropped: the
// BOM, and each line's own ending where the line is still there; lines the candidate
// added take the ending most of the file's lines have.

const BOM = "\ufeff";

// Only CR, LF and CRLF end a line, as in the editor; U+2028, U+2029 and U+0085 are
// ordinary characters of a line.
const LINE_END = /\r\n|\r|\n/g;
const CR = 13;
const LF = 10;

// Beyond this many inserted and removed lines, a change pairs its lines by position
// instead: the work of finding the kept lines grows with it.
const MAX_CHANGED_LINES = 500;

type Lines = { texts: string[]; ends: string[] };

// Each line's text and the ending after it; the last line's ending is "".
function splitLines(text: string): Lines {
  const texts: string[] = [];
  const ends: string[] = [];
  let start = 0;
  for (const m of text.matchAll(LINE_END)) {
    texts.push(text.slice(start, m.index));
    ends.push(m[0]);
    start = m.index + m[0].length;
  }
  texts.push(text.slice(start));
  ends.push("");
  return { texts, ends };
}

// The length of the line ending that starts at `i`, or 0.
function endingAt(text: string, i: number): number {
  const c = text.charCodeAt(i);
  if (c === LF) return 1;
  return c === CR ? (text.charCodeAt(i + 1) === LF ? 2 : 1) : 0;
}

// The length of the line ending that ends just before `i`, or 0.
function endingBefore(text: string, i: number): number {
  const c = text.charCodeAt(i - 1);
  if (c === CR) return 1;
  return c === LF ? (text.charCodeAt(i - 2) === CR ? 2 : 1) : 0;
}

// How many lines end with each ending, counted over part of a text.
export type EndingCounts = Map<string, number>;

// Adds (or with `sign` -1 takes away) the endings of `text.slice(from, to)` to `counts`.
export function countEndings(counts: EndingCounts, text: string, from = 0, to = text.length, sign = 1): void {
  for (let i = from; i < to; i++) {
    const n = endingAt(text, i);
    if (!n) continue;
    const end = n === 2 ? "\r\n" : text[i];
    counts.set(end, (counts.get(end) ?? 0) + sign);
    i += n - 1;
  }
}

// The ending most lines of `text` have, its `counts`; on a tie the first of them seen.
// Null with no line ending at all.
export function prevailingOf(counts: EndingCounts, text: string): string | null {
  const most = Math.max(0, ...counts.values());
  if (most === 0) return null;
  const tied = [...counts].filter(([, n]) => n === most).map(([end]) => end);
  if (tied.length === 1) return tied[0];
  for (let i = 0; i < text.length; i++) {
    const n = endingAt(text, i);
    if (!n) continue;
    const end = n === 2 ? "\r\n" : text[i];
    if (tied.includes(end)) return end;
    i += n - 1;
  }
  return tied[0];
}

function prevailingEnding(text: string): string | null {
  const counts: EndingCounts = new Map();
  countEndings(counts, text);
  return prevailingOf(counts, text);
}

// Index pairs [i, j] of lines a[i] === b[j] that a shortest line diff keeps, in order,
// or null when more than `limit` lines were inserted and removed.
function keptLines(a: string[], b: string[], limit: number): [number, number][] | null {
  const n = a.length;
  const m = b.length;
  const bound = Math.min(n + m, limit);
  const offset = bound + 1;
  // v[offset + k]: the furthest x reached on diagonal k = x - y.
  const v = new Int32Array(2 * bound + 3);
  const trace: Int32Array[] = [];
  for (let d = 0; d <= bound; d++) {
    trace.push(v.slice(offset - d - 1, offset + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) return backtrack(trace, d, n, m);
    }
  }
  return null;
}

// Walks the diff back from the end, collecting the diagonal steps: the kept lines.
function backtrack(trace: Int32Array[], last: number, n: number, m: number): [number, number][] {
  const kept: [number, number][] = [];
  let x = n;
  let y = m;
  for (let d = last; d > 0; d--) {
    // trace[d] holds diagonals -d-1 .. d+1 as they were before step d.
    const at = (k: number) => trace[d][k + d + 1];
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const prevK = down ? k + 1 : k - 1;
    const prevX = at(prevK);
    const startX = down ? prevX : prevX + 1;
    while (x > startX) {
      x--;
      y--;
      kept.push([x, y]);
    }
    x = prevX;
    y = prevX - prevK;
  }
  while (x > 0 && y > 0) {
    x--;
    y--;
    kept.push([x, y]);
  }
  return kept.reverse();
}

// For each line of `now`, the index of the line of `was` it stands for, or -1 for a
// line added. Kept lines pair with themselves. Within a run of changed lines, lines pair
// by position counted from the run's end: a line edited in place keeps its ending, and
// where an edit split or joined lines, the ending after the edit stays after it.
function pairLines(was: string[], now: string[]): Int32Array {
  const pairs = new Int32Array(now.length).fill(-1);
  let head = 0;
  while (head < was.length && head < now.length && was[head] === now[head]) {
    pairs[head] = head;
    head++;
  }
  let tail = 0;
  while (tail < was.length - head && tail < now.length - head && was[was.length - 1 - tail] === now[now.length - 1 - tail]) {
    pairs[now.length - 1 - tail] = was.length - 1 - tail;
    tail++;
  }
  const a = was.slice(head, was.length - tail);
  const b = now.slice(head, now.length - tail);
  const kept = keptLines(a, b, MAX_CHANGED_LINES) ?? [];
  let i = 0;
  let j = 0;
  for (const [ki, kj] of [...kept, [a.length, b.length]]) {
    for (let step = 1; step <= kj - j && step <= ki - i; step++) pairs[head + kj - step] = head + ki - step;
    if (kj < b.length) pairs[head + kj] = head + ki;
    i = ki + 1;
    j = kj + 1;
  }
  return pairs;
}

export function withoutBom(text: string): string {
  return text.startsWith(BOM) ? text.slice(BOM.length) : text;
}

// Where the lines alike but for their endings at the start of `was.slice(from, to)` and
// `edited` end: the start of the first line that differs, in each. Walked a character
// at a time, so a change costs no split of all the lines.
function alikeHead(was: string, from: number, to: number, edited: string): [number, number] {
  let i = from;
  let j = 0;
  let head: [number, number] = [from, 0];
  while (i < to && j < edited.length) {
    const a = endingAt(was, i);
    const b = endingAt(edited, j);
    if (a && b) {
      i += a;
      j += b;
      head = [i, j];
    } else if (!a && !b && was.charCodeAt(i) === edited.charCodeAt(j)) {
      i++;
      j++;
    } else break;
  }
  return head;
}

// Where the lines alike at the end of both start, not before `head`.
function alikeTail(was: string, to: number, edited: string, head: [number, number]): [number, number] {
  let i = to;
  let j = edited.length;
  let tail: [number, number] = [i, j];
  while (i > head[0] && j > head[1]) {
    const a = endingBefore(was, i);
    const b = endingBefore(edited, j);
    if (a && b) {
      tail = [i, j];
      i -= a;
      j -= b;
    } else if (!a && !b && was.charCodeAt(i - 1) === edited.charCodeAt(j - 1)) {
      i--;
      j--;
    } else break;
  }
  return tail;
}

// The text to write for `edited`, the editor's text of a file whose text was `base`.
export function restoreText(base: string, edited: string): string {
  const bom = base.startsWith(BOM) ? BOM : "";
  const was = withoutBom(base);
  return bom + restoreLines(was, 0, was.length, edited, () => prevailingEnding(was));
}

// The text to write in place of the whole lines `was.slice(from, to)` of a file's text
// (its BOM apart), given `edited`, the editor's text for them. `prevailing` gives the
// ending most of the file's lines have.
export function restoreLines(was: string, from: number, to: number, edited: string, prevailing: () => string | null): string {
  // The lines alike at both ends are the file's own text; only those between them are
  // paired and diffed.
  const [head, editedHead] = alikeHead(was, from, to, edited);
  const [tail, editedTail] = alikeTail(was, to, edited, [head, editedHead]);
  const before = splitLines(was.slice(head, tail));
  const now = splitLines(edited.slice(editedHead, editedTail));
  // Before the lines kept at the end, the split's last line is no line but where they start.
  if (tail < was.length) {
    before.texts.pop();
    before.ends.pop();
    now.texts.pop();
    now.ends.pop();
  }
  const pairs = pairLines(before.texts, now.texts);
  let added: string | null | undefined;
  const out: string[] = [was.slice(from, head)];
  // An empty line ended by LF right after a CR would read back as one CRLF, a line
  // lost: such a line of the change ends with CR instead, and before the kept lines
  // at the end, the CR becomes CRLF.
  let afterCR = head > 0 && was.charCodeAt(head - 1) === CR;
  let lastEnd = 0;
  for (let k = 0; k < now.texts.length; k++) {
    const text = now.texts[k];
    const own = now.ends[k];
    const kept = pairs[k] < 0 ? "" : before.ends[pairs[k]];
    if (own && !kept && added === undefined) added = prevailing();
    let end = own && (kept || added || own);
    if (end === "\n" && text === "" && afterCR) end = "\r";
    out.push(text, end);
    if (end) lastEnd = out.length - 1;
    if (end || text) afterCR = end === "\r";
  }
  if (afterCR && was.charCodeAt(tail) === LF) out[lastEnd] += "\n";
  out.push(was.slice(tail, to));
  return out.join("");
}
