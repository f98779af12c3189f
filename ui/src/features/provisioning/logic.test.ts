import { expect, it } from "vitest";
import { glyph, INITIAL, reduce, stateLine, type Provisioning, type ProvisionEvent } from "./logic";

const run = (...events: ProvisionEvent[]) => events.reduce<Provisioning>(reduce, INITIAL);
const progress = (step: string, state: string, message?: string): ProvisionEvent => ({ type: "progress", payload: { step, state, message } });

it("moves each step as its events come", () => {
  const p = run({ type: "run" }, progress("version", "started"), progress("version", "ok"), progress("preflight", "started"));
  expect(p.steps).toMatchObject({ version: "ok", preflight: "started", fetch: "pending" });
  expect(p.running).toBe(true);
  expect(p.error).toBeNull();
});

it("keeps the later of two failures and the step's message over the command's", () => {
  const p = run(
    { type: "run" },
    progress("preflight", "failed", "disk full"),
    progress("runtime", "failed", "no python"),
    { type: "failed", error: "begin failed (QUORIN-E1009)" },
    { type: "settled" },
  );
  expect(p.failedStep).toBe("runtime");
  expect(p.error).toBe("no python");
  expect(p.running).toBe(false);
});

it("names a failure without a message, takes the command's text without events, and resets on retry", () => {
  expect(run({ type: "run" }, progress("fetch", "failed")).error).toBe("Provisioning failed.");
  expect(run({ type: "run" }, { type: "failed", error: "locked (QUORIN-E1011)" }).error).toBe("locked (QUORIN-E1011)");
  const retried = run({ type: "run" }, progress("fetch", "failed", "x"), { type: "settled" }, { type: "run" });
  expect(Object.values(retried.steps).every((s) => s === "pending")).toBe(true);
  expect(retried.error).toBeNull();
  expect(stateLine(retried.steps.fetch)).toBe("Waiting");
});

it("ignores events that name no step or state", () => {
  expect(run({ type: "run" }, progress("reboot", "ok"), progress("fetch", "done"), { type: "progress", payload: null })).toEqual(
    run({ type: "run" }),
  );
});

it.each([
  ["ok", "✓", "Passed"],
  ["failed", "✗", "Needs attention"],
  ["started", "…", "Checking…"],
  ["pending", "○", "Waiting"],
] as const)("%s shows %s and %s", (state, mark, line) => {
  expect(glyph(state)).toBe(mark);
  expect(stateLine(state)).toBe(line);
});
