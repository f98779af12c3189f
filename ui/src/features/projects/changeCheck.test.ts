import { describe, expect, it } from "vitest";
import type { ConnectedFolder } from "../../shared/projects";
import {
  changesSinceUpload,
  checkKey,
  checkRecord,
  isChangedSinceUpload,
  localChangesText,
  mayStartCheck,
  type Baseline,
} from "./changeCheck";
import { changeSummary } from "./manifest";
import { testFolder } from "./testFolder";

const folder = testFolder;

const baseline: Baseline = { digest: "d1", files: [], skipped: [], skippedTotal: 0, git: null };

describe("checkKey", () => {
  it("stays the same across a reload that only brings a new record and a new last check", () => {
    const before = checkKey(folder(), baseline);
    const reloaded = folder({ lastCheck: { at: "2026-03-01T00:00:00.000Z", digest: "d2", added: 1, changed: 0, removed: 0 }, name: "renamed" });
    expect(checkKey(reloaded, { ...baseline })).toBe(before);
  });

  it.each<[string, ConnectedFolder, Baseline | null | "unknown"]>([
    ["another folder", folder({ id: "f2" }), baseline],
    ["other exclusions", folder({ exclusions: ["dist/", "a.ts"] }), baseline],
    ["a missing folder", folder({ folderExists: false }), baseline],
    ["a new upload", folder({ lastUpload: { digest: "d9", projectId: "p9", at: "x" } }), baseline],
    ["another baseline", folder(), { ...baseline, digest: "d9" }],
    ["no baseline", folder(), null],
  ])("changes with %s", (_, changed, otherBaseline) => {
    expect(checkKey(changed, otherBaseline)).not.toBe(checkKey(folder(), baseline));
  });
});

describe("mayStartCheck", () => {
  const base = { folderExists: true, baseline: null, running: false, forced: false, lastStart: 0, now: 0 } as const;
  it.each<[string, Partial<Parameters<typeof mayStartCheck>[0]>, boolean]>([
    ["the first check", { lastStart: null }, true],
    ["a focus 30 s after the last start", { now: 30_000 }, false],
    ["a focus 60 s after the last start", { now: 60_000 }, true],
    ["a forced check right after one", { forced: true, now: 1 }, true],
    ["a check while one runs", { forced: true, running: true }, false],
    ["a check of a missing folder", { forced: true, folderExists: false }, false],
    ["a check before the baseline is known", { forced: true, baseline: "unknown" }, false],
  ])("%s: %s", (_, extra, allowed) => {
    expect(mayStartCheck({ ...base, ...extra })).toBe(allowed);
  });
});

describe("checkRecord", () => {
  it("counts the summary's changes", () => {
    const summary = changeSummary([{ path: "a", size: 1, sha256: "x" }], [{ path: "b", size: 1, sha256: "y" }]);
    expect(checkRecord("t", "d2", summary, "d1")).toEqual({ at: "t", digest: "d2", added: 1, changed: 0, removed: 1 });
  });
  it.each([
    ["d1", 0],
    ["d2", 1],
  ])("without a baseline, digest %s counts %d changed", (digest, changed) => {
    expect(checkRecord("t", digest, null, "d1")).toEqual({ at: "t", digest, added: 0, changed, removed: 0 });
  });
});

describe("the changes since the last upload", () => {
  it.each<[string, Parameters<typeof changesSinceUpload>[0], ConnectedFolder, string, boolean]>([
    ["a folder never uploaded", { at: 0, digest: "d2", changes: null }, folder({ lastUpload: null }), "Not analyzed yet", false],
    ["before any check", null, folder(), "Not checked yet", false],
    ["no baseline and the same digest", { at: 0, digest: "d1", changes: null }, folder(), "No file changes", false],
    ["no baseline and another digest", { at: 0, digest: "d2", changes: null }, folder(), "Changed (file list not cached)", true],
    [
      "a summary with changes",
      { at: 0, digest: "d2", changes: { added: 2, changed: 0, removed: 1, files: [] } },
      folder(),
      "2 added, 1 removed",
      true,
    ],
  ])("%s reads %s", (_, check, f, textOut, changed) => {
    const since = changesSinceUpload(check, f);
    expect(localChangesText(false, f, since)).toBe(textOut);
    expect(isChangedSinceUpload(since)).toBe(changed);
  });

  it("reads Checking… while a check runs", () => {
    expect(localChangesText(true, folder(), null)).toBe("Checking…");
  });
});
