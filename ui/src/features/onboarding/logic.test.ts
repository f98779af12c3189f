import { describe, expect, it } from "vitest";
import { answers, EMPTY_FIELDS, mainLabel, savedName, stepDots, toggleSkill } from "./logic";

describe("onboarding", () => {
  it("keeps skills in the order chosen and drops one chosen again", () => {
    let chosen: string[] = [];
    for (const s of ["Rust", "Python", "Go", "Python"]) chosen = toggleSkill(chosen, s);
    expect(chosen).toEqual(["Rust", "Go"]);
  });

  it("stores an empty text for years when none was chosen, and trims the texts", () => {
    expect(
      answers({ ...EMPTY_FIELDS, displayName: "  Ada  ", headline: " h ", role: "r", skills: ["SQL"], githubLogin: " ada " }),
    ).toEqual({ displayName: "Ada", headline: "h", role: "r", skills: ["SQL"], yearsExperience: "", githubLogin: "ada" });
  });

  it.each([
    [0, false, "Continue"],
    [1, true, "Saving…"],
    [2, false, "Continue"],
    [3, false, "Open Quorin"],
  ])("step %i (saving %s) reads %s", (step, saving, label) => {
    expect(mainLabel(step, saving)).toBe(label);
  });

  it("marks earlier steps done and the current one now", () => {
    expect(stepDots(2).map((d) => d.state)).toEqual(["done", "done", "now", "next"]);
  });

  it.each([
    [{ displayName: "Ada L." }, "Ada", "Ada L."],
    [null, "Ada", "Ada"],
    [{ displayName: 3 }, "Ada", "Ada"],
  ])("the saved name of %o", (profile, typed, expected) => {
    expect(savedName(profile, typed)).toBe(expected);
  });
});
