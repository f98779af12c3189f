// What the review panel shows of a collection, and how the user's exclusions change.
import { byCodeUnits } from "../../shared/projects";
import { byteSize } from "../../shared/tasks";
import type { ManifestFile } from "./manifest";

// Removes an exclusion that is there, or adds it and keeps the list in code-unit order.
export function toggleExclusion(exclusions: readonly string[], entry: string): string[] {
  if (exclusions.includes(entry)) return exclusions.filter((e) => e !== entry);
  return [...exclusions, entry].sort(byCodeUnits);
}

export type FolderGroup = { folder: string; files: ManifestFile[]; bytes: number };

// The root's files first, then each folder in code-unit order.
export function folderGroups(files: ManifestFile[]): FolderGroup[] {
  const groups = new Map<string, FolderGroup>();
  for (const f of files) {
    const cut = f.path.lastIndexOf("/");
    const folder = cut < 0 ? "" : f.path.slice(0, cut);
    let group = groups.get(folder);
    if (!group) {
      group = { folder, files: [], bytes: 0 };
      groups.set(folder, group);
    }
    group.files.push(f);
    group.bytes += f.size;
  }
  return [...groups.values()].sort((a, b) => byCodeUnits(a.folder, b.folder));
}

export const INCLUDED_OPEN_MAX = 40;
export const SHOWN_PER_GROUP = 50;
export const SHOWN_OVERRIDES = 50;
export const SHOWN_CHANGES = 200;

export function overridesTitle(n: number): string {
  return `${n === 1 ? "1 file is" : `${n} files are`} included only because .quorinignore brings back what .gitignore leaves out`;
}

export function readyNote(n: number, serverUrl: string | null, online: boolean, unconfirmed: boolean, overLimit = false): string {
  return (
    `Nothing has left this computer yet. Analyze sends these ${n} files to ${serverUrl ?? "Quorin"}, which checks them against this list before saving.` +
    (online ? "" : " Connect to the internet to analyze.") +
    (unconfirmed ? " Confirm the files brought back by .quorinignore first." : "") +
    (overLimit ? " Leave out folders until the files fit in one upload." : "")
  );
}

const count = (n: number) => n.toLocaleString("en-US");

// How far the review's reading is.
export function readingText(p: { read: number; total: number; bytes: number; totalBytes: number }): string {
  return `Read ${count(p.read)} of ${count(p.total)} files · ${byteSize(p.bytes)} of ${byteSize(p.totalBytes)}`;
}

export function doneText(serverDigest: string, files: number, reused: boolean): string {
  return (
    `Quorin confirmed digest ${serverDigest.slice(0, 7)} for the ${files} files you reviewed.` +
    (reused ? " The existing report still applies." : " Your report was stored before Quorin answered.")
  );
}
