// The text a host holds for each of the editor's models, kept beside the model: the
// model holds it the editor's way (one line ending, the BOM apart), and every change
// the editor makes is handed back as the host's text with only that change in it.
//
// A change is applied to the host's text from the editor's change events, a line window
// at a time, so that a keystroke costs what its lines cost, not what the file does. The
// host's texts of the model's recent states are kept too: when the model's text comes
// back to one it had (undo, redo, or an edit that restores it), the host gets the bytes
// it had then, each line's own ending included.
import type * as Monaco from "monaco-editor/esm/vs/editor/editor.api.js";
import { countEndings, prevailingOf, restoreLines, restoreText, withoutBom, type EndingCounts } from "./fileText";

type Model = Monaco.editor.ITextModel;
type Change = Monaco.editor.IModelContentChange;
type ChangeEvent = Monaco.editor.IModelContentChangedEvent;

const BOM = "\ufeff";
const LINE_END = /\r\n|\r|\n/g;
const CR = 13;
const LF = 10;

// How much of the host's earlier texts a model keeps, in characters and in states, and
// how many states of one fingerprint (two texts may share one).
const HISTORY_CHARS = 1 << 24;
const HISTORY_STATES = 2000;
const SAME_KEY = 8;

// The host's text is kept in blocks of whole lines of about this many characters: a
// change rewrites its block only, and the whole text is the blocks joined, which the
// engine does without copying them.
const BLOCK = 4096;

// A state's text, the fingerprint of the model's text then, and the hash of its bytes.
type Snapshot = { host: string; key: string; bytes: number };

// Whole lines of the host's text, where each starts in `text`, and the hashes of its
// lines. Every block but the last ends with a line ending.
type Block = { text: string; starts: number[] } & Hashes;

// Hashes of lines in order, of their texts alone and of their texts and endings, that
// the hashes of the lines before them extend: each is the hash before, times `power`,
// plus its own.
type Hashes = { textHash: number; bytesHash: number; power: number };

type Record = {
  bom: string;
  blocks: Block[];
  // The host's text, joined once it is asked for after a change.
  joined: string | null;
  counts: EndingCounts;
  // The hashes of all lines, made once they are asked for after a change.
  hashes: Hashes | null;
  // The model's version that the record stands for.
  version: number;
  // Whether the host's text changed since the host last gave it or was handed it.
  changed: boolean;
  // Set while the host's own text goes into the model.
  taking: boolean;
  // The host's texts of earlier states, by the model's alternative version id and by
  // the fingerprint of the model's text, newest last.
  byVersion: Map<number, Snapshot>;
  byText: Map<string, Snapshot[]>;
  kept: number;
};

const records = new WeakMap<Model, Record>();

// How many changes left the record unlike the model and were followed by reading the
// model's whole text instead: none, unless a change was applied wrongly.
let strays = 0;
export const strayChanges = () => strays;

const MULTIPLIER = 0x01000193;

function hashLine(text: string, end: string): [number, number] {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), MULTIPLIER);
  const textOnly = h;
  for (let i = 0; i < end.length; i++) h = Math.imul(h ^ end.charCodeAt(i), MULTIPLIER);
  return [textOnly, Math.imul(h ^ 0xff, MULTIPLIER)];
}

const LINE_STEP = 0x2f0b3a49 | 1;

// `lines` after `before`.
function extend(before: Hashes, lines: Hashes): Hashes {
  return {
    textHash: (Math.imul(before.textHash, lines.power) + lines.textHash) | 0,
    bytesHash: (Math.imul(before.bytesHash, lines.power) + lines.bytesHash) | 0,
    power: Math.imul(before.power, lines.power),
  };
}

const NO_LINES: Hashes = { textHash: 0, bytesHash: 0, power: 1 };

// A block of the whole lines `text`, the file's last when `endsFile`: its last line may
// have no ending.
function blockOf(text: string, endsFile: boolean): Block {
  const starts: number[] = [];
  let hashes = NO_LINES;
  let start = 0;
  const add = (end: number, endLength: number) => {
    const [t, b] = hashLine(text.slice(start, end), text.slice(end, end + endLength));
    starts.push(start);
    hashes = extend(hashes, { textHash: t, bytesHash: b, power: LINE_STEP });
  };
  LINE_END.lastIndex = 0;
  for (let m = LINE_END.exec(text); m; m = LINE_END.exec(text)) {
    add(m.index, m[0].length);
    start = m.index + m[0].length;
  }
  if (start < text.length || endsFile) add(text.length, 0);
  return { text, starts, ...hashes };
}

// `text`, whole lines, cut into blocks of about BLOCK characters.
function blocksOf(text: string, endsFile: boolean): Block[] {
  const blocks: Block[] = [];
  let from = 0;
  while (from < text.length || (endsFile && blocks.length === 0)) {
    let to = text.length;
    if (to - from > 2 * BLOCK) {
      LINE_END.lastIndex = from + BLOCK;
      const m = LINE_END.exec(text);
      if (m && m.index + m[0].length < text.length) to = m.index + m[0].length;
    }
    blocks.push(blockOf(text.slice(from, to), endsFile && to === text.length));
    from = to;
  }
  return blocks;
}

