// The rows of the Reports screen.
import { isRecord, num, text } from "../../shared/decode";

export type ReportRow = { projectId: string; reportId: string; title: string; version: number | null; createdAt: string };

// Platform projects with a latest report, in the platform's order; stale ones are left out.
export function reportRows(server: readonly unknown[]): ReportRow[] {
  const rows: ReportRow[] = [];
  for (const s of server) {
    if (!isRecord(s) || s.status === "stale" || !isRecord(s.latestReport)) continue;
    rows.push({
      projectId: text(s.id) ?? "",
      reportId: text(s.latestReport.id) ?? "",
      title: text(s.repoFullName) ?? "",
      version: num(s.latestReport.version),
      createdAt: text(s.latestReport.createdAt) ?? "",
    });
  }
  return rows;
}
