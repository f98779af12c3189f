import { describe, expect, it } from "vitest";
import {
  authoredStatusNote,
  citationSource,
  criterionTone,
  draftBodies,
  isCodeSource,
  normaliseAuthored,
  normaliseStandard,
  outcomeIcon,
  outcomeLabel,
  outcomeTone,
  statusChip,
} from "./attempt";

describe("labels and tones", () => {
  it.each([
    ["passed", "Passed", "ok", "check"],
    ["failed", "Failed", "warn", "x"],
    ["error", "Errored", "warn", "x"],
    ["skipped", "Skipped", "neutral", "circle"],
    ["missing", "Did not run", "warn", "x"],
    ["timed_out", "timed out", "neutral", "circle"],
  ])("the outcome %s", (outcome, label, tone, icon) => {
    expect(outcomeLabel(outcome)).toBe(label);
    expect(outcomeTone(outcome)).toBe(tone);
    expect(outcomeIcon(outcome)).toBe(icon);
  });

  it.each([
    ["met", "ok"],
    ["demonstrated", "ok"],
    ["not_met", "warn"],
    ["concern_observed", "warn"],
    ["partially_met", "neutral"],
  ])("the criterion state %s is %s", (state, tone) => {
    expect(criterionTone(state)).toBe(tone);
  });

  it.each([
    ["pending", "Quorin is evaluating the submitted files. The report appears here once the employer releases it."],
    ["delayed", "Evaluation is taking longer than usual. Your submission is kept exactly as sent."],
    ["awaiting_release", "Evaluation is complete. The employer has not released the report yet."],
    ["released", "The employer released this report."],
    ["something", "Nothing has been submitted for this task yet."],
    [null, "Nothing has been submitted for this task yet."],
    [3, "Nothing has been submitted for this task yet."],
  ])("the evaluation %j", (evaluation, note) => {
    expect(authoredStatusNote(evaluation)).toBe(note);
  });

  it.each([
    [{ released: true, submittedAt: "t" }, "success", "Report released"],
    [{ released: false, submittedAt: "t" }, "pending", "Awaiting release"],
    [{ released: false, submittedAt: null }, "muted", "Not submitted"],
  ])("%j shows %s %s", (r, tone, label) => {
    expect(statusChip(r)).toEqual({ tone, label });
  });
});

describe("standard citations", () => {
  it.each([
    [{ kind: "file", path: "src/totals.py", lineStart: 12, lineEnd: 12 }, "src/totals.py:12"],
    [{ kind: "file", path: "src/totals.py", lineStart: 10, lineEnd: 24 }, "src/totals.py:10-24"],
    [{ kind: "file", path: "src/totals.py" }, "src/totals.py"],
    [{ kind: "public_check", title: "unit tests", outcome: "passed" }, "Public check: unit tests (Passed)"],
    [{ kind: "hidden_check", outcome: "missing" }, "Evaluation check (Did not run)"],
    [{ kind: "handoff", field: "what_changed" }, "Your handoff: what_changed"],
    [{ kind: "message" }, "A team message"],
    [{ kind: "video" }, null],
  ])("%j reads %j", (c, expected) => {
    expect(citationSource(c)).toBe(expected);
  });

  it.each([
    ["src/totals.py:12", true],
    ["Public check: a:b", false],
    ["Your handoff: x:y", false],
    ["A team message", false],
  ])("%s is code: %s", (source, expected) => {
    expect(isCodeSource(source)).toBe(expected);
  });
});

const STANDARD_DETAIL = {
  view: {
    attempt: { id: "a1", status: "submitted", submittedAt: "2025-02-01T10:45:00Z" },
    scenario: {
      title: "Fix the invoice totals",
      handoffPrompts: [
        { field: "what_changed", label: "What changed" },
        { field: "risks", label: "Risks" },
        { field: "blank", label: "Blank" },
      ],
    },
    role: { organizationName: "Acme Retail" },
  },
};