function hashesOf(r: Record): Hashes {
  r.hashes ??= r.blocks.reduce<Hashes>(extend, NO_LINES);
  return r.hashes;
}

// The texts joined as a balanced tree, so that reading it later is no deep walk.
function joinAll(texts: string[], from = 0, to = texts.length): string {
  if (to - from <= 2) return to - from === 2 ? texts[from] + texts[from + 1] : (texts[from] ?? "");
  const middle = (from + to) >> 1;
  return joinAll(texts, from, middle) + joinAll(texts, middle, to);
}

// The host's text without its BOM.
function bodyOf(r: Record): string {
  r.joined ??= joinAll(r.blocks.map((b) => b.text));
  return r.joined;
}

const hostOf = (r: Record) => r.bom + bodyOf(r);

// A record of the host's text `host`, for a model at `version`.
function recordOf(host: string, version: number, earlier?: Record): Record {
  const bom = host.startsWith(BOM) ? BOM : "";
  const body = host.slice(bom.length);
  const counts: EndingCounts = new Map();
  countEndings(counts, body);
  return {
    bom,
    blocks: blocksOf(body, true),
    joined: body,
    counts,
    hashes: null,
    version,
    changed: earlier?.changed ?? false,
    taking: false,
    byVersion: earlier?.byVersion ?? new Map(),
    byText: earlier?.byText ?? new Map(),
    kept: earlier?.kept ?? 0,
  };
}

// Puts a new record of `host` in place of `r`, keeping its history.
function rebuild(model: Model, r: Record, host: string): Record {
  const next = recordOf(host, model.getVersionId(), r);
  next.changed = r.changed || host !== hostOf(r);
  records.set(model, next);
  return next;
}

function lineCount(r: Record): number {
  let n = 0;
  for (const b of r.blocks) n += b.starts.length;
  return n;
}

function bodyLength(r: Record): number {
  let length = 0;
  for (const b of r.blocks) length += b.text.length;
  return length;
}

// The length of the model's text for the record's lines when every ending is `eol`.
function modelLength(r: Record, eol: string): number {
  let endings = 0;
  let chars = 0;
  for (const [end, n] of r.counts) {
    endings += n;
    chars += end.length * n;
  }
  return bodyLength(r) - chars + endings * eol.length;
}

// The model's text, told apart by its length, its lines and their hashes.
const textKey = (r: Record, eol: string) => `${modelLength(r, eol)}:${lineCount(r)}:${hashesOf(r).textHash}`;

// The block that holds line `line` (1-based), and the line's index in it.
function blockAt(r: Record, line: number): [number, number] {
  let first = 1;
  for (let i = 0; i < r.blocks.length; i++) {
    const n = r.blocks[i].starts.length;
    if (line < first + n) return [i, line - first];
    first += n;
  }
  return [-1, -1];
}

// Applies one change of the model's text, in the coordinates of the text before it.
function applyChange(r: Record, change: Change): boolean {
  const { startLineNumber: firstLine, startColumn, endLineNumber: lastLine, endColumn } = change.range;
  const [bi, first] = blockAt(r, firstLine);
  const [bj, lastInJ] = blockAt(r, lastLine);
  if (bi < 0 || bj < 0) return false;
  // A change over several blocks makes them one.
  let last = lastInJ;
  if (bj > bi) {
    const text = r.blocks.slice(bi, bj + 1).map((b) => b.text).join("");
    r.blocks.splice(bi, bj - bi + 1, blockOf(text, bj === r.blocks.length - 1));
    last = lastLine - firstLine + first;
  }
  const block = r.blocks[bi];
  const endsFile = bi === r.blocks.length - 1;
  const from = block.starts[first];
  const to = last + 1 < block.starts.length ? block.starts[last + 1] : block.text.length;
  const lastStart = block.starts[last];
  // The character on each side of the block, for the endings that meet there.
  const before = bi > 0 ? r.blocks[bi - 1].text.slice(-1) : "";
  const after = endsFile ? "" : r.blocks[bi + 1].text.charAt(0);
  const was = before + block.text + after;
  const at = before.length;
  const edited = block.text.slice(from, from + startColumn - 1) + change.text + block.text.slice(lastStart + endColumn - 1, to);
  const written = restoreLines(was, at + from, at + to, edited, () => prevailingOf(r.counts, bodyOf(r)));
  // A window whose first ending would join a CR before it is read again as a whole.
  if (was.charCodeAt(at + from - 1) === CR && written.charCodeAt(0) === LF) return false;
  const old = block.text.slice(from, to);
  if (written === old) return true;
  countEndings(r.counts, block.text, from, to, -1);
  countEndings(r.counts, written);
  const text = block.text.slice(0, from) + written + block.text.slice(to);
  const parts = text.length > 2 * BLOCK ? blocksOf(text, endsFile) : [blockOf(text, endsFile)];
  r.blocks.splice(bi, 1, ...parts.filter((b) => b.starts.length > 0));
  r.joined = null;
  r.hashes = null;
  r.changed = true;
  return true;
}

