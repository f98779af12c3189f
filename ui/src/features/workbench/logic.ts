// The session workbench's rules that need no screen: labels, the brief's markdown, the
// file tree, and the readers of the native side's answers.
import { isRecord, list, num, text } from "../../shared/decode";

export type FileEntry = { path: string; rev: number; bytes: number };
export type FileContent = { path: string; content: string; rev: number };

export type SyncPhase = "saved_local" | "syncing" | "synced" | "sync_failed" | "conflict";
export type SyncView = {
  phase: string;
  dirty_paths: string[];
  last_error: string | null;
  server_revision: number;
  conflict_server_rev: number | null;
  last_synced_at: string | null;
};

export type Tab = {
  path: string;
  content: string;
  rev: number;
  dirty: boolean;
  saving: boolean;
  saveError: string | null;
};

export type Milestone = { id: string; title: string; body: string };

export function decodeFiles(value: unknown): FileEntry[] {
  return list(value)
    .filter(isRecord)
    .map((f) => ({ path: text(f.path) ?? "", rev: num(f.rev) ?? 0, bytes: num(f.bytes) ?? 0 }))
    .filter((f) => f.path !== "");
}

export function decodeFileContent(value: unknown): FileContent {
  const r = isRecord(value) ? value : {};
  return { path: text(r.path) ?? "", content: text(r.content) ?? "", rev: num(r.rev) ?? 0 };
}

export function decodeSyncView(value: unknown): SyncView | null {
  if (!isRecord(value) || typeof value.phase !== "string") return null;
  return {
    phase: value.phase,
    dirty_paths: list(value.dirty_paths).filter((p): p is string => typeof p === "string"),
    last_error: text(value.last_error),
    server_revision: num(value.server_revision) ?? 0,
    conflict_server_rev: num(value.conflict_server_rev),
    last_synced_at: text(value.last_synced_at),
  };
}

// The first entry of ".quorin/milestones.json"; none for anything else.
export function parseMilestone(content: string): Milestone | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(content);
  } catch {
    return null;
  }
  const first = isRecord(parsed) ? list(parsed.milestones)[0] : undefined;
  if (!isRecord(first)) return null;
  return { id: String(first.id ?? ""), title: text(first.title) ?? "", body: text(first.body) ?? "" };
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function recoveredMessage(recovery: unknown): string | null {
  if (!isRecord(recovery) || recovery.kind !== "resume_active") return null;
  const n = list(recovery.unsynced_paths).length;
  if (n === 0) return null;
  return `Recovered ${plural(n, "unsynced file")} from before the restart — saved on this device, not yet acknowledged by the server.`;
}

