import { describe, expect, it } from "vitest";
import { diagnosticsText } from "./diagnostics";

const report = {
  app_version: "0.2.3",
  os: "linux",
  arch: "x86_64",
  platform_host: "127.0.0.1",
  session: { status: "active", has_platform_session: true, server_revision: 4, sync_phase: "synced", unsynced_files: 0 },
  file_count: 12,
  event_count: 30,
  recent_errors: [] as unknown[],
};

describe("diagnosticsText", () => {
  it("writes every line, with (none) for an empty ring", () => {
    expect(diagnosticsText(report)).toBe(
      [
        "Quorin diagnostics",
        "app_version: 0.2.3",
        "os: linux arch: x86_64",
        "platform_host: 127.0.0.1",
        "session_status: active",
        "has_platform_session: true",
        "server_revision: 4",
        "sync_phase: synced",
        "unsynced_files: 0",
        "file_count: 12",
        "event_count: 30",
        "recent_errors:",
        "  (none)",
        "note: diagnostics never include your code, tokens, or message bodies",
      ].join("\n"),
    );
  });

  it("lists each error with its time, reference and code", () => {
    const text = diagnosticsText({
      ...report,
      session: { ...report.session, server_revision: null },
      recent_errors: [
        { ts: "2026-03-10T09:00:00+00:00", code: "platform_error", ref: "QUORIN-E1007", message: "platform error: x" },
        { ts: "2026-03-10T09:01:00+00:00", code: "io_error", ref: "QUORIN-E1010", message: "disk" },
      ],
    })!.split("\n");
    expect(text).toContain("server_revision: null");
    expect(text.slice(12, 14)).toEqual([
      "  [2026-03-10T09:00:00+00:00] QUORIN-E1007 (platform_error): platform error: x",
      "  [2026-03-10T09:01:00+00:00] QUORIN-E1010 (io_error): disk",
    ]);
  });

  it.each([[null], [{ ...report, session: null }], ["text"]])("gives no text without a session part (%o)", (value) => {
    expect(diagnosticsText(value)).toBeNull();
  });
});