// Keeps the host's text of the model's state now, for a later return to it.
function remember(model: Model, r: Record): void {
  const version = model.getAlternativeVersionId();
  const host = hostOf(r);
  const old = r.byVersion.get(version);
  if (old) {
    r.byVersion.delete(version);
    r.kept -= old.host.length;
  }
  const snapshot: Snapshot = { host, key: textKey(r, model.getEOL()), bytes: hashesOf(r).bytesHash };
  r.byVersion.set(version, snapshot);
  const same = (r.byText.get(snapshot.key) ?? []).filter((s) => !sameBytes(s, r) && s !== old);
  r.byText.set(snapshot.key, [...same.slice(1 - SAME_KEY), snapshot]);
  r.kept += host.length;
  for (const [v, s] of r.byVersion) {
    if (r.kept <= HISTORY_CHARS && r.byVersion.size <= HISTORY_STATES) break;
    r.byVersion.delete(v);
    r.kept -= s.host.length;
    const left = r.byText.get(s.key)?.filter((t) => t !== s) ?? [];
    if (left.length) r.byText.set(s.key, left);
    else r.byText.delete(s.key);
  }
}

// Whether the state's bytes are the record's, told by their length and hash: comparing
// the texts themselves would cost a read of the whole file. Were two texts ever told
// alike wrongly, the record would keep its own bytes, which are as good a restore.
const sameBytes = (s: Snapshot, r: Record) => s.bytes === hashesOf(r).bytesHash && s.host.length === r.bom.length + bodyLength(r);

// The model's text as a host's text `host` would show it.
const shownAs = (host: string, eol: string) => withoutBom(host).replace(LINE_END, eol);

// An earlier state the model's text is back at, when its bytes differ from the record's.
function earlierState(model: Model, r: Record): Snapshot | null {
  const back = r.byVersion.get(model.getAlternativeVersionId());
  // A state reached by undo or redo has the model's text then.
  if (back) return sameBytes(back, r) ? null : back;
  const eol = model.getEOL();
  const found = r.byText.get(textKey(r, eol)) ?? [];
  if (found.some((s) => sameBytes(s, r))) return null;
  // One found by its fingerprint is checked: two texts may share it.
  let shown: string | undefined;
  for (let i = found.length - 1; i >= 0; i--) {
    shown ??= model.getValue();
    if (shownAs(found[i].host, eol) === shown) return found[i];
  }
  return null;
}

// Brings the record up to the model's state after `e`.
function follow(model: Model, e: ChangeEvent): void {
  let r = records.get(model);
  if (!r || e.versionId <= r.version) return;
  if (r.taking) {
    r.version = e.versionId;
    return;
  }
  let exact = !e.isFlush && !e.isEolChange;
  for (const change of e.changes) if (exact) exact = applyChange(r, change);
  r.version = e.versionId;
  const astray = exact && (lineCount(r) !== model.getLineCount() || modelLength(r, model.getEOL()) !== model.getValueLength());
  if (astray) strays++;
  if (!exact || astray) r = rebuild(model, r, restoreText(hostOf(r), model.getValue()));
  const earlier = earlierState(model, r);
  if (earlier) r = rebuild(model, r, earlier.host);
  remember(model, r);
}

// The host's text for the model. When the model already holds it, only the record
// changes: a model made from the text, or shown again, gets no edit and no undo step.
// Otherwise the model takes the text as one step the candidate can undo.
export function takeHostText(model: Model, text: string): void {
  let r = records.get(model);
  if (r && hostOf(r) === text) {
    r.changed = false;
    return;
  }
  if (!r) model.onDidChangeContent((e) => follow(model, e));
  r = recordOf(text, model.getVersionId(), r);
  r.changed = false;
  records.set(model, r);
  const shown = model.getValue();
  if (shown !== withoutBom(text) && restoreText(text, shown) !== text) {
    r.taking = true;
    try {
      model.pushStackElement();
      model.pushEditOperations([], [{ range: model.getFullModelRange(), text: withoutBom(text) }], () => null);
      model.pushStackElement();
    } finally {
      r.taking = false;
    }
    r.version = model.getVersionId();
  }
  remember(model, r);
}

// After a change of the model's text: the host's text with that change, or null when
// the host's text stays as it was (the change was the host's own, or undid nothing).
export function editedText(model: Model, e?: ChangeEvent): string | null {
  if (e) follow(model, e);
  const r = records.get(model);
  if (!r) return model.getValue();
  if (!r.changed) return null;
  r.changed = false;
  return hostOf(r);
}

// The host's text for the model as it stands now.
export function hostText(model: Model): string {
  const r = records.get(model);
  return r ? hostOf(r) : model.getValue();
}
