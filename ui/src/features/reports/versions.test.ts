import { describe, expect, it } from "vitest";
import { byNewest, claimChanged, decodeComparison, defaultPartner, findingsCount, placeChanged, summarySentence } from "./versions";

const v = (id: string, analyzedAt: string) => ({ id, commitSha: `${id}sha`, analyzedAt, findings: 1 });
// Listed out of order on purpose: A is the newest, C the oldest.
const VERSIONS = [v("B", "2025-02-01T00:00:00Z"), v("C", "2025-01-01T00:00:00Z"), v("A", "2025-03-01T00:00:00Z")];

describe("defaultPartner", () => {
  it.each([
    ["A", "B"],
    ["B", "C"],
    ["C", "B"],
    ["other", "A"],
  ])("showing %s preselects %s", (current, partner) => {
    expect(defaultPartner(VERSIONS, current)).toBe(partner);
  });

  it("has none with a single version", () => {
    expect(defaultPartner([v("A", "2025-03-01T00:00:00Z")], "A")).toBe("");
    expect(defaultPartner([], "A")).toBe("");
  });

  it("sorts newest first and keeps unreadable times last in their order", () => {
    expect(byNewest([...VERSIONS, v("X", "soon"), v("Y", "")]).map((x) => x.id)).toEqual(["A", "B", "C", "X", "Y"]);
  });
});

describe("summarySentence", () => {
  const f = { id: "f", claim: "c", areaLabel: "a", path: "p", startLine: 1, endLine: 1 };
  const n = (count: number) => Array.from({ length: count }, () => f);

  it.each([
    [2, 0, 1, 5, "2 new, 1 moved or reworded; 5 unchanged."],
    [0, 0, 0, 7, "No findings changed between these versions (7 unchanged)."],
    [0, 3, 0, 0, "3 no longer found; 0 unchanged."],
    [1, 1, 1, 1, "1 new, 1 no longer found, 1 moved or reworded; 1 unchanged."],
  ])("%i added, %i removed, %i changed, %i unchanged", (added, removed, changed, unchanged, expected) => {
    expect(summarySentence({ added: n(added), removed: n(removed), changed: n(changed).map(() => ({ before: f, after: f })), unchanged })).toBe(
      expected,
    );
  });
});

describe("changed pairs", () => {
  const before = { id: "f", claim: "Retries", areaLabel: "a", path: "p.go", startLine: 3, endLine: 9 };

  it.each([
    [{}, false, false],
    [{ claim: "Retries timeouts" }, true, false],
    [{ startLine: 4 }, false, true],
    [{ endLine: 10 }, false, true],
    [{ path: "q.go" }, false, true],
  ])("after %j: claim %s, place %s", (change, claim, place) => {
    const after = { ...before, ...change };
    expect(claimChanged(before, after)).toBe(claim);
    expect(placeChanged(before, after)).toBe(place);
  });

  it("reads a comparison, null as none", () => {
    expect(decodeComparison(null)).toBeNull();
    const c = decodeComparison({ base: { id: "b" }, target: { id: "t" }, added: [{ id: "x", claim: "New" }], changed: [{ before: {}, after: {} }], unchanged: 2 });
    expect(c).toMatchObject({ base: { id: "b" }, target: { id: "t" }, unchanged: 2 });
    expect(c?.added[0]).toMatchObject({ id: "x", claim: "New" });
    expect(c?.removed).toEqual([]);
    expect(findingsCount(1)).toBe("1 finding");
    expect(findingsCount(0)).toBe("0 findings");
  });
});
