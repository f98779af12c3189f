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

// How much of the host's earlier texts a model keeps, in characters and in states, and
// how many states of one fingerprint (lines in another order share one).
const HISTORY_CHARS = 1 << 24;
const HISTORY_STATES = 2000;
const SAME_KEY = 8;

type Snapshot = { host: string; key: string; bytes: number };

type Record = {
  bom: string;
  // The host's text without its BOM.
  body: string;
  // Where each of the model's lines starts in `body`, and after them `body.length`.
  starts: Int32Array;
  counts: EndingCounts;
  // Sums of a hash of each line: of its text alone, and of its text and ending.
  textHash: number;
  bytesHash: number;
  // The model's version that the record stands for.
  version: number;
  // The host's text as the host last gave it or was handed it.
  handed: string;
  // Set while the host's own text goes into the model.
  taking: boolean;
  // The host's texts of earlier states, by the model's alternative version id and by
  // the fingerprint of the model's text, newest last.
  byVersion: Map<number, Snapshot>;
  byText: Map<string, Snapshot[]>;
  kept: number;
};

const records = new WeakMap<Model, Record>();

function hashLine(text: string, end: string): [number, number] {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  const textOnly = h;
  for (let i = 0; i < end.length; i++) h = Math.imul(h ^ end.charCodeAt(i), 0x01000193);
  return [textOnly, Math.imul(h ^ 0xff, 0x01000193)];
}

// The lines of `body.slice(from, to)`, whole lines of the host's text: their starts
// (offsets in `body`), and the sums of their hashes. `to` is where a line starts, or the
// end of `body`, whose last line may have no ending.
function scanLines(body: string, from: number, to: number): { starts: number[]; textHash: number; bytesHash: number } {
  const starts: number[] = [];
  let textHash = 0;
  let bytesHash = 0;
  let start = from;
  const add = (end: number, endLength: number) => {
    const [t, b] = hashLine(body.slice(start, end), body.slice(end, end + endLength));
    starts.push(start);
    textHash = (textHash + t) | 0;
    bytesHash = (bytesHash + b) | 0;
  };
  LINE_END.lastIndex = from;
  for (let m = LINE_END.exec(body); m && m.index < to; m = LINE_END.exec(body)) {
    add(m.index, m[0].length);
    start = m.index + m[0].length;
  }
  if (start < to || to === body.length) add(to, 0);
  return { starts, textHash, bytesHash };
}

// A record of the host's text `host`, for a model at `version`.
function recordOf(host: string, version: number, earlier?: Record): Record {
  const bom = host.startsWith(BOM) ? BOM : "";
  const body = host.slice(bom.length);
  const lines = scanLines(body, 0, body.length);
  const counts: EndingCounts = new Map();
  countEndings(counts, body);
  return {
    bom,
    body,
    starts: Int32Array.from([...lines.starts, body.length]),
    counts,
    textHash: lines.textHash,
    bytesHash: lines.bytesHash,
    version,
    handed: earlier?.handed ?? host,
    taking: false,
    byVersion: earlier?.byVersion ?? new Map(),
    byText: earlier?.byText ?? new Map(),
    kept: earlier?.kept ?? 0,
  };
}

// Puts a new record of `host` in place of `r`, keeping its history.
function rebuild(model: Model, r: Record, host: string): Record {
  const next = recordOf(host, model.getVersionId(), r);
  records.set(model, next);
  return next;
}

const lineCount = (r: Record) => r.starts.length - 1;
const hostOf = (r: Record) => r.bom + r.body;

// The length of the model's text for the record's lines when every ending is `eol`.
function modelLength(r: Record, eol: string): number {
  let endings = 0;
  let chars = 0;
  for (const [end, n] of r.counts) {
    endings += n;
    chars += end.length * n;
  }
  return r.body.length - chars + endings * eol.length;
}

// The model's text, told apart by its length, its lines and their hashes.
const textKey = (r: Record, eol: string) => `${modelLength(r, eol)}:${lineCount(r)}:${r.textHash}`;

