// Connected folders and analyzed snapshots as the project screens read them, and the
// project rows built from them.
import { isRecord, list, num, text } from "./decode";
import { shortDate } from "./format";
import { nameFromRepository } from "./reports";

export type UploadRecord = {
  digest: string;
  contentHash: string;
  projectId: string;
  at: string;
  fileCount: number | null;
  reusedExistingVersion: boolean;
  git: unknown;
};
export type PendingUpload = { digest: string; startedAt: string; stage: string; error: string | null };
export type CheckRecord = { at: string; digest: string; added: number; changed: number; removed: number };

export type ConnectedFolder = {
  id: string;
  name: string;
  folder: string;
  folderExists: boolean;
  linkedAt: string;
  projectKey: string | null;
  exclusions: string[];
  remote: string | null;
  rootName: string;
  hasBaseline: boolean;
  lastUpload: UploadRecord | null;
  history: UploadRecord[];
  pending: PendingUpload | null;
  lastCheck: CheckRecord | null;
};

export type Snapshot = {
  id: string;
  repoFullName: string;
  sourceKind: string;
  commitSha: string;
  revisionRef: string | null;
  analyzedAt: string;
  status: string;
  analysisStatus: string;
  coverage: { analyzedFiles: number; totalFiles: number } | null;
  findings: number | null;
  latestReport: { id: string; version: number | null; createdAt: string } | null;
};

export type ImportJob = {
  id: string;
  repository: string;
  state: string;
  needsWorker: boolean;
  retryable: boolean;
  error: string | null;
  stage: string | null;
  createdAt: string;
};

export type ProjectRow = {
  key: string;
  name: string;
  link: ConnectedFolder | null;
  snapshots: Snapshot[];
  current: Snapshot | null;
  source: string;
};

// The project data the Home, Projects, Reports and Analytics pages share, loaded by
// the app shell.
export type ProjectsData = {
  links: unknown[] | null;
  server: unknown[] | null;
  jobs: unknown[] | null;
  rows: ProjectRow[];
  linksError: string | null;
  serverError: string | null;
  loading: boolean;
  // Settles once the load has landed.
  reload: () => Promise<void>;
};

export const EMPTY_PROJECTS: ProjectsData = {
  links: [],
  server: [],
  jobs: [],
  rows: [],
  linksError: null,
  serverError: null,
  loading: false,
  reload: () => Promise.resolve(),
};

const str = (value: unknown) => text(value) ?? "";

function upload(value: unknown): UploadRecord | null {
  if (!isRecord(value)) return null;
  return {
    digest: str(value.digest),
    contentHash: str(value.contentHash),
    projectId: str(value.projectId),
    at: str(value.at),
    fileCount: num(value.fileCount),
    reusedExistingVersion: value.reusedExistingVersion === true,
    git: value.git,
  };
}

function pending(value: unknown): PendingUpload | null {
  if (!isRecord(value)) return null;
  const error = text(value.error);
  return { digest: str(value.digest), startedAt: str(value.startedAt), stage: str(value.stage), error: error || null };
}

function check(value: unknown): CheckRecord | null {
  if (!isRecord(value)) return null;
  return {
    at: str(value.at),
    digest: str(value.digest),
    added: num(value.added) ?? 0,
    changed: num(value.changed) ?? 0,
    removed: num(value.removed) ?? 0,
  };
}

// One entry of projects_links, or none when it has no id.
export function decodeFolder(value: unknown): ConnectedFolder | null {
  if (!isRecord(value) || !text(value.id)) return null;
  return {
    id: str(value.id),
    name: str(value.name),
    folder: str(value.folder),
    folderExists: value.folderExists !== false,
    linkedAt: str(value.linkedAt),
    projectKey: text(value.projectKey) || null,
    exclusions: list(value.exclusions).filter((e): e is string => typeof e === "string"),
    remote: text(value.remote) || null,
    rootName: str(value.rootName),
    hasBaseline: value.hasBaseline === true,
    lastUpload: upload(value.lastUpload),
    history: list(value.history)
      .map(upload)
      .filter((u): u is UploadRecord => u !== null),
    pending: pending(value.pending),
    lastCheck: check(value.lastCheck),
  };
}

