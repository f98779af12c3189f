import assert from "node:assert/strict";
import { retryDelay, shouldRetry } from "./retry.mjs";
const cases = [
  ["first attempt uses the base delay", () => assert.equal(retryDelay(0), 250)],
  ["delay doubles between attempts", () => assert.equal(retryDelay(2), 1000)],
  ["delay never exceeds the configured cap", () => assert.equal(retryDelay(8), 4000)],
  ["invalid attempts are rejected", () => assert.throws(() => retryDelay(-1), RangeError)],
  ["rate limits and server errors can retry", () => { assert.equal(shouldRetry(429), true); assert.equal(shouldRetry(503), true); }],
  ["client errors are not retried", () => assert.equal(shouldRetry(400), false)]
];
const results = cases.map(([id, run]) => {
  try { run(); return { id, origin: "provided", outcome: "passed" }; }
  catch (e) { return { id, origin: "provided", outcome: "failed", message: String(e?.message ?? e) }; }
});
for (const r of results) console.log(`${r.outcome === "passed" ? "PASS" : "FAIL"} ${r.id}`);
console.log(`QUORIN_SAMPLE_RESULT=${JSON.stringify(results)}`);
process.exitCode = results.some((r) => r.outcome === "failed") ? 1 : 0;
