import { describe, expect, it } from "vitest";
import { contributionToSave, decodeContribution, relationshipLabel, saveOutcome } from "./contribution";

const loaded = decodeContribution({
  version: 3,
  relationship: "maintained",
  problem: "old",
  workedOn: "old work",
  inherited: "a fork",
  collaboration: "solo",
  evidenceRefs: ["f1"],
})!;

describe("the contribution", () => {
  it("sends the edited texts trimmed and every other member as it was loaded", () => {
    expect(contributionToSave(loaded, { problem: "  A ledger  ", workedOn: " core ", relationship: "contributor" })).toEqual({
      relationship: "contributor",
      problem: "A ledger",
      workedOn: "core",
      inherited: "a fork",
      collaboration: "solo",
      evidenceRefs: ["f1"],
    });
  });

  it.each<[unknown, object]>([
    [{ ok: true, status: 200, body: { contribution: { version: 4, problem: "p" } } }, { kind: "saved", contribution: { version: 4, problem: "p" } }],
    [
      { ok: false, status: 409, error: null, current: { version: 5, problem: "theirs" } },
      {
        kind: "conflict",
        current: { version: 5, problem: "theirs" },
        message: "Not saved: It was changed elsewhere. The latest version is shown; edit again to apply your changes.",
      },
    ],
    [
      { ok: false, status: 409, error: "version conflict", current: null },
      { kind: "conflict", current: null, message: "Not saved: version conflict The latest version is shown; edit again to apply your changes." },
    ],
    [{ ok: false, status: 422, error: null, current: null }, { kind: "refused", message: "Not saved: Quorin answered HTTP 422" }],
    [{ ok: false, status: 400, error: "too long", current: null }, { kind: "refused", message: "Not saved: too long" }],
  ])("reads the save answer %o", (answer, outcome) => {
    expect(saveOutcome(answer)).toMatchObject(outcome);
  });

  it.each([
    ["team_project", "Team project"],
    [null, "Not stated"],
    ["something new", "Not stated"],
  ])("labels the relationship %s as %s", (value, label) => {
    expect(relationshipLabel(value)).toBe(label);
  });
});
