import { describe, expect, it } from "vitest";
import { heaviestFolders, isOverPackedLimit, packedEstimate, PACKED_LIMIT } from "./packedSize";

describe("packedEstimate", () => {
  // A project of 27 MB of sources was read in full and refused only after "Analyze".
  it.each([
    ["a small project", [{ path: "src/a.ts", size: 6_000_000 }], false],
    ["60 MB of sources", [{ path: "src/a.ts", size: 60_000_000 }], true],
    ["27 MB in 27,000 files, the entry headers counted", Array.from({ length: 27_000 }, (_, i) => ({ path: `packages/src/f${i}.ts`, size: 1_000 })), true],
    ["6.4 MB in 9,000 files", Array.from({ length: 9_000 }, (_, i) => ({ path: `packages/src/f${i}.ts`, size: 710 })), false],
  ])("tells %s", (_, files, over) => {
    expect(isOverPackedLimit(packedEstimate(files))).toBe(over);
  });

  it("counts both headers and the name twice per entry, and the end record", () => {
    expect(packedEstimate([])).toBe(22);
    expect(packedEstimate([{ path: "é.ts", size: 100 }])).toBe(22 + 76 + 2 * 5 + 10);
    expect(packedEstimate([{ path: "日本😀.ts", size: 0 }])).toBe(22 + 76 + 2 * (3 + 3 + 4 + 3));
    expect(PACKED_LIMIT).toBe(5 * 1024 * 1024);
  });
});

describe("heaviestFolders", () => {
  it("sums top-level folders, heaviest first, and leaves out the root's files", () => {
    const files = [
      { path: "README.md", size: 9_000_000 },
      { path: "fixtures/a/1.json", size: 3_000_000 },
      { path: "fixtures/b/2.json", size: 3_000_000 },
      { path: "src/main.ts", size: 1_000 },
    ];
    expect(heaviestFolders(files).map((h) => [h.folder, h.files])).toEqual([
      ["fixtures", 2],
      ["src", 1],
    ]);
  });
});
