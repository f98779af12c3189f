import { describe, expect, it } from "vitest";
import { decodeReceipt, receiptView } from "./receipt";

const stored = {
  submission_id: "local-1",
  sha256: "a".repeat(64),
  server_receipt_hash: "b".repeat(64),
  title: "Fix the retry loop",
  submitted_at: "2026-03-10T09:05:07+00:00",
  file_count: 7,
  event_count: 41,
  already_submitted: false,
  scenario_id: "retry-loop",
  scenario_version: "3",
  platform_receipt_id: "rcpt-9",
};

describe("receiptView", () => {
  it("shows an acknowledged receipt with the platform's id", () => {
    const view = receiptView(decodeReceipt(stored), "en-US");
    expect(view).toMatchObject({
      acknowledged: true,
      status: "Received by Quorin",
      heading: "Fix the retry loop",
      intro: "Your workspace is read-only. This receipt confirms what Quorin stored when you submitted.",
    });
    expect(view.facts).toEqual([
      { term: "Submission ID", value: "rcpt-9", mono: true },
      { term: "Recorded at (server time)", value: "March 10, 2026 at 9:05:07 AM UTC" },
      { term: "Status", value: "Acknowledged by the platform" },
      { term: "Scenario", value: "retry-loop · version 3" },
      { term: "Artifacts in local snapshot", value: "7 files · 41 recorded events" },
      { term: "Handoff answers", value: "Included in the acknowledged submission" },
    ]);
  });

  it("uses the local id and the unacknowledged wording without a platform receipt id", () => {
    const view = receiptView(
      decodeReceipt({ ...stored, platform_receipt_id: null, scenario_id: null, scenario_version: null, title: null }),
      "en-US",
    );
    expect(view.status).toBe("Receipt unavailable");
    expect(view.heading).toBe("Your submitted work");
    expect(view.intro).toBe("This session is marked submitted, but a server receipt is not loaded on this device.");
    const facts = Object.fromEntries(view.facts.map((f) => [f.term, f.value]));
    expect(facts).toMatchObject({
      "Submission ID": "local-1",
      Status: "Not acknowledged in this receipt",
      Scenario: "Not supplied",
      "Handoff answers": "Not confirmed in this receipt",
    });
  });

  it("shows the unavailable form with no facts when no receipt could be loaded", () => {
    const view = receiptView(null);
    expect(view.status).toBe("Receipt unavailable");
    expect(view.facts).toEqual([]);
  });

  it("leaves an unreadable recorded time empty", () => {
    const view = receiptView(decodeReceipt({ ...stored, submitted_at: "yesterday" }));
    expect(view.facts[1]).toEqual({ term: "Recorded at (server time)", value: "" });
  });

  it.each([[null], ["receipt"], [[1, 2]]])("decodes %o as no receipt", (value) => {
    expect(decodeReceipt(value)).toBeNull();
  });
});
