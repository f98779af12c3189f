import { describe, expect, it } from "vitest";
import { attemptKind, normaliseAssignmentCode, sanitiseCodeInput } from "./attempts";

describe("assignment codes", () => {
  it.each([
    ["qrn abcd 2345", "QRN ABCD 2345"],
    ["qrn-abcd-2345!", "QRN-ABCD-2345"],
    ["a_b.c/d", "ABCD"],
    ["QRN-ABCD-2345-EXTRA-LONG", "QRN-ABCD-2345-EXTRA-"],
    ["ärger", "RGER"],
  ])("typing %s shows %s", (typed, shown) => {
    expect(sanitiseCodeInput(typed)).toBe(shown);
  });

  it.each([
    ["QRN ABCD 2345", "QRN-ABCD-2345"],
    ["ABCD-2345", "QRN-ABCD-2345"],
    ["qrn-abcd-2345", "QRN-ABCD-2345"],
    ["abcd_2345.", "QRN-ABCD-2345"],
    ["QRNQRNA2345", "QRN-QRNA-2345"],
    ["QRN-ABCI-2345", null],
    ["QRN-ABCO-2345", null],
    ["QRN-ABCD-2340", null],
    ["QRN-ABCD-2341", null],
    ["QRN-ABCD-234", null],
    ["QRN-ABCD-23456", null],
    ["", null],
  ])("%s normalises to %s", (typed, code) => {
    expect(normaliseAssignmentCode(typed)).toBe(code);
  });

  it("a code typed in lower case with spaces redeems in its canonical form", () => {
    expect(normaliseAssignmentCode(sanitiseCodeInput("qrn abcd 2345"))).toBe("QRN-ABCD-2345");
  });
});

describe("attemptKind", () => {
  const tasks = { attempts: [{ id: "AAA", kind: "standard" }, { id: "bbb", kind: "authored" }] };
  it.each([
    [tasks, "aaa", "standard"],
    [tasks, "bbb", "authored"],
    [tasks, "ccc", "authored"],
    [null, "aaa", "authored"],
  ])("the kind of %#", (list, id, kind) => {
    expect(attemptKind(list, id)).toBe(kind);
  });
});
