// The detail page's change check: when one may start, what it records, and how the
// folder's changes since the last upload read.
import type { CheckRecord, ConnectedFolder } from "../../shared/projects";
import { changeText, hasChanges, type ChangeSummary, type ManifestFile } from "./manifest";

export const CHECK_INTERVAL_MS = 60_000;

export type Baseline = { digest: string; files: ManifestFile[]; skipped: unknown; skippedTotal: number | null; git: unknown };

// "unknown" while it loads; null when the folder has none (or it could not be read).
export type BaselineState = Baseline | null | "unknown";

// What forces a new check. A reload that only brings a new folder record or a new
// last check gives the same key, so saving a check never starts another.
export function checkKey(folder: ConnectedFolder, baseline: BaselineState): string {
  return JSON.stringify([
    folder.id,
    folder.exclusions,
    folder.folderExists,
    folder.lastUpload?.digest ?? null,
    baseline === "unknown" ? "unknown" : (baseline?.digest ?? null),
  ]);
}

export function mayStartCheck(p: {
  folderExists: boolean;
  baseline: BaselineState;
  running: boolean;
  forced: boolean;
  lastStart: number | null;
  now: number;
}): boolean {
  if (!p.folderExists || p.baseline === "unknown" || p.running) return false;
  return p.forced || p.lastStart === null || p.now - p.lastStart >= CHECK_INTERVAL_MS;
}

// The record saved after a check; without a baseline only the digests can be compared.
export function checkRecord(at: string, digest: string, changes: ChangeSummary | null, uploadDigest: string): CheckRecord {
  if (changes) return { at, digest, added: changes.added, changed: changes.changed, removed: changes.removed };
  return { at, digest, added: 0, changed: digest === uploadDigest ? 0 : 1, removed: 0 };
}

export type DoneCheck = { at: number; digest: string; changes: ChangeSummary | null };

export type SinceUpload = { kind: "summary"; summary: ChangeSummary } | { kind: "unknown" };

const NONE: ChangeSummary = { added: 0, changed: 0, removed: 0, files: [] };

// The changes since the last upload, once a check is done for a folder that has one.
export function changesSinceUpload(check: DoneCheck | null, folder: ConnectedFolder): SinceUpload | null {
  if (!check || !folder.lastUpload) return null;
  if (check.changes) return { kind: "summary", summary: check.changes };
  return check.digest === folder.lastUpload.digest ? { kind: "summary", summary: NONE } : { kind: "unknown" };
}

export function isChangedSinceUpload(since: SinceUpload | null): boolean {
  return since !== null && (since.kind === "unknown" || hasChanges(since.summary));
}

export function localChangesText(checking: boolean, folder: ConnectedFolder, since: SinceUpload | null): string {
  if (checking) return "Checking…";
  if (!folder.lastUpload) return "Not analyzed yet";
  if (!since) return "Not checked yet";
  return since.kind === "unknown" ? "Changed (file list not cached)" : changeText(since.summary);
}

export const SHOWN_CHANGED = 8;
