// Texts of the agent sessions screen that only it shows.
import type { CaptureSessionRow } from "../../shared/capture";
import type { StatusTone } from "../../shared/Status";

export function rowTitle(row: Pick<CaptureSessionRow, "label" | "rootDisplay">): string {
  return row.label || row.rootDisplay;
}

export function rowStatus(row: Pick<CaptureSessionRow, "status" | "pendingUpload">): { tone: StatusTone; label: string } {
  if (row.status === "active") return { tone: "ready", label: "Recording" };
  if (row.pendingUpload) return { tone: "attention", label: "Upload pending" };
  return { tone: "neutral", label: "Stopped" };
}

export function hasCards(row: Pick<CaptureSessionRow, "serverSessionId">): boolean {
  return typeof row.serverSessionId === "string" && row.serverSessionId !== "";
}

export function citedCount(n: number): string {
  return `(${n} cited event${n === 1 ? "" : "s"})`;
}

export type CodePiece = { code: boolean; text: string };

// A claim's text with each run of characters between a pair of backticks as code.
export function inlineCode(text: string): CodePiece[] {
  const pieces: CodePiece[] = [];
  let at = 0;
  for (const m of text.matchAll(/`([^`]+)`/g)) {
    if (m.index > at) pieces.push({ code: false, text: text.slice(at, m.index) });
    pieces.push({ code: true, text: m[1] });
    at = m.index + m[0].length;
  }
  if (at < text.length) pieces.push({ code: false, text: text.slice(at) });
  return pieces;
}
