import { describe, expect, it } from "vitest";
import { appActions, deliverables, submissionRules, timeLimitText, toolsNeeded } from "./consent";
import { decodeView } from "./view";

const view = (attempt: Record<string, unknown>, task: Record<string, unknown> = {}) =>
  decodeView({ attempt: { allowedMinutes: 60, extensionMinutes: 0, ...attempt }, task: { environment: { taskMinutes: 45, label: "Python 3" }, ...task } });

describe("timeLimitText", () => {
  it("adds an extension", () => {
    expect(timeLimitText(view({ extensionMinutes: 15 }))).toBe(
      "75 minutes from the moment you press Start (including a 15-minute extension). The task is designed for about 45 minutes of work.",
    );
    expect(timeLimitText(view({}))).toBe("60 minutes from the moment you press Start. The task is designed for about 45 minutes of work.");
  });
});

describe("consent lists", () => {
  it("names the handoff answers only when the task asks for some", () => {
    const asked = view({}, { outcomes: ["Half-up rounding"], submission: { handoffPrompts: [{ id: "a", label: "What changed" }, { id: "b", label: "Risks" }], requirements: ["Keep the API."] } }).task;
    expect(deliverables(asked)).toEqual(["Half-up rounding", "Your project folder with the changes you made.", "Short handoff answers: What changed; Risks."]);
    expect(submissionRules(asked).slice(3)).toEqual(["Answer at least one handoff question.", "Keep the API."]);
    const none = view({}).task;
    expect(deliverables(none)).toEqual(["Your project folder with the changes you made."]);
    expect(submissionRules(none)).toHaveLength(3);
  });

  it("lists the setup commands and the runtime's probe", () => {
    const task = view({}, { environment: { label: "Node.js 20", runtime: "node", setupCommands: ["npm ci", "npm test"] } }).task;
    expect(toolsNeeded(task)[2]).toBe("Run once during setup: npm ci; npm test");
    expect(appActions("node")[1]).toMatch(/runs `node --version` and/);
    expect(appActions("ruby")[1]).toMatch(/runs `python --version` and/);
    expect(toolsNeeded(view({}).task)).toHaveLength(3);
  });
});