export function decodeSnapshot(value: unknown): Snapshot | null {
  if (!isRecord(value) || !text(value.id)) return null;
  const coverage = isRecord(value.coverage) ? value.coverage : null;
  const report = isRecord(value.latestReport) && text(value.latestReport.id) ? value.latestReport : null;
  return {
    id: str(value.id),
    repoFullName: str(value.repoFullName),
    sourceKind: str(value.sourceKind),
    commitSha: str(value.commitSha),
    revisionRef: text(value.revisionRef) || null,
    analyzedAt: str(value.analyzedAt),
    status: str(value.status),
    analysisStatus: str(value.analysisStatus),
    coverage: coverage
      ? { analyzedFiles: num(coverage.analyzedFiles) ?? 0, totalFiles: num(coverage.totalFiles) ?? 0 }
      : null,
    findings: num(value.findings),
    latestReport: report ? { id: str(report.id), version: num(report.version), createdAt: str(report.createdAt) } : null,
  };
}

export function decodeJob(value: unknown): ImportJob | null {
  if (!isRecord(value) || !text(value.id)) return null;
  return {
    id: str(value.id),
    repository: str(value.repository),
    state: str(value.state),
    needsWorker: value.needsWorker === true,
    retryable: value.retryable === true,
    error: text(value.error) || null,
    stage: text(value.stage) || null,
    createdAt: str(value.createdAt),
  };
}

function decodeAll<T>(values: unknown[] | null, decode: (v: unknown) => T | null): T[] {
  return (values ?? []).map(decode).filter((v): v is T => v !== null);
}

export const decodeFolders = (values: unknown[] | null) => decodeAll(values, decodeFolder);
export const decodeSnapshots = (values: unknown[] | null) => decodeAll(values, decodeSnapshot);
export const decodeJobs = (values: unknown[] | null) => decodeAll(values, decodeJob);

// Plain code-unit order, the order of the native listing.
export function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

const newestFirst = (a: string, b: string) => byCodeUnits(b, a);

export function buildProjectRows(folders: ConnectedFolder[], snapshots: Snapshot[]): ProjectRow[] {
  const groups = new Map<string, Snapshot[]>();
  for (const s of snapshots) {
    const group = groups.get(s.repoFullName);
    if (group) group.push(s);
    else groups.set(s.repoFullName, [s]);
  }
  const claimed = new Set<string>();
  const rows: ProjectRow[] = [];

  for (const link of folders) {
    const ids = new Set([link.lastUpload, ...link.history].map((u) => u?.projectId).filter(Boolean));
    const names = new Set(snapshots.filter((s) => ids.has(s.id)).map((s) => s.repoFullName));
    if (link.projectKey) names.add(link.projectKey);
    const own: Snapshot[] = [];
    for (const name of names) {
      claimed.add(name);
      own.push(...(groups.get(name) ?? []));
    }
    rows.push(row(`link:${link.id}`, link.name, link, own, "local"));
  }
  for (const [name, group] of groups) {
    if (claimed.has(name)) continue;
    rows.push(row(`server:${name}`, nameFromRepository(name), null, group, group[0].sourceKind));
  }

  const activity = (r: ProjectRow) =>
    [r.current?.analyzedAt ?? "", r.link?.lastUpload?.at ?? "", r.link?.linkedAt ?? ""].reduce((a, b) => (b > a ? b : a));
  // Array.prototype.sort is stable, so equal activity keeps the build order.
  return rows.map((r) => ({ r, at: activity(r) })).sort((a, b) => newestFirst(a.at, b.at)).map(({ r }) => r);
}

function row(key: string, name: string, link: ConnectedFolder | null, own: Snapshot[], source: string): ProjectRow {
  const sorted = [...own].sort((a, b) => newestFirst(a.analyzedAt, b.analyzedAt));
  const current = sorted.find((s) => s.status !== "stale") ?? sorted[0] ?? null;
  return { key, name, link, snapshots: sorted, current, source };
}

export type RowStatusKind =
  | "interrupted"
  | "uploading"
  | "folder_missing"
  | "failed"
  | "not_analyzed"
  | "changed"
  | "analyzed";

export type RowTone = "error" | "pending" | "attention" | "neutral" | "success";

