import { beforeEach, describe, expect, it } from "vitest";
import { invoke, lastCall, onSignInRefused, useTransport } from "./invoke";
import { FakeTransport } from "./testTransport";

let t: FakeTransport;
beforeEach(() => {
  t = new FakeTransport();
  useTransport(t);
});

const REFUSED = { code: "auth_required", ref: "QUORIN-E1008", message: "authentication required: session expired" };

describe("the refused-sign-in notice", () => {
  it.each<[string, unknown, boolean]>([
    ["an auth_required rejection is heard", REFUSED, true],
    ["a platform failure (a 503, an unreachable platform) is not", { code: "platform_error", message: "HTTP 503" }, false],
    ["a plain-text rejection is not", "Command x not found", false],
  ])("%s, with the call's number, and the caller still gets the rejection", async (_, rejection, heard) => {
    t.answer = () => Promise.reject(rejection);
    const numbers: number[] = [];
    const stop = onSignInRefused((call) => numbers.push(call));
    const before = lastCall();
    const result = invoke("eng_list_tasks", {});
    expect(lastCall()).toBe(before + 1);
    await expect(result).rejects.toBe(rejection);
    expect(numbers).toEqual(heard ? [before + 1] : []);
    stop();
  });

  it("is not heard after the listener stops, nor for a call that succeeds", async () => {
    const numbers: number[] = [];
    const stop = onSignInRefused((call) => numbers.push(call));
    await invoke("auth_session", {});
    stop();
    t.answer = () => Promise.reject(REFUSED);
    await expect(invoke("eng_list_tasks", {})).rejects.toBe(REFUSED);
    expect(numbers).toEqual([]);
  });
});
