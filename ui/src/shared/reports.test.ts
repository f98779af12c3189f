import { describe, expect, it } from "vitest";
import { markReportOpened, markReportToastsNoticed, noticedReportToasts, openedReports, readyToReview } from "./reports";
import type { Store } from "./storage";

const NOW = Date.parse("2026-03-20T12:00:00Z");
const DAY = 86_400_000;
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const snapshot = (id: string, reportId: string, createdAt: string, extra: object = {}) => ({
  id,
  repoFullName: `acme/${id}`,
  status: "complete",
  latestReport: { id: reportId, version: 2, createdAt },
  ...extra,
});

describe("readyToReview", () => {
  it.each<[string, unknown, boolean]>([
    ["created 13 days ago", snapshot("p", "r", ago(13 * DAY)), true],
    ["created 14 days and 1 minute ago", snapshot("p", "r", ago(14 * DAY + 60_000)), false],
    ["of a stale project", snapshot("p", "r", ago(DAY), { status: "stale" }), false],
    ["already opened", snapshot("p", "opened", ago(DAY)), false],
    ["without a report", { id: "p", status: "complete" }, false],
    ["with an unreadable time", snapshot("p", "r", "soon"), false],
  ])("a report %s is ready: %s", (_, entry, ready) => {
    expect(readyToReview([entry], new Set(["opened"]), NOW).length).toBe(ready ? 1 : 0);
  });

  it("lists the newest first with the name from the repository", () => {
    const ready = readyToReview(
      [snapshot("a", "r1", ago(3 * DAY)), { ...snapshot("b", "r2", ago(DAY)), repoFullName: "upload/my-app" }],
      new Set(),
      NOW,
    );
    expect(ready.map((r) => [r.reportId, r.name, r.projectId])).toEqual([
      ["r2", "my-app", "b"],
      ["r1", "a", "a"],
    ]);
  });
});

function memory(initial: Record<string, string> = {}): Store & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}

describe("stored report ids", () => {
  it.each([["not json"], ['{"a":1}'], ['["a", 3, null, "b"]']])("reads %s defensively", (raw) => {
    const ids = openedReports(memory({ "quorin-opened-reports": raw }));
    expect([...ids].every((id) => typeof id === "string")).toBe(true);
  });

  it("keeps the place of an id marked again and the last 500", () => {
    const store = memory();
    for (let i = 0; i < 501; i++) markReportOpened(store, `r${i}`);
    markReportOpened(store, "r300");
    const kept = JSON.parse(store.data["quorin-opened-reports"]) as string[];
    expect(kept.length).toBe(500);
    expect(kept[0]).toBe("r1");
    expect(kept.indexOf("r300")).toBe(299);
  });

  it("marks noticed toasts, and does nothing for an empty list or no storage", () => {
    const store = memory();
    markReportToastsNoticed(store, []);
    expect(store.data).toEqual({});
    markReportToastsNoticed(store, ["a", "b"]);
    expect([...noticedReportToasts(store)]).toEqual(["a", "b"]);
    expect(() => markReportToastsNoticed(null, ["a"])).not.toThrow();
    const refusing: Store = { getItem: () => null, setItem: () => { throw new Error("full"); } };
    expect(() => markReportOpened(refusing, "a")).not.toThrow();
  });
});