export type RowStatus = { kind: RowStatusKind; label: string; tone: RowTone; partial: boolean };

const status = (kind: RowStatusKind, label: string, tone: RowTone, partial = false): RowStatus => ({
  kind,
  label,
  tone,
  partial,
});

export function hasCheckChanges(c: CheckRecord): boolean {
  return c.added + c.changed + c.removed > 0;
}

export function projectRowStatus(r: ProjectRow): RowStatus {
  const link = r.link;
  if (link?.pending?.error) return status("interrupted", "Upload interrupted", "error");
  if (link?.pending && link.pending.stage !== "previewed") return status("uploading", "Upload not finished", "pending");
  if (link && !link.folderExists) return status("folder_missing", "Folder not found", "attention");
  if (r.current?.status === "failed") return status("failed", "Analysis failed", "error");
  if (!r.current) return status("not_analyzed", "Not analyzed yet", "neutral");
  const c = link?.lastCheck;
  if (c && hasCheckChanges(c) && c.digest !== link?.lastUpload?.digest) {
    return status("changed", "Changed since last report", "attention");
  }
  const partial = r.current.analysisStatus === "partial" || r.current.status === "partial";
  return status("analyzed", partial ? "Partly analyzed" : "Analyzed", "success", partial);
}

export function revisionLabel(s: Snapshot): string {
  return `${s.sourceKind === "upload" ? "content" : "commit"} ${s.commitSha.slice(0, 7)}`;
}

export function locationText(r: ProjectRow): string {
  if (r.link) return r.link.folder;
  if (r.source === "github") return `GitHub · ${r.current?.repoFullName || r.name}`;
  return "Uploaded folder · not connected on this computer";
}

export function attentionImportJobs(jobs: ImportJob[]): ImportJob[] {
  const sorted = [...jobs].sort((a, b) => newestFirst(a.createdAt, b.createdAt));
  const seen = new Set<string>();
  const out: ImportJob[] = [];
  for (const job of sorted) {
    if (seen.has(job.repository)) continue;
    seen.add(job.repository);
    const settled = job.state === "succeeded" || job.state === "cancelled";
    if (job.state === "failed" || (job.needsWorker && !settled)) out.push(job);
  }
  return out;
}

export type ImportAction = { action: "resume" | "retry"; label: string };

export function importJobAction(job: ImportJob): ImportAction | null {
  if (job.needsWorker && job.state !== "failed") return { action: "resume", label: "Resume import" };
  if (job.state === "failed" && job.retryable) return { action: "retry", label: "Try again" };
  return null;
}

export function isImportRunning(job: ImportJob): boolean {
  return !["failed", "succeeded", "cancelled"].includes(job.state) && job.needsWorker;
}

const STAGES: Record<string, string> = {
  reading: "Reading repository files",
  cloning: "Cloning repository",
  indexing: "Indexing files",
  uploading: "Sending to Quorin",
  analyzing: "Starting analysis",
};

export function importStageLabel(stage: string | null | undefined): string {
  if (!stage) return "";
  return Object.hasOwn(STAGES, stage) ? STAGES[stage] : stage.replaceAll("_", " ");
}

// How long ago a platform or local time was, for every "… ago" on the screens.
export function relativeTime(time: string, now: number = Date.now(), locale?: string): string {
  const at = Date.parse(time);
  if (!Number.isFinite(at)) return "";
  const s = Math.round((now - at) / 1000);
  if (s < 60) return "just now";
  if (s < 3_600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86_400) return `${Math.floor(s / 3_600)} h ago`;
  if (s < 604_800) return `${Math.floor(s / 86_400)} d ago`;
  return shortDate(time, locale);
}

// The folders of the attention list: those whose last upload broke off.
export function interruptedFolders(folders: ConnectedFolder[]): ConnectedFolder[] {
  return folders.filter((f) => f.pending?.error);
}

// The last non-empty segment of a picked path, as the proposed project name.
export function proposedName(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== "");
  return parts.length ? parts[parts.length - 1] : "";
}

export const PROJECT_NAME_MAX = 80;

export function isValidProjectName(name: string): boolean {
  return name.trim().replace(/[^A-Za-z0-9._-]/g, "").length >= 2;
}
