import { describe, expect, it } from "vitest";
import { citedCount, hasCards, inlineCode, rowStatus, rowTitle } from "./logic";

describe("session rows", () => {
  it("titles a row by its label, else its folder", () => {
    expect(rowTitle({ label: "Fix totals", rootDisplay: "~/work/shop" })).toBe("Fix totals");
    expect(rowTitle({ label: "", rootDisplay: "~/work/shop" })).toBe("~/work/shop");
  });

  it.each([
    [{ status: "active", pendingUpload: true }, "ready", "Recording"],
    [{ status: "stopped", pendingUpload: true }, "attention", "Upload pending"],
    [{ status: "stopped", pendingUpload: false }, "neutral", "Stopped"],
    [{ status: "paused", pendingUpload: false }, "neutral", "Stopped"],
  ])("%j shows %s %s", (row, tone, label) => {
    expect(rowStatus(row)).toEqual({ tone, label });
  });

  it.each([
    [null, false],
    ["", false],
    ["5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c", true],
  ])("the server id %j offers cards: %s", (serverSessionId, expected) => {
    expect(hasCards({ serverSessionId })).toBe(expected);
  });

  it.each([
    [1, "(1 cited event)"],
    [0, "(0 cited events)"],
    [2, "(2 cited events)"],
  ])("%i citations read %s", (n, expected) => {
    expect(citedCount(n)).toBe(expected);
  });
});

describe("inlineCode", () => {
  it.each([
    ["Ran `npm test` twice before editing `src/ledger.ts`.", [
      { code: false, text: "Ran " },
      { code: true, text: "npm test" },
      { code: false, text: " twice before editing " },
      { code: true, text: "src/ledger.ts" },
      { code: false, text: "." },
    ]],
    ["Empty `` stays", [{ code: false, text: "Empty `` stays" }]],
    ["`whole`", [{ code: true, text: "whole" }]],
    ["one ` tick", [{ code: false, text: "one ` tick" }]],
    ["", []],
  ])("%j", (text, pieces) => {
    expect(inlineCode(text)).toEqual(pieces);
  });
});
