import { describe, expect, it } from "vitest";
import { reportRows } from "./list";

describe("reportRows", () => {
  it("lists projects with a latest report in the platform's order, leaving stale ones out", () => {
    const rows = reportRows([
      { id: "p2", repoFullName: "acme/b", status: "complete", latestReport: { id: "r2", version: 3, createdAt: "t2" } },
      { id: "p1", repoFullName: "acme/a", status: "stale", latestReport: { id: "r1", version: 1, createdAt: "t1" } },
      { id: "p3", repoFullName: "acme/c", status: "complete", latestReport: null },
      { id: "p4", repoFullName: "upload/d", status: "analyzing", latestReport: { id: "r4", version: 1, createdAt: "t4" } },
      "noise",
    ]);
    expect(rows).toEqual([
      { projectId: "p2", reportId: "r2", title: "acme/b", version: 3, createdAt: "t2" },
      { projectId: "p4", reportId: "r4", title: "upload/d", version: 1, createdAt: "t4" },
    ]);
  });
});
