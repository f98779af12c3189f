import { describe, expect, it } from "vitest";
import { decodeView, progressStep, roleLine, stageOf, testCommandOf } from "./view";

describe("stageOf", () => {
  it.each([
    ["withdrawn", null, "withdrawn"],
    ["expired", "t", "expired"],
    ["submitted", "t", "submitted"],
    ["in_progress", "t", "working"],
    ["preflight_passed", null, "ready"],
    ["accepted", null, "consent"],
    ["accepted", "t", "setup"],
    ["something_new", "t", "setup"],
  ])("%s (consented %s) is %s", (status, consentedAt, stage) => {
    expect(stageOf({ status, consentedAt })).toBe(stage);
  });

  it.each([
    ["consent", 0],
    ["setup", 1],
    ["ready", 2],
    ["submitted", 4],
    ["working", null],
    ["expired", null],
  ] as const)("puts %s at step %s", (stage, step) => {
    expect(progressStep(stage)).toBe(step);
  });
});

describe("decodeView", () => {
  it("gives every missing member its empty form", () => {
    const view = decodeView({ attempt: { id: "a", status: "in_progress" } });
    expect(view.task.environment).toEqual({
      runtime: "",
      label: "",
      testCommand: "",
      publicTestCommand: "",
      setupCommands: [],
      setupMinutes: null,
      taskMinutes: null,
    });
    expect(view.publicRuns).toEqual({ latest: null, used: 0, limit: 0, minGapSeconds: 0 });
    expect(view.receipt).toBeNull();
    expect(decodeView(null).attempt.status).toBe("");
  });

  it("reads a run's isolation as true unless it is false", () => {
    const view = decodeView({ publicRuns: { latest: { status: "ran", isolated: "no" } } });
    expect(view.publicRuns.latest?.isolated).toBe(true);
  });
});

describe("texts", () => {
  it("takes the public test command before the test command", () => {
    expect(testCommandOf({ publicTestCommand: "pub", testCommand: "all" })).toBe("pub");
    expect(testCommandOf({ publicTestCommand: "", testCommand: "all" })).toBe("all");
  });

  it("joins the role and organisation", () => {
    expect(roleLine({ title: "Engineer", organizationName: "Acme" })).toBe("Engineer · Acme");
    expect(roleLine({ title: "Engineer", organizationName: null })).toBe("Engineer");
  });
});
