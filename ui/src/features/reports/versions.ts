// The version history of a report and the comparison of two versions.
import { isRecord, list, num, text } from "../../shared/decode";
import { decodeFinding, type Version } from "./report";

export type ComparedFinding = { id: string; claim: string; areaLabel: string; path: string; startLine: number; endLine: number };
export type Side = { id: string; commitSha: string; analyzedAt: string };

export type Comparison = {
  base: Side;
  target: Side;
  added: ComparedFinding[];
  removed: ComparedFinding[];
  changed: { before: ComparedFinding; after: ComparedFinding }[];
  unchanged: number;
};

const side = (value: unknown): Side => {
  const s = isRecord(value) ? value : {};
  return { id: text(s.id) ?? "", commitSha: text(s.commitSha) ?? "", analyzedAt: text(s.analyzedAt) ?? "" };
};

const compared = (value: unknown): ComparedFinding => {
  const f = decodeFinding(isRecord(value) ? value : {});
  return { id: f.id, claim: f.claim, areaLabel: f.areaLabel, path: f.path, startLine: f.startLine, endLine: f.endLine };
};

export function decodeComparison(value: unknown): Comparison | null {
  if (!isRecord(value)) return null;
  return {
    base: side(value.base),
    target: side(value.target),
    added: list(value.added).map(compared),
    removed: list(value.removed).map(compared),
    changed: list(value.changed)
      .filter(isRecord)
      .map((c) => ({ before: compared(c.before), after: compared(c.after) })),
    unchanged: num(value.unchanged) ?? 0,
  };
}

const timeOf = (v: Version) => {
  const t = Date.parse(v.analyzedAt);
  return Number.isFinite(t) ? t : -Infinity;
};

// Newest first; versions with the same (or an unreadable) time keep their order.
export function byNewest(versions: readonly Version[]): Version[] {
  return [...versions].sort((a, b) => timeOf(b) - timeOf(a));
}

// The version to compare with by default: the next older one, or the next newer one
// for the oldest; the first other one when the shown version is not listed.
export function defaultPartner(versions: readonly Version[], current: string): string {
  const sorted = byNewest(versions);
  const at = sorted.findIndex((v) => v.id === current);
  if (at < 0) return sorted.find((v) => v.id !== current)?.id ?? "";
  return (sorted[at + 1] ?? sorted[at - 1])?.id ?? "";
}

export function summarySentence(c: Pick<Comparison, "added" | "removed" | "changed" | "unchanged">): string {
  const parts = [
    c.added.length > 0 ? `${c.added.length} new` : "",
    c.removed.length > 0 ? `${c.removed.length} no longer found` : "",
    c.changed.length > 0 ? `${c.changed.length} moved or reworded` : "",
  ].filter(Boolean);
  const unchanged = `${c.unchanged} unchanged`;
  return parts.length > 0 ? `${parts.join(", ")}; ${unchanged}.` : `No findings changed between these versions (${unchanged}).`;
}

export function findingsCount(n: number): string {
  return `${n} ${n === 1 ? "finding" : "findings"}`;
}

export function claimChanged(before: ComparedFinding, after: ComparedFinding): boolean {
  return before.claim !== after.claim;
}

export function placeChanged(before: ComparedFinding, after: ComparedFinding): boolean {
  return before.path !== after.path || before.startLine !== after.startLine || before.endLine !== after.endLine;
}
