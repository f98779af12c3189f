import { describe, expect, it } from "vitest";
import { errorCode, errorText, isAuthRequired } from "./errors";

describe("errorText", () => {
  it.each([
    [{ code: "platform_error", ref: "QUORIN-E1007", message: "could not reach Quorin: timed out" }, "could not reach Quorin: timed out (QUORIN-E1007)"],
    [{ code: "platform_error", ref: "", message: "x" }, "x"],
    [{ code: "auth_required", ref: "QUORIN-E1008", message: "sign in again" }, "sign in again (QUORIN-E1008)"],
    [{ message: "no reference" }, "no reference"],
    [{ message: 42, ref: "QUORIN-E1010" }, "42 (QUORIN-E1010)"],
    [{ message: "ref is no text", ref: 7 }, "ref is no text"],
    ["Command eng_start not found", "Command eng_start not found"],
    [new Error("Desktop did not receive an attempt id."), "Desktop did not receive an attempt id."],
    [null, "null"],
    [undefined, "undefined"],
    [{ code: "io_error" }, "[object Object]"],
  ])("shows %j as %j", (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe("isAuthRequired", () => {
  it.each([
    [{ code: "auth_required", ref: "QUORIN-E1008", message: "m" }, true],
    [{ code: "auth_required" }, true],
    [{ code: "AUTH_REQUIRED" }, false],
    [{ code: "platform_error", message: "401" }, false],
    ["auth_required", false],
    [null, false],
    [undefined, false],
  ])("%j is %s", (value, expected) => {
    expect(isAuthRequired(value)).toBe(expected);
  });
});

describe("errorCode", () => {
  it.each([
    [{ code: "not_found", ref: "QUORIN-E1005", message: "m" }, "not_found"],
    [{ code: 5 }, null],
    ["not_found", null],
    [new Error("x"), null],
    [null, null],
  ])("%j has the code %j", (value, expected) => {
    expect(errorCode(value)).toBe(expected);
  });
});
