// The counts of the Analytics page and the states of the Connections page.
import { isRecord, list, num, text } from "../../shared/decode";

export type ProjectCounts = { total: number; analysed: number; partial: number; failed: number; complete: number };

export function projectCounts(server: unknown[] | null): ProjectCounts {
  const projects = (server ?? []).filter(isRecord);
  const count = (keep: (p: Record<string, unknown>) => boolean) => projects.filter(keep).length;
  return {
    total: projects.length,
    analysed: count((p) => p.status !== "stale" && typeof p.analyzedAt === "string" && p.analyzedAt !== ""),
    partial: count((p) => p.analysisStatus === "partial" || p.status === "partial"),
    failed: count((p) => p.status === "failed"),
    complete: count((p) => p.status === "complete" && p.analysisStatus === "complete"),
  };
}

export type CaptureCounts = { sessions: number; waiting: number };

export function captureCounts(answer: unknown): CaptureCounts {
  const sessions = list(isRecord(answer) ? answer.sessions : undefined);
  return {
    sessions: sessions.length,
    waiting: sessions.reduce<number>((sum, s) => sum + (isRecord(s) ? (num(s.eventsInOutbox) ?? 0) : 0), 0),
  };
}

export function captureHint(error: boolean, waiting: number | null): string {
  if (error) return "Could not read CLI sessions on this computer";
  if (waiting !== null && waiting > 0) return `${waiting} events waiting to send`;
  return "Read from this computer's CLI state folder";
}

export type GitHubStatus = {
  kind: string;
  message: string;
  connected: boolean;
  accountLogin: string | null;
  repositoriesConnected: number | null;
};

export function decodeGitHub(value: unknown): GitHubStatus {
  const v = isRecord(value) ? value : {};
  return {
    kind: text(v.kind) ?? "",
    message: text(v.message) ?? "",
    connected: v.connected === true,
    accountLogin: text(v.accountLogin) || null,
    repositoriesConnected: num(v.repositoriesConnected),
  };
}

export function gitHubDetail(s: GitHubStatus): string {
  const who = s.connected && s.accountLogin ? `Account ${s.accountLogin}` : "Install or manage the GitHub App on the web.";
  return s.repositoriesConnected !== null ? `${who} · ${s.repositoriesConnected} repo(s) connected` : who;
}

export function gitHubChip(s: GitHubStatus): { tone: "success" | "attention" | "neutral"; label: string } {
  if (s.connected) return { tone: "success", label: "Connected" };
  if (s.kind === "not_configured") return { tone: "attention", label: "Not set up" };
  return { tone: "neutral", label: "Not connected" };
}

export type CliState = { cliStateRoot: string | null; sessionCount: number; note: string };

export function decodeCli(value: unknown): CliState {
  const v = isRecord(value) ? value : {};
  return { cliStateRoot: text(v.cliStateRoot) || null, sessionCount: num(v.sessionCount) ?? 0, note: text(v.note) ?? "" };
}
