import { describe, expect, it } from "vitest";
import { base64Of, bugStatusLabel, decodeBugReports, receiptReference, screenshotProblem, screenSlug, validateBugReport } from "./bugReport";

describe("validateBugReport", () => {
  it.each([
    ["  abcd  ", "annoying", "Tell us what happened, in at least a few words."],
    ["", null, "Tell us what happened, in at least a few words."],
    ["It crashed", null, "Choose how serious it is."],
    ["It crashed", "blocking", null],
    ["abcde", "cosmetic", null],
    ["x".repeat(4000), "annoying", null],
    [` ${"x".repeat(4000)} `, "annoying", null],
    ["x".repeat(4001), "annoying", "Keep it under 4000 characters."],
    ["x".repeat(4001), null, "Keep it under 4000 characters."],
  ] as const)("%j with %j", (description, severity, expected) => {
    expect(validateBugReport(description, severity)).toBe(expected);
  });
});

describe("screenshotProblem", () => {
  it.each([
    [{ type: "image/png", size: 1000 }, null],
    [{ type: "image/jpeg", size: 3_145_728 }, null],
    [{ type: "image/webp", size: 10 }, null],
    [{ type: "image/png", size: 3_145_729 }, "Use a screenshot under 3 MB."],
    [{ type: "image/gif", size: 10 }, "Use a PNG, JPEG or WebP screenshot."],
    [{ type: "", size: 10 }, "Use a PNG, JPEG or WebP screenshot."],
    [{ type: "image/gif", size: 9_000_000 }, "Use a PNG, JPEG or WebP screenshot."],
  ])("%j: %j", (file, expected) => {
    expect(screenshotProblem(file)).toBe(expected);
  });
});

describe("screenSlug", () => {
  it.each([
    ["agent-sessions", "agent-sessions"],
    ["settings", "settings"],
    ["Privacy & Settings", "privacy-settings"],
    ["--home--", "home"],
    ["!!!", "app"],
    ["", "app"],
    ["a".repeat(45), "a".repeat(40)],
    ["Ünïcode page", "n-code-page"],
  ])("%j is sent as %j", (page, slug) => {
    expect(screenSlug(page)).toBe(slug);
  });
});

describe("the list and the receipt", () => {
  it.each([
    ["new", "Received"],
    ["triaged", "Triaged"],
    ["in_progress", "In progress"],
    ["fixed", "Fixed"],
    ["wont_fix", "Will not fix"],
    ["duplicate", "Duplicate"],
    ["needs_info", "needs_info"],
    ["", ""],
  ])("the status %j reads %j", (status, label) => {
    expect(bugStatusLabel(status)).toBe(label);
  });

  it("shows Saved for an empty reference", () => {
    expect(receiptReference({ id: "", reference: "", createdAt: "" })).toBe("Saved");
    expect(receiptReference({ reference: "BUG-1002" })).toBe("BUG-1002");
    expect(receiptReference(null)).toBe("Saved");
  });

  it("reads the reports in their order", () => {
    expect(decodeBugReports([{ id: "1", reference: "BUG-1", status: "new", hasScreenshot: true }, "x", { id: "2" }])).toEqual([
      { id: "1", reference: "BUG-1", status: "new", description: "", hasScreenshot: true, createdAt: "" },
      { id: "2", reference: "", status: "", description: "", hasScreenshot: false, createdAt: "" },
    ]);
  });

  it("keeps the Base64 text after the first comma", () => {
    expect(base64Of("data:image/png;base64,iVBORw0,KGgo")).toBe("iVBORw0,KGgo");
    expect(() => base64Of("garbage")).toThrow("The screenshot could not be read.");
  });
});
