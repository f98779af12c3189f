// What the Privacy & settings page reads and says about this computer.
import { isRecord, list, num, text } from "../../shared/decode";
import { DEPENDENCY_FOLDERS } from "../../shared/dependencyFolders";
import { byteSize } from "../../shared/tasks";
import { byCodeUnits, decodeFolders, type ConnectedFolder } from "../../shared/projects";

export type StorageItem = { id: string; label: string; path: string | null; bytes: number; files: number };
export type StorageReport = { items: StorageItem[]; unsentSubmissions: number };
export type AppInfo = { serverUrl: string; appVersion: string; dataFolder: string | null };

export function decodeStorage(value: unknown): StorageReport {
  const v = isRecord(value) ? value : {};
  return {
    items: list(v.items).flatMap((i) =>
      isRecord(i) && text(i.id)
        ? [{ id: text(i.id)!, label: text(i.label) ?? "", path: text(i.path) || null, bytes: num(i.bytes) ?? 0, files: num(i.files) ?? 0 }]
        : [],
    ),
    unsentSubmissions: num(v.unsentSubmissions) ?? 0,
  };
}

export function decodeInfo(value: unknown): AppInfo {
  const v = isRecord(value) ? value : {};
  return { serverUrl: text(v.serverUrl) ?? "", appVersion: text(v.appVersion) ?? "", dataFolder: text(v.dataFolder) || null };
}

export const decodeLinks = (value: unknown): ConnectedFolder[] => decodeFolders(list(value));

export const CACHED_COLLECTIONS = "cached_collections";

export const cachedCollections = (storage: StorageReport | null) =>
  storage?.items.find((i) => i.id === CACHED_COLLECTIONS) ?? null;

export const canClearCollections = (storage: StorageReport | null, busy: boolean) => {
  const item = cachedCollections(storage);
  return !busy && item !== null && item.files > 0;
};

export const filesText = (n: number) => ` · ${n} ${n === 1 ? "file" : "files"}`;

export function unsentText(n: number): string {
  return `${n} sealed ${n === 1 ? "submission has" : "submissions have"} not reached Quorin yet. They are kept until they are sent; open the task to send.`;
}

export function clearDialogText(storage: StorageReport | null): string {
  const item = cachedCollections(storage);
  const size = item ? `${byteSize(item.bytes)} in ${item.files} files.` : "";
  return `${size} After this, Quorin can still tell that a project changed, but not which files, until you analyze it again.`.trim();
}

export const SHOWN_FOLDER_NAMES = 10;

// The names the collector skips without opening, in code-unit order.
export const SKIPPED_FOLDER_NAMES: readonly string[] = [...DEPENDENCY_FOLDERS].sort(byCodeUnits);

export const PRIVACY_STATEMENTS = [
  "No keystroke logging",
  "No screenshots or screen recording",
  "No clipboard reading",
  "No browser history",
  "No personal messages or other apps",
  "Only folders you connect are read, and only when you open or analyze them",
];

// The three loads settled together; the error is the first failure's, in load order.
export function firstError(results: PromiseSettledResult<unknown>[], toText: (e: unknown) => string): string | null {
  const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
  return failed ? toText(failed.reason) : null;
}
