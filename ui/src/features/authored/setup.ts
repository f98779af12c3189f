// Setup before the timer: the project folder record, the computer check, the test
// environment check and what is still missing before setup can finish.
import { isRecord, list, text } from "../../shared/decode";
import { shortTime } from "../../shared/format";
import type { StatusTone } from "../../shared/Status";
import { decodeStarterFiles, type StarterFile } from "./handoff";
import type { PublicRun } from "./view";

export type FolderState = "not_created" | "ready" | "missing";

export type AuthoredLocal = {
  local: { projectDir: string; starterFiles: StarterFile[]; starterSha256: string } | null;
  plannedProjectDir: string;
  folderState: FolderState;
  lastAccepted: { revision: number | null; acceptedAt: string } | null;
};

export function decodeLocal(value: unknown): AuthoredLocal {
  const v = isRecord(value) ? value : {};
  const local = isRecord(v.local) ? v.local : null;
  const accepted = isRecord(v.lastAccepted) ? v.lastAccepted : null;
  const state = v.folderState === "ready" || v.folderState === "missing" ? v.folderState : "not_created";
  return {
    local: local
      ? {
          projectDir: text(local.projectDir) ?? "",
          starterFiles: decodeStarterFiles(local.starterFiles),
          starterSha256: text(local.starterSha256) ?? "",
        }
      : null,
    plannedProjectDir: text(v.plannedProjectDir) ?? "",
    folderState: state,
    lastAccepted: accepted
      ? {
          revision: typeof accepted.revision === "number" ? accepted.revision : null,
          acceptedAt: text(accepted.acceptedAt) ?? "",
        }
      : null,
  };
}

export type Editors = { vscode: boolean; cursor: boolean };
export type EditorChoice = { id: "vscode" | "cursor"; name: string };

export function decodeEditors(value: unknown): Editors {
  const v = isRecord(value) ? value : {};
  return { vscode: v.vscode === true, cursor: v.cursor === true };
}

export const VS_CODE: EditorChoice = { id: "vscode", name: "VS Code" };
export const CURSOR: EditorChoice = { id: "cursor", name: "Cursor" };

export function preferredEditor(editors: Editors | null): EditorChoice | null {
  if (editors?.vscode) return VS_CODE;
  if (editors?.cursor) return CURSOR;
  return null;
}

export type Check = { id: string; label: string; status: string; detail: string; fix: string };
export type Report = { checkedAt: string; checks: Check[]; ready: boolean };

export function decodeReport(value: unknown): Report {
  const v = isRecord(value) ? value : {};
  return {
    checkedAt: text(v.checkedAt) ?? "",
    checks: list(v.checks)
      .filter(isRecord)
      .map((c) => ({
        id: text(c.id) ?? "",
        label: text(c.label) ?? "",
        status: text(c.status) ?? "",
        detail: text(c.detail) ?? "",
        fix: text(c.fix) ?? "",
      })),
    ready: v.ready === true,
  };
}

const CHECK_CHIPS: Record<string, { label: string; tone: StatusTone }> = {
  pass: { label: "Pass", tone: "success" },
  warn: { label: "Warning", tone: "attention" },
  fail: { label: "Fail", tone: "error" },
};

export function checkChip(status: string): { label: string; tone: StatusTone } {
  return Object.hasOwn(CHECK_CHIPS, status) ? CHECK_CHIPS[status] : { label: status, tone: "muted" };
}

export function checkSummary(report: Report, locale?: string): string {
  const failed = report.checks.filter((c) => c.status === "fail").length;
  if (failed > 0) {
    return failed === 1
      ? "1 problem blocks setup. Fix it and check again."
      : `${failed} problems block setup. Fix them and check again.`;
  }
  if (report.checks.some((c) => c.status === "warn")) {
    return "Ready. The warnings do not block you: public tests still run on Quorin's test runner.";
  }
  return `Ready. Checked at ${shortTime(report.checkedAt, locale)}.`;
}

export type EnvironmentCheck = "none" | "ran" | "unavailable" | "failed";

export function environmentCheck(run: PublicRun | null): EnvironmentCheck {
  if (!run) return "none";
  if (run.status === "ran") return "ran";
  if (run.status === "runner_unavailable" || run.status === "infrastructure_error") return "unavailable";
  return "failed";
}

export const ENVIRONMENT_CHIPS: Record<Exclude<EnvironmentCheck, "none">, { label: string; tone: StatusTone }> = {
  ran: { label: "Ran", tone: "success" },
  unavailable: { label: "Runner unavailable", tone: "attention" },
  failed: { label: "Did not finish", tone: "error" },
};

export function missingItems(folder: FolderState | null, report: Report | null, check: EnvironmentCheck): string[] {
  const out: string[] = [];
  if (folder !== "ready") out.push("Create the project folder.");
  if (!report) out.push("Check this computer.");
  else if (!report.ready) out.push("Fix the failed checks on this computer.");
  if (check !== "ran" && check !== "unavailable") out.push("Run the test environment check.");
  return out;
}

export function missingFolderBackup(lastAccepted: AuthoredLocal["lastAccepted"], locale?: string): string {
  return lastAccepted
    ? `Quorin has a backup from ${shortTime(lastAccepted.acceptedAt, locale)} (version ${lastAccepted.revision ?? "?"}). Recreating writes Quorin's latest saved copy to that path; changes made after the last backup are not in it.`
    : "Quorin has no backup from this computer yet. Recreating writes Quorin's saved copy if there is one, otherwise the starter files.";
}
