import { describe, expect, it } from "vitest";
import { byteSize, countdownLabel, exclusionLabel, serverClockOffset, taskStatusCard } from "./tasks";

const DUE = "2026-03-10T12:00:00Z";
const dueMs = Date.parse(DUE);

describe("countdownLabel", () => {
  it.each([
    [3_600_000, "1:00:00 left", "ok"],
    [3_599_000, "59:59 left", "ok"],
    [3_599_999, "59:59 left", "ok"],
    [600_001, "10:00 left", "ok"],
    [600_000, "10:00 left", "low"],
    [59_000, "0:59 left", "low"],
    [1, "0:00 left", "low"],
    [0, "Time is up", "over"],
    [-59_999, "Time is up", "over"],
    [-60_000, "1 min over", "over"],
    [-3_600_000 * 2 - 30_000, "120 min over", "over"],
    [36_000_000 + 5_000, "10:00:05 left", "ok"],
  ])("%i ms remaining reads %s in tone %s", (remaining, label, tone) => {
    expect(countdownLabel(DUE, dueMs - remaining)).toEqual({ label, tone });
  });

  it.each([null, undefined, "", "not a time"])("shows nothing for the due time %o", (due) => {
    expect(countdownLabel(due, dueMs)).toBeNull();
  });
});

describe("serverClockOffset", () => {
  it.each([
    ["2026-03-10T12:00:05Z", Date.parse("2026-03-10T12:00:00Z"), 5_000],
    ["2026-03-10T11:59:58.5Z", Date.parse("2026-03-10T12:00:00Z"), -1_500],
    ["soon", 1_000, 0],
    [null, 1_000, 0],
    [42, 1_000, 0],
  ])("serverNow %o at local %i gives %i", (serverNow, local, offset) => {
    expect(serverClockOffset(serverNow, local)).toBe(offset);
  });
});

describe("byteSize", () => {
  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.00 MB"],
    [5_767_168, "5.50 MB"],
  ])("%i bytes read %s", (n, text) => {
    expect(byteSize(n)).toBe(text);
  });
});

describe("exclusionLabel", () => {
  it.each([
    ["ignored_folder", "Cache, environment or build folder"],
    ["system_file", "System file"],
    ["possible_secret", "Possible credentials, never uploaded"],
    ["nested_archive", "Archive inside the project"],
    ["link", "Link (not followed)"],
    ["too_large", "too_large"],
    ["toString", "toString"],
  ])("%s reads %s", (reason, label) => {
    expect(exclusionLabel(reason)).toBe(label);
  });
});

describe("taskStatusCard", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const past = "2026-03-10T11:59:59Z";
  const future = "2026-03-10T13:00:00Z";
  it.each<[string, boolean, string | null, string, string, string, boolean]>([
    ["accepted", false, null, "Setup not finished", "pending", "Continue setup", true],
    ["preflight_passed", false, null, "Ready to start", "pending", "Start task", true],
    ["in_progress", false, future, "Timer running", "attention", "Return to task", true],
    ["in_progress", false, past, "Expired", "neutral", "View", false],
    ["in_progress", false, "2026-03-10T12:00:00Z", "Expired", "neutral", "View", false],
    ["accepted", false, "not a time", "Setup not finished", "pending", "Continue setup", true],
    ["submitted", false, null, "Being reviewed", "pending", "View submission", false],
    ["submitted", true, null, "Report ready", "success", "Open report", false],
    ["submitted", true, past, "Report ready", "success", "Open report", false],
    ["in_progress", true, future, "Timer running", "attention", "Return to task", true],
    ["withdrawn", false, null, "Withdrawn", "neutral", "View", false],
    ["expired", false, null, "Expired", "neutral", "View", false],
    ["released", false, null, "Being reviewed", "pending", "View submission", false],
    ["archived", false, null, "Being reviewed", "pending", "View submission", false],
  ])("%s (released %s, due %s) reads %s", (status, released, dueAt, text, tone, action, open) => {
    expect(taskStatusCard(status, released, { dueAt, now })).toMatchObject({ text, tone, action, open });
  });

  it("reads the due time against the local clock when no time is given", () => {
    expect(taskStatusCard("in_progress", false, { dueAt: "2000-01-01T00:00:00Z" }).text).toBe("Expired");
    expect(taskStatusCard("in_progress", false).text).toBe("Timer running");
    expect(taskStatusCard("submitted", true).released).toBe(true);
  });
});