describe("normaliseStandard", () => {
  const drafts = { what_changed: "  Moved the rounding.  ", blank: "   ", other: "not asked" };

  it("awaits release for a submitted task without a report and shows the saved answers", () => {
    const r = normaliseStandard(STANDARD_DETAIL, null, drafts);
    expect(r).toMatchObject({
      kind: "standard",
      attemptId: "a1",
      title: "Fix the invoice totals",
      organization: "Acme Retail",
      submittedAt: "2025-02-01T10:45:00Z",
      late: false,
      receipt: null,
      released: false,
      statusNote: "The employer has not released a report yet. Your submission is kept exactly as sent.",
      summary: null,
      outcomes: [],
      publicChecks: [],
      hiddenChecks: null,
      handoff: [{ label: "What changed", text: "Moved the rounding." }],
      handoffSource: "As saved on this computer",
    });
    expect(statusChip(r).label).toBe("Awaiting release");
  });

  it("says nothing was submitted for a task still open", () => {
    const open = { view: { ...STANDARD_DETAIL.view, attempt: { id: "a1", status: "in_progress" } } };
    const r = normaliseStandard(open, null, {});
    expect(r.statusNote).toBe("Nothing has been submitted for this task yet.");
    expect(r.handoff).toEqual([]);
    expect(r.handoffSource).toBeNull();
  });

  it("reads a released report", () => {
    const r = normaliseStandard(
      STANDARD_DETAIL,
      {
        summary: "Solid fix.",
        publicChecks: [{ title: "unit tests", outcome: "passed" }],
        hiddenChecks: { passed: 7, total: 8 },
        criteria: [
          { id: "c1", label: "Totals", state: "Met", stateKey: "met", observed: "All pass.", rationale: "r", notCovered: "Refunds" },
          { id: "c2", label: "Docs", state: "Not met", stateKey: "not_met", rationale: "No notes." },
        ],
        findings: [
          { id: "f1", statement: "Rounding in one place.", basis: "observed_in_code", citations: [{ kind: "file", path: "a.py", lineStart: 1 }, { kind: "video" }] },
          { id: "f2", statement: "Other", basis: "x", citations: [{ kind: "video" }] },
        ],
        improvements: [{ criterionId: "c1", label: "Cover refunds", observation: "o", nextStep: "n", recheck: "r", limit: "l" }],
        notAssessed: ["Performance"],
        limitations: ["Public tests only"],
      },
      {},
    );
    expect(r.released).toBe(true);
    expect(r.statusNote).toBe("The employer released this report.");
    expect(r.publicChecks).toEqual([{ name: "unit tests", outcome: "passed" }]);
    expect(r.hiddenChecks).toEqual({ passed: 7, total: 8 });
    expect(r.criteria).toEqual([
      { id: "c1", label: "Totals", stateLabel: "Met", tone: "ok", explanation: "All pass.", limit: "Refunds" },
      { id: "c2", label: "Docs", stateLabel: "Not met", tone: "warn", explanation: "No notes.", limit: "" },
    ]);
    expect(r.findings.map((f) => f.sources)).toEqual([["a.py:1"], []]);
    expect(r.improvements[0]).toEqual({ id: "c1", label: "Cover refunds", observation: "o", nextStep: "n", recheck: "r", limit: "l" });
    expect(r.verifiedRuns).toEqual([]);
    expect(r.runner).toBeNull();
  });

  it("reads the journal's bodies and nothing from an unreadable one", () => {
    expect(draftBodies({ fields: { a: { body: "x", baseRevision: 1 }, b: { body: 3 }, c: null } })).toEqual({ a: "x" });
    expect(draftBodies(null)).toEqual({});
  });
});

const AUTHORED_VIEW = {
  kind: "authored",
  attempt: { id: "b2", submittedAt: "2025-03-01T09:00:00Z" },
  task: {
    title: "Add rate limits",
    submission: {
      handoffPrompts: [
        { id: "summary", label: "Summary" },
        { id: "risks", label: "Risks" },
      ],
    },
  },
  role: { organizationName: "Northwind" },
  evaluation: "delayed",
  receipt: {
    submittedAt: "2025-03-01T09:05:00Z",
    late: true,
    submissionId: "sub-1",
    archiveSha256: "abcdef0123456789",
    proves: ["The archive is the one you sealed."],
    doesNotProve: ["Who wrote it."],
    execution: {
      verified: [
        { id: "r1", runKind: "public_tests", at: "t1", runner: { label: "Quorin runner" }, result: { passed: 3, total: 4, failedPublicTests: ["limits"] } },
        { id: "r2", runKind: "evaluation", at: "t2", runner: { label: "Quorin runner" }, result: null },
        { id: "r3", runKind: "lint", at: "t3", runner: {}, result: null },
      ],
      reported: [{ id: "p1", via: "terminal", summary: "All green locally", at: "t4" }],
    },
  },
};

