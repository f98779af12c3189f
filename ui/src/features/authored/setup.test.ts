import { describe, expect, it } from "vitest";
import { checkSummary, decodeLocal, environmentCheck, missingFolderBackup, missingItems, preferredEditor, type Report } from "./setup";
import { decodeRun } from "./view";

const report = (statuses: string[], ready = !statuses.includes("fail")): Report => ({
  checkedAt: "2025-01-01T09:05:00Z",
  checks: statuses.map((status, i) => ({ id: `c${i}`, label: "", status, detail: "", fix: "" })),
  ready,
});

describe("checkSummary", () => {
  it.each([
    [["pass", "fail"], "1 problem blocks setup. Fix it and check again."],
    [["fail", "fail", "warn"], "2 problems block setup. Fix them and check again."],
    [["pass", "warn"], "Ready. The warnings do not block you: public tests still run on Quorin's test runner."],
    [["pass"], "Ready. Checked at 09:05."],
  ])("%j", (statuses, text) => {
    expect(checkSummary(report(statuses), "en-GB")).toBe(text);
  });
});

describe("environmentCheck", () => {
  it.each([
    [null, "none"],
    ["ran", "ran"],
    ["runner_unavailable", "unavailable"],
    ["infrastructure_error", "unavailable"],
    ["timeout", "failed"],
    ["running", "failed"],
  ])("%s is %s", (status, result) => {
    expect(environmentCheck(status === null ? null : decodeRun({ status }))).toBe(result);
  });
});

describe("missingItems", () => {
  it("lists what is missing in order", () => {
    expect(missingItems("not_created", null, "none")).toEqual([
      "Create the project folder.",
      "Check this computer.",
      "Run the test environment check.",
    ]);
    expect(missingItems("ready", report(["fail"]), "failed")).toEqual([
      "Fix the failed checks on this computer.",
      "Run the test environment check.",
    ]);
    expect(missingItems("ready", report(["warn"]), "unavailable")).toEqual([]);
    expect(missingItems(null, report(["pass"]), "ran")).toEqual(["Create the project folder."]);
  });
});

describe("project folder", () => {
  it("prefers VS Code, then Cursor", () => {
    expect(preferredEditor({ vscode: true, cursor: true })?.name).toBe("VS Code");
    expect(preferredEditor({ vscode: false, cursor: true })?.name).toBe("Cursor");
    expect(preferredEditor({ vscode: false, cursor: false })).toBeNull();
    expect(preferredEditor(null)).toBeNull();
  });

  it("reads the local folder record", () => {
    expect(
      decodeLocal({
        local: { projectDir: "/p", starterFiles: [{ path: "a", sha256: "s", bytes: 1 }], starterSha256: "abc" },
        plannedProjectDir: "/p",
        folderState: "ready",
        lastAccepted: { revision: 3, acceptedAt: "t", filesSha256: "f", localFingerprint: "l" },
      }),
    ).toEqual({
      local: { projectDir: "/p", starterFiles: [{ path: "a", sha256: "s", bytes: 1 }], starterSha256: "abc" },
      plannedProjectDir: "/p",
      folderState: "ready",
      lastAccepted: { revision: 3, acceptedAt: "t" },
    });
    expect(decodeLocal({ folderState: "odd" }).folderState).toBe("not_created");
  });

  it("tells what recreating a missing folder writes", () => {
    expect(missingFolderBackup({ revision: 4, acceptedAt: "2025-01-01T09:05:00Z" }, "en-GB")).toBe(
      "Quorin has a backup from 09:05 (version 4). Recreating writes Quorin's latest saved copy to that path; changes made after the last backup are not in it.",
    );
    expect(missingFolderBackup(null)).toMatch(/^Quorin has no backup from this computer yet\./);
  });
});