// Applies one change of the model's text, in the coordinates of the text before it.
function applyChange(r: Record, change: Change): boolean {
  const { startLineNumber: first, startColumn, endLineNumber: last, endColumn } = change.range;
  if (last > lineCount(r)) return false;
  const from = r.starts[first - 1];
  const to = r.starts[last];
  const lastStart = r.starts[last - 1];
  const edited = r.body.slice(from, from + startColumn - 1) + change.text + r.body.slice(lastStart + endColumn - 1, to);
  const was = scanLines(r.body, from, to);
  const written = restoreLines(r.body, from, to, edited, () => prevailingOf(r.counts, r.body));
  const CR = 13;
  const LF = 10;
  // A window whose first ending would join a CR before it is read again as a whole.
  if (from > 0 && r.body.charCodeAt(from - 1) === CR && written.charCodeAt(0) === LF) return false;
  countEndings(r.counts, r.body, from, to, -1);
  r.body = r.body.slice(0, from) + written + r.body.slice(to);
  const end = from + written.length;
  countEndings(r.counts, r.body, from, end);
  const now = scanLines(r.body, from, end);
  r.textHash = (r.textHash - was.textHash + now.textHash) | 0;
  r.bytesHash = (r.bytesHash - was.bytesHash + now.bytesHash) | 0;
  const delta = written.length - (to - from);
  const removed = last - first + 1;
  const starts = now.starts.length === removed ? r.starts : new Int32Array(r.starts.length - removed + now.starts.length);
  if (starts !== r.starts) {
    starts.set(r.starts.subarray(0, first - 1));
    starts.set(r.starts.subarray(last), first - 1 + now.starts.length);
  }
  starts.set(now.starts, first - 1);
  for (let i = first - 1 + now.starts.length; i < starts.length; i++) starts[i] += delta;
  r.starts = starts;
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
  const snapshot: Snapshot = { host, key: textKey(r, model.getEOL()), bytes: r.bytesHash };
  r.byVersion.set(version, snapshot);
  const same = (r.byText.get(snapshot.key) ?? []).filter((s) => s.host !== host && s !== old);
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

// The model's text as a host's text `host` would show it.
const shownAs = (host: string, eol: string) => withoutBom(host).replace(LINE_END, eol);

// An earlier state the model's text is back at, when its bytes differ from the record's.
function earlierState(model: Model, r: Record): Snapshot | null {
  const host = hostOf(r);
  const back = r.byVersion.get(model.getAlternativeVersionId());
  // A state reached by undo or redo has the model's text then.
  if (back) return back.host === host ? null : back;
  const eol = model.getEOL();
  const found = r.byText.get(textKey(r, eol)) ?? [];
  if (found.some((s) => s.bytes === r.bytesHash && s.host === host)) return null;
  // One found by its fingerprint is checked: lines in another order share it.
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
  if (!exact || lineCount(r) !== model.getLineCount() || modelLength(r, model.getEOL()) !== model.getValueLength()) {
    r = rebuild(model, r, restoreText(hostOf(r), model.getValue()));
  }
  const earlier = earlierState(model, r);
  if (earlier) r = rebuild(model, r, earlier.host);
  remember(model, r);
}

// The host's text for the model. When the model already holds it, only the record
// changes: a model made from the text, or shown again, gets no edit and no undo step.
// Otherwise the model takes the text as one step the candidate can undo.
export function takeHostText(model: Model, text: string): void {
  let r = records.get(model);
  if (r?.handed === text) return;
  if (!r) model.onDidChangeContent((e) => follow(model, e));
  r = recordOf(text, model.getVersionId(), r);
  r.handed = text;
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
  const text = hostOf(r);
  if (text === r.handed) return null;
  r.handed = text;
  return text;
}

// The host's text for the model as it stands now.
export function hostText(model: Model): string {
  const r = records.get(model);
  return r ? hostOf(r) : model.getValue();
}
