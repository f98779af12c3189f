import { describe, expect, it } from "vitest";
import {
  canOpen,
  checkTone,
  decodeEditors,
  decodeFolder,
  editorLabel,
  editorTooltip,
  excerptLines,
  neitherEditor,
  sourceNote,
} from "./evidence";

describe("check tone", () => {
  it.each([
    ["same_snapshot", "ok"],
    ["lines_match", "ok"],
    ["older_snapshot", "warn"],
    ["missing_file", "warn"],
    ["no_folder", "neutral"],
    ["something_new", "neutral"],
  ])("%s is %s", (state, tone) => {
    expect(checkTone(state)).toBe(tone);
  });
});

describe("canOpen", () => {
  const here = { folder: "~/ledger", source: "chosen" as const, exists: true };
  const gone = { ...here, exists: false };
  const check = (state: string) => ({ state, detail: "" });

  it.each([
    [here, check("same_snapshot"), true],
    [here, check("lines_match"), true],
    [here, check("older_snapshot"), true],
    [here, check("missing_file"), false],
    [here, check("no_folder"), false],
    [here, null, false],
    [gone, check("same_snapshot"), false],
    [null, check("same_snapshot"), false],
  ])("folder %j with %j: %s", (folder, c, expected) => {
    expect(canOpen(folder, c)).toBe(expected);
  });
});

describe("editor buttons", () => {
  it.each([
    ["vscode", "same_snapshot", "Open in VS Code"],
    ["cursor", "lines_match", "Open in Cursor"],
    ["vscode", "older_snapshot", "Open anyway in VS Code"],
    ["cursor", "older_snapshot", "Open anyway in Cursor"],
  ] as const)("%s for %s reads %s", (editor, state, label) => {
    expect(editorLabel(editor, state)).toBe(label);
  });

  it.each([
    ["vscode", null, 12, "code -g ledger/post.go:12"],
    ["cursor", { vscode: true, cursor: true }, 3, "cursor -g ledger/post.go:3"],
    ["vscode", { vscode: true, cursor: false }, 0, "code -g ledger/post.go:1"],
    ["vscode", { vscode: false, cursor: true }, 3, "The `code` command is not installed"],
    ["cursor", { vscode: true, cursor: false }, 3, "The `cursor` command is not installed"],
  ] as const)("%s with %j at line %i says %s", (editor, editors, line, tooltip) => {
    expect(editorTooltip(editor, editors, "ledger/post.go", line)).toBe(tooltip);
  });

  it("asks for a launcher only once it is known that neither is there", () => {
    expect(neitherEditor(null)).toBe(false);
    expect(neitherEditor({ vscode: false, cursor: true })).toBe(false);
    expect(neitherEditor({ vscode: false, cursor: false })).toBe(true);
    expect(decodeEditors("nonsense")).toEqual({ vscode: false, cursor: false });
  });
});

describe("folder and excerpt", () => {
  it("reads the local folder and its source", () => {
    expect(decodeFolder(null)).toBeNull();
    expect(decodeFolder({ folder: "~/a", source: "connected", exists: true })).toEqual({ folder: "~/a", source: "connected", exists: true });
    expect(decodeFolder({ folder: "~/a", source: "chosen", exists: false })?.exists).toBe(false);
    expect(sourceNote("connected")).toBe("· connected in Projects");
    expect(sourceNote("chosen")).toBe("· chosen for this report");
  });

  it("numbers the cited lines from the start line and keeps an empty line", () => {
    expect(excerptLines(["func Post() {", "", "}"], 3)).toEqual([
      { number: 3, text: "func Post() {" },
      { number: 4, text: " " },
      { number: 5, text: "}" },
    ]);
  });
});