describe("normaliseAuthored", () => {
  it("shows a delayed evaluation without a report as awaiting release, with its runs", () => {
    const r = normaliseAuthored(AUTHORED_VIEW, null, null);
    expect(r).toMatchObject({
      kind: "authored",
      attemptId: "b2",
      title: "Add rate limits",
      organization: "Northwind",
      submittedAt: "2025-03-01T09:05:00Z",
      late: true,
      receipt: { submissionId: "sub-1", archiveSha256: "abcdef0123456789" },
      released: false,
      statusNote: "Evaluation is taking longer than usual. Your submission is kept exactly as sent.",
      handoff: [],
      handoffSource: null,
      proves: ["The archive is the one you sealed."],
      doesNotProve: ["Who wrote it."],
      findings: [],
      improvements: [],
    });
    expect(statusChip(r).label).toBe("Awaiting release");
    expect(r.verifiedRuns.map((v) => [v.label, v.result, v.runner, v.failedPublicTests])).toEqual([
      ["Public tests, run by Quorin", "3 of 4 passed", "Quorin runner", ["limits"]],
      ["Evaluation run by Quorin", "Result shown once the employer releases the report", "Quorin runner", []],
      ["Run by Quorin", "Result shown once the employer releases the report", "", []],
    ]);
    expect(r.reportedResults).toEqual([{ id: "p1", via: "terminal", summary: "All green locally", at: "t4" }]);
  });

  it("reads the report's outcomes and totals only the checks that exist", () => {
    const r = normaliseAuthored(
      AUTHORED_VIEW,
      {
        summary: "Limits hold.",
        acceptance: [
          { id: "a1", text: "Limits apply", state: "confirmed", publicTests: [{ name: "limits", outcome: "passed" }], evaluationChecks: { passed: 2, total: 3 } },
          { id: "a2", text: "Headers", state: "not_confirmed", publicTests: [], evaluationChecks: { passed: 0, total: 0 } },
          { id: "a3", text: "Burst", state: "no_result" },
          { id: "a4", text: "Other", state: "partly_seen" },
        ],
        criteria: [{ id: "c", label: "Design", stateLabel: "Demonstrated", state: "demonstrated", explanation: "", rationale: "Clear", limitations: "One file" }],
        notAssessed: ["Load"],
        limitations: ["No production data"],
        runner: { label: "Linux runner", isolated: true },
      },
      null,
    );
    expect(r.released).toBe(true);
    expect(r.outcomes.map((o) => [o.stateLabel, o.tone, o.hiddenChecks])).toEqual([
      ["Confirmed by tests", "ok", { passed: 2, total: 3 }],
      ["Not confirmed", "warn", null],
      ["No test result", "neutral", null],
      ["partly seen", "neutral", null],
    ]);
    expect(r.publicChecks).toEqual([{ name: "limits", outcome: "passed" }]);
    expect(r.hiddenChecks).toEqual({ passed: 2, total: 3 });
    expect(r.criteria[0]).toEqual({ id: "c", label: "Design", stateLabel: "Demonstrated", tone: "ok", explanation: "Clear", limit: "One file" });
    expect(r.runner).toBe("Linux runner (isolated)");
  });

  it("has no total line when every outcome's checks total 0", () => {
    const r = normaliseAuthored(AUTHORED_VIEW, { acceptance: [{ state: "confirmed", evaluationChecks: { passed: 0, total: 0 } }] }, null);
    expect(r.hiddenChecks).toBeNull();
    expect(r.outcomes[0].hiddenChecks).toBeNull();
  });

  it("shows the sealed answers in prompt order and AI use last, leaving blank ones out", () => {
    const r = normaliseAuthored(AUTHORED_VIEW, null, { handoff: { risks: " Bursts ", summary: "  ", extra: "x" }, aiUse: " Asked for a regex. " });
    expect(r.handoff).toEqual([
      { label: "Risks", text: "Bursts" },
      { label: "AI use", text: "Asked for a regex." },
    ]);
    expect(r.handoffSource).toBe("As sealed on this computer when you submitted");
    const blank = normaliseAuthored(AUTHORED_VIEW, null, { handoff: { risks: " ", summary: "" }, aiUse: "  " });
    expect(blank.handoff).toEqual([]);
    expect(blank.handoffSource).toBeNull();
  });

  it("falls back to the attempt's time without a receipt", () => {
    const r = normaliseAuthored({ ...AUTHORED_VIEW, receipt: null, evaluation: undefined }, null, null);
    expect(r).toMatchObject({ submittedAt: "2025-03-01T09:00:00Z", late: false, receipt: null, verifiedRuns: [], proves: [] });
    expect(r.statusNote).toBe("Nothing has been submitted for this task yet.");
  });
});
