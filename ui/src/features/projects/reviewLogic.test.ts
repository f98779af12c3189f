import { describe, expect, it } from "vitest";
import { doneText, folderGroups, overridesTitle, readyNote, toggleExclusion } from "./reviewLogic";

describe("toggleExclusion", () => {
  it("adds a folder in code-unit order and takes it away again", () => {
    const added = toggleExclusion(["b.ts", "Z/"], "src/");
    expect(added).toEqual(["Z/", "b.ts", "src/"]);
    expect(toggleExclusion(added, "src/")).toEqual(["Z/", "b.ts"]);
  });
});

describe("folderGroups", () => {
  it("puts the root's files first, then each folder in code-unit order, with their sizes", () => {
    const groups = folderGroups([
      { path: "src/b.ts", size: 2, sha256: "" },
      { path: "README.md", size: 1, sha256: "" },
      { path: "Src/a.ts", size: 3, sha256: "" },
      { path: "src/a.ts", size: 4, sha256: "" },
    ]);
    expect(groups.map((g) => [g.folder, g.files.map((f) => f.path), g.bytes])).toEqual([
      ["", ["README.md"], 1],
      ["Src", ["Src/a.ts"], 3],
      ["src", ["src/b.ts", "src/a.ts"], 6],
    ]);
  });
});

describe("the review panel's texts", () => {
  it.each([
    [1, "1 file is included only because .quorinignore brings back what .gitignore leaves out"],
    [2, "2 files are included only because .quorinignore brings back what .gitignore leaves out"],
  ])("names %d override(s)", (n, text) => {
    expect(overridesTitle(n)).toBe(text);
  });

  it.each<[string | null, boolean, boolean, string]>([
    ["https://app.quorin.dev", true, false, "Nothing has left this computer yet. Analyze sends these 3 files to https://app.quorin.dev, which checks them against this list before saving."],
    [null, false, true, "Nothing has left this computer yet. Analyze sends these 3 files to Quorin, which checks them against this list before saving. Connect to the internet to analyze. Confirm the files brought back by .quorinignore first."],
  ])("says where the files go (%s, online %s, unconfirmed %s)", (url, online, unconfirmed, text) => {
    expect(readyNote(3, url, online, unconfirmed)).toBe(text);
  });

  it.each([
    [false, "Quorin confirmed digest abcdef0 for the 4 files you reviewed. Your report was stored before Quorin answered."],
    [true, "Quorin confirmed digest abcdef0 for the 4 files you reviewed. The existing report still applies."],
  ])("confirms the digest (reused %s)", (reused, text) => {
    expect(doneText("abcdef0123", 4, reused)).toBe(text);
  });
});
