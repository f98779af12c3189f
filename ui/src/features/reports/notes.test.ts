import { describe, expect, it } from "vitest";
import { codePoints, noteBody, noteProblems } from "./notes";

describe("note limits", () => {
  const astral = "😀";

  it("counts a character outside the Basic Multilingual Plane once", () => {
    expect(astral.length).toBe(2);
    expect(codePoints(astral)).toBe(1);
    expect(codePoints(`a${astral}b`)).toBe(3);
  });

  it.each([
    ["context", "x".repeat(1000), "", []],
    ["context", astral.repeat(1000), "", []],
    ["context", `  ${"x".repeat(1000)}  `, "", []],
    ["context", "x".repeat(1001), "", ["Keep the note under 1000 characters."]],
    ["context", "   ", "", ["Write the context you want shown."]],
    ["inaccurate", "", "", ["Say what is inaccurate about this finding."]],
    ["inaccurate", "Vendored code", "", []],
    ["correction", "It only retries timeouts", "", ["Write the interpretation you propose instead."]],
    ["correction", "", "  ", ["Write the context you want shown.", "Write the interpretation you propose instead."]],
    ["correction", "Why", "x".repeat(1001), ["Keep the proposed interpretation under 1000 characters."]],
    ["inaccurate", "x".repeat(1001), "y".repeat(1001), ["Keep the note under 1000 characters.", "Keep the proposed interpretation under 1000 characters."]],
  ] as const)("%s with %j and %j", (kind, text, proposed, expected) => {
    expect(noteProblems(kind, text, proposed)).toEqual(expected);
  });

  it("sends trimmed texts and no proposed reading for context", () => {
    expect(noteBody("correction", "  why  ", "  instead  ")).toEqual({ kind: "correction", reason: "why", proposed: "instead" });
    expect(noteBody("context", "ctx", "left over")).toEqual({ kind: "context", reason: "ctx", proposed: "" });
    expect(noteBody("inaccurate", "x", "")).toEqual({ kind: "inaccurate", reason: "x", proposed: "" });
  });
});
