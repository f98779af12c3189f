import { describe, expect, it } from "vitest";
import { byteSize } from "../../shared/tasks";
import { canClearCollections, clearDialogText, decodeStorage, filesText, SKIPPED_FOLDER_NAMES, unsentText } from "./logic";

const storage = (cachedFiles: number | null, bytes = 2_048) =>
  decodeStorage({
    items: [
      { id: "task_folders", label: "Engineering task folders", bytes: 10, files: 1 },
      ...(cachedFiles === null ? [] : [{ id: "cached_collections", label: "Cached collections", bytes, files: cachedFiles }]),
    ],
    unsentSubmissions: 0,
  });

describe("the settings texts", () => {
  it.each([
    [1, "1 sealed submission has not reached Quorin yet. They are kept until they are sent; open the task to send."],
    [2, "2 sealed submissions have not reached Quorin yet. They are kept until they are sent; open the task to send."],
  ])("%d unsent submissions read %s", (n, text) => {
    expect(unsentText(n)).toBe(text);
  });

  it.each([
    [1, " · 1 file"],
    [0, " · 0 files"],
    [3, " · 3 files"],
  ])("%d files read %s", (n, text) => {
    expect(filesText(n)).toBe(text);
  });

  it("says what the removal frees", () => {
    expect(byteSize(2_048)).toBe("2.0 KB");
    expect(clearDialogText(storage(3))).toBe(
      "2.0 KB in 3 files. After this, Quorin can still tell that a project changed, but not which files, until you analyze it again.",
    );
    expect(clearDialogText(storage(null))).toBe(
      "After this, Quorin can still tell that a project changed, but not which files, until you analyze it again.",
    );
  });

  it.each<[string, number | null, boolean, boolean]>([
    ["cached files", 3, false, true],
    ["no cached files", 0, false, false],
    ["no cached-collections item", null, false, false],
    ["a change running", 3, true, false],
  ])("with %s the removal may start: %s", (_, files, busy, allowed) => {
    expect(canClearCollections(storage(files), busy)).toBe(allowed);
  });

  it("lists the skipped folder names in code-unit order", () => {
    expect(SKIPPED_FOLDER_NAMES.slice(0, 3)).toEqual([".angular", ".astro", ".aws-sam"]);
    expect(SKIPPED_FOLDER_NAMES.indexOf("DerivedData")).toBeLessThan(SKIPPED_FOLDER_NAMES.indexOf("__MACOSX"));
    expect(SKIPPED_FOLDER_NAMES).toHaveLength(60);
  });
});
