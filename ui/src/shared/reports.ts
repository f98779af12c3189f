// Which Builder reports wait to be reviewed, and the report ids this computer has
// opened or announced (kept in local storage, the last 500 of each).
import { isRecord, list, num, text } from "./decode";
import { readText, writeText, type Store } from "./storage";

export const OPENED_KEY = "quorin-opened-reports";
export const NOTICED_KEY = "quorin-noticed-report-toasts";
const KEEP = 500;
const DAY_MS = 86_400_000;

export type ReadyReport = { projectId: string; reportId: string; name: string; version: number | null; createdAt: string };

// The text after "upload/", else the last "/"-separated segment.
export function nameFromRepository(repo: string): string {
  if (repo.startsWith("upload/")) return repo.slice("upload/".length);
  const parts = repo.split("/");
  return parts[parts.length - 1];
}

export function readyToReview(
  snapshots: unknown[],
  opened: ReadonlySet<string>,
  now: number,
  days = 14,
): ReadyReport[] {
  const since = now - days * DAY_MS;
  const ready: ReadyReport[] = [];
  for (const s of snapshots) {
    if (!isRecord(s) || s.status === "stale" || !isRecord(s.latestReport)) continue;
    const reportId = text(s.latestReport.id);
    const createdAt = text(s.latestReport.createdAt) ?? "";
    if (!reportId || opened.has(reportId)) continue;
    const created = new Date(createdAt).getTime();
    if (!Number.isFinite(created) || created < since) continue;
    ready.push({
      projectId: text(s.id) ?? "",
      reportId,
      name: nameFromRepository(text(s.repoFullName) ?? ""),
      version: num(s.latestReport.version),
      createdAt,
    });
  }
  return ready.sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
}

function readIds(store: Store | null, key: string): string[] {
  const raw = readText(store, key);
  if (raw === null) return [];
  try {
    return list(JSON.parse(raw)).filter((id): id is string => typeof id === "string");
  } catch {
    return [];
  }
}

function markIds(store: Store | null, key: string, ids: string[]): void {
  if (!store || ids.length === 0) return;
  const kept = readIds(store, key);
  for (const id of ids) if (!kept.includes(id)) kept.push(id);
  writeText(store, key, JSON.stringify(kept.slice(-KEEP)));
}

export const openedReports = (store: Store | null) => new Set(readIds(store, OPENED_KEY));
export const markReportOpened = (store: Store | null, id: string) => markIds(store, OPENED_KEY, [id]);
export const noticedReportToasts = (store: Store | null) => new Set(readIds(store, NOTICED_KEY));
export const markReportToastsNoticed = (store: Store | null, ids: string[]) => markIds(store, NOTICED_KEY, ids);

// "1 report ready to review", "3 reports ready to review".
export function readyReportsText(count: number): string {
  return `${count} ${count === 1 ? "report" : "reports"} ready to review`;
}
