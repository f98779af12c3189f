// How large the reviewed files are at least once packed, against the limit the upload
// refuses past: the review says so before the candidate asks for an analysis.
import { byteSize } from "../../shared/tasks";

// The native packer's limit on the archive it sends.
export const PACKED_LIMIT = 5_242_880;

// Deflate shrinks source text some 3 to 5 times; a tenth keeps the estimate below the
// packed size for all but freak files, so a project is never called too large wrongly.
const COMPRESSED_SHARE = 0.1;
// The local header and the central record of one entry, without its name.
const ENTRY_HEADERS = 30 + 46;
const END_RECORD = 22;

// Counted by hand: an encoder per path costs more than the whole estimate otherwise.
function utf8Length(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

export type SizedFile = { path: string; size: number };

const entryEstimate = (f: SizedFile) => ENTRY_HEADERS + 2 * utf8Length(f.path) + Math.ceil(f.size * COMPRESSED_SHARE);

// A low estimate of the archive of `files`.
export function packedEstimate(files: readonly SizedFile[]): number {
  let total = END_RECORD;
  for (const f of files) total += entryEstimate(f);
  return total;
}

export const isOverPackedLimit = (estimate: number) => estimate > PACKED_LIMIT;

export type HeavyFolder = { folder: string; files: number; bytes: number };

// The top-level folders that weigh most once packed, heaviest first: the ones to leave out.
export function heaviestFolders(files: readonly SizedFile[], shown = 5): HeavyFolder[] {
  const byFolder = new Map<string, HeavyFolder>();
  for (const f of files) {
    const cut = f.path.indexOf("/");
    if (cut < 0) continue;
    const folder = f.path.slice(0, cut);
    const entry = byFolder.get(folder) ?? { folder, files: 0, bytes: 0 };
    entry.files++;
    entry.bytes += entryEstimate(f);
    byFolder.set(folder, entry);
  }
  return [...byFolder.values()].sort((a, b) => b.bytes - a.bytes || (a.folder < b.folder ? -1 : 1)).slice(0, shown);
}

export function overLimitText(estimate: number): string {
  return (
    `These files come to at least ${byteSize(estimate)} once packed, over the ${byteSize(PACKED_LIMIT)} an upload may hold, ` +
    "so Quorin would refuse them. Leave out folders that are not your work (test fixtures, generated or vendored code, data) and review again."
  );
}
