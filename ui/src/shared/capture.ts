// The companion CLI's capture sessions as several screens count them.
import { isRecord, list, num } from "./decode";

// The sessions of a `capture_list_sessions` answer.
export function captureSessions(answer: unknown): unknown[] {
  return isRecord(answer) ? list(answer.sessions) : [];
}

// The capture events still waiting in the CLI's outbox on this computer.
export function pendingCaptureEvents(rows: unknown[]): number {
  return rows.reduce<number>((sum, row) => sum + (isRecord(row) ? (num(row.eventsInOutbox) ?? 0) : 0), 0);
}
