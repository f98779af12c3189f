// The evidence panel's reading of the local folder and check, and its editor buttons.
import { isRecord, text } from "../../shared/decode";

export type LocalFolder = { folder: string; source: "connected" | "chosen"; exists: boolean };
export type LocalCheck = { state: string; detail: string };
export type Editor = "vscode" | "cursor";
export type Editors = { vscode: boolean; cursor: boolean };

export const EDITORS: readonly Editor[] = ["vscode", "cursor"];
const EDITOR_NAMES: Record<Editor, string> = { vscode: "VS Code", cursor: "Cursor" };
const LAUNCHERS: Record<Editor, string> = { vscode: "code", cursor: "cursor" };

export function decodeFolder(value: unknown): LocalFolder | null {
  if (!isRecord(value)) return null;
  const folder = text(value.folder);
  if (folder === null) return null;
  return { folder, source: value.source === "connected" ? "connected" : "chosen", exists: value.exists !== false };
}

export function decodeCheck(value: unknown): LocalCheck | null {
  if (!isRecord(value)) return null;
  return { state: text(value.state) ?? "", detail: text(value.detail) ?? "" };
}

// An unreadable answer counts as both editors missing.
export function decodeEditors(value: unknown): Editors {
  return isRecord(value) ? { vscode: value.vscode === true, cursor: value.cursor === true } : { vscode: false, cursor: false };
}

export type CheckTone = "ok" | "warn" | "neutral";

export function checkTone(state: string): CheckTone {
  if (state === "same_snapshot" || state === "lines_match") return "ok";
  if (state === "older_snapshot" || state === "missing_file") return "warn";
  return "neutral";
}

// The cited file can be opened from a folder that is there, once a check found it.
export function canOpen(folder: LocalFolder | null, check: LocalCheck | null): boolean {
  return folder !== null && folder.exists && check !== null && check.state !== "missing_file" && check.state !== "no_folder";
}

export function editorLabel(editor: Editor, state: string): string {
  return `${state === "older_snapshot" ? "Open anyway in " : "Open in "}${EDITOR_NAMES[editor]}`;
}

export function editorMissing(editor: Editor, editors: Editors | null): boolean {
  return editors !== null && !editors[editor];
}

export function editorTooltip(editor: Editor, editors: Editors | null, path: string, line: number): string {
  if (editorMissing(editor, editors)) return `The \`${LAUNCHERS[editor]}\` command is not installed`;
  return `${LAUNCHERS[editor]} -g ${path}:${Math.max(1, line)}`;
}

export function neitherEditor(editors: Editors | null): boolean {
  return editors !== null && !editors.vscode && !editors.cursor;
}

// The cited lines numbered from the start line; an empty line shows as one space so the
// numbering stays continuous.
export function excerptLines(excerpt: readonly string[], startLine: number): { number: number; text: string }[] {
  return excerpt.map((text, i) => ({ number: startLine + i, text: text === "" ? " " : text }));
}

export function sourceNote(source: LocalFolder["source"]): string {
  return source === "connected" ? "· connected in Projects" : "· chosen for this report";
}