// "59:07", "1:02:03": whole seconds, rounded down.
export function clockText(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${h > 0 ? `${h}:` : ""}${two(m)}:${two(s % 60)}`;
}

// The top bar's timer: the time left until `ends_at`, or "Untimed task".
export function timerText(endsAt: string | null, referenceStart: number, elapsed: number): string {
  const end = endsAt ? Date.parse(endsAt) : NaN;
  if (Number.isNaN(end)) return "Untimed task";
  return `${clockText(Math.max(0, end - referenceStart - elapsed))} remaining`;
}

// The moment the elapsed time counts from: the session's start, else the opening.
export function referenceStart(startedAt: string | null, openedAt: number): number {
  const started = startedAt ? Date.parse(startedAt) : NaN;
  return Number.isNaN(started) ? openedAt : started;
}

const PHASE_LABELS: Record<string, string> = {
  saved_local: "Saved on this device",
  syncing: "Syncing…",
  synced: "Saved remotely",
  sync_failed: "Sync failed",
  conflict: "Sync conflict — review",
};

export function syncPhaseLabel(phase: string): string {
  return PHASE_LABELS[phase] ?? phase;
}

export function syncLabel(phase: string, unsynced: number): string {
  const label = syncPhaseLabel(phase);
  return phase === "saved_local" && unsynced > 0 ? `${label} · ${plural(unsynced, "file")} not yet synced` : label;
}

export type Tone = "ok" | "pending" | "error" | "none";

export function syncTone(phase: string): Tone {
  if (phase === "synced") return "ok";
  if (phase === "saved_local") return "pending";
  if (phase === "conflict" || phase === "sync_failed") return "error";
  return "none";
}

export function saveState(tab: Tab | null): { label: string; tone: Tone } {
  if (!tab) return { label: "Saved on this device", tone: "ok" };
  if (tab.saveError !== null) return { label: "Save failed", tone: "error" };
  if (tab.saving) return { label: "Saving…", tone: "none" };
  if (tab.dirty) return { label: "Unsaved changes", tone: "pending" };
  return { label: "Saved on this device", tone: "ok" };
}

export function fileIcon(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const ext = (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
  switch (ext) {
    case "py":
      return "🐍";
    case "ts":
    case "tsx":
      return "📘";
    case "js":
    case "jsx":
      return "📙";
    case "md":
      return "📝";
    case "json":
    case "yaml":
    case "yml":
      return "⚙️";
    default:
      return "📄";
  }
}

export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export type FileGroup = { folder: string; files: FileEntry[] };

// Files by folder (the path up to its last "/"), top-level files first, each group in
// the list's order.
export function groupByFolder(files: FileEntry[]): FileGroup[] {
  const groups = new Map<string, FileEntry[]>();
  for (const f of files) {
    const cut = f.path.lastIndexOf("/");
    const folder = cut < 0 ? "" : f.path.slice(0, cut);
    const group = groups.get(folder);
    if (group) group.push(f);
    else groups.set(folder, [f]);
  }
  return [...groups.keys()]
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .map((folder) => ({ folder, files: groups.get(folder)! }));
}

// BRIEF.md, and in the offline sample every provided test, cannot be edited.
export function isReadOnly(sessionId: string | null, path: string): boolean {
  return path === "BRIEF.md" || (sessionId === SAMPLE_SESSION_ID && path.startsWith("tests/"));
}

export const SAMPLE_SESSION_ID = "sample-retry";

export const FLUSH_FAILED = "Some edits are not saved yet. Wait a moment and retry; your drafts are still open.";

export type QuitFacts = { unsavedTabs: boolean; unsynced: number; conflict: boolean };

export function needsQuitDialog(facts: QuitFacts, failed: boolean): boolean {
  return facts.unsavedTabs || facts.unsynced > 0 || facts.conflict || failed;
}

export function unsyncedSubject(n: number): string {
  return `${n} file${n === 1 ? " is" : "s are"} saved on this device`;
}

export function conflictBody(serverRev: number | null): string {
  const rev = serverRev !== null ? ` (revision ${serverRev})` : "";
  return `Another session changed this assignment on the server${rev}. Your local work is untouched — nothing was overwritten. Choose which version wins.`;
}

const escapeHtml = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

const inline = (escaped: string) =>
  escaped.replace(/`([^`]+)`/g, "<code>$1</code>").replace(/\*\*([^*]+)\*\*/g, "<strong>$1</strong>");

// The brief as HTML, line by line: headings, lists, code blocks and paragraphs, with
// every character of the text escaped.
export function renderBriefMarkdown(source: string): string {
  let out = "";
  let inList = false;
  let inCode = false;
  const closeList = () => {
    if (inList) out += "</ul>";
    inList = false;
  };
  for (const line of source.split("\n")) {
    if (line.trim().startsWith("```")) {
      if (inCode) {
        out += "</code></pre>";
        inCode = false;
      } else {
        closeList();
        out += "<pre><code>";
        inCode = true;
      }
      continue;
    }
    if (inCode) {
      out += `${escapeHtml(line)}\n`;
      continue;
    }
    const heading = /^(#{1,3})\s+(.*)$/.exec(line);
    if (heading) {
      closeList();
      const level = heading[1].length;
      out += `<h${level}>${inline(escapeHtml(heading[2]))}</h${level}>`;
      continue;
    }
    const item = /^\s*[-*]\s+(.*)$/.exec(line);
    if (item) {
      if (!inList) out += "<ul>";
      inList = true;
      out += `<li>${inline(escapeHtml(item[1]))}</li>`;
      continue;
    }
    closeList();
    if (line.trim() !== "") out += `<p>${inline(escapeHtml(line))}</p>`;
  }
  closeList();
  if (inCode) out += "</code></pre>";
  return out;
}
