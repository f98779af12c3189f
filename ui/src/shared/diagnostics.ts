// The diagnostics report as the plain text that support asks for.
import { isRecord, list } from "./decode";

function plain(value: unknown): string {
  if (value === undefined || value === null) return "null";
  if (typeof value === "string") return value;
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

// Needs the report's session part; without it there is no text.
export function diagnosticsText(report: unknown): string | null {
  if (!isRecord(report) || !isRecord(report.session)) return null;
  const s = report.session;
  const errors = list(report.recent_errors).filter(isRecord);
  return [
    "Quorin diagnostics",
    `app_version: ${plain(report.app_version)}`,
    `os: ${plain(report.os)} arch: ${plain(report.arch)}`,
    `platform_host: ${plain(report.platform_host)}`,
    `session_status: ${plain(s.status)}`,
    `has_platform_session: ${plain(s.has_platform_session)}`,
    `server_revision: ${plain(s.server_revision)}`,
    `sync_phase: ${plain(s.sync_phase)}`,
    `unsynced_files: ${plain(s.unsynced_files)}`,
    `file_count: ${plain(report.file_count)}`,
    `event_count: ${plain(report.event_count)}`,
    "recent_errors:",
    ...(errors.length === 0
      ? ["  (none)"]
      : errors.map((e) => `  [${plain(e.ts)}] ${plain(e.ref)} (${plain(e.code)}): ${plain(e.message)}`)),
    "note: diagnostics never include your code, tokens, or message bodies",
  ].join("\n");
}
