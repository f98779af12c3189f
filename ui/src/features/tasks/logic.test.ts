import { describe, expect, it } from "vitest";
import type { LocalState, Message, Upload } from "./detail";
import {
  acceptedUpload,
  bySeq,
  checkOutcomeLabel,
  citationLabel,
  deliverables,
  fieldSet,
  graceText,
  handoffProblems,
  isMissingFolder,
  mergeMessages,
  planSummary,
  preferredEditor,
  processingStep,
  progressStep,
  receiptMatchesLocal,
  senderOf,
  setupConfirmedLead,
  stageOf,
  submissionRules,
  timeLimitSentence,
  toolsNeeded,
  uploadStatusText,
  verifiedLocally,
} from "./logic";

describe("stage", () => {
  it.each([
    ["withdrawn", "2026-01-01T00:00:00Z", "withdrawn", null],
    ["expired", null, "expired", null],
    ["submitted", "2026-01-01T00:00:00Z", "submitted", 4],
    ["in_progress", null, "working", 3],
    ["preflight_passed", null, "ready", 2],
    ["accepted", "2026-01-01T00:00:00Z", "setup", 1],
    ["accepted", null, "consent", 0],
    ["paused", "2026-01-01T00:00:00Z", "setup", 1],
    ["paused", null, "consent", 0],
  ])("%s with consent %s is %s", (status, consentedAt, stage, step) => {
    expect(stageOf({ status, consentedAt })).toBe(stage);
    expect(progressStep(stageOf({ status, consentedAt }))).toBe(step);
  });

  it.each([
    ["late", 15, "The time window has passed. You can still submit during the 15-minute grace period; it will be marked late."],
    ["closed", 15, "The submission window has closed. Contact the employer if you need an extension."],
    ["open", 15, null],
    [null, 15, null],
  ])("window %s gives the grace callout %s", (window, grace, callout) => {
    expect(graceText(window, grace)).toBe(callout);
  });
});

describe("consent and start texts", () => {
  it.each([
    [120, 0, 90, "120 minutes from the moment you press Start. The task is designed for about 90 minutes of work."],
    [
      120,
      15,
      90,
      "135 minutes from the moment you press Start (including a 15-minute extension). The task is designed for about 90 minutes of work.",
    ],
  ])("%i allowed with %i extension", (allowedMinutes, extensionMinutes, target, sentence) => {
    expect(timeLimitSentence({ allowedMinutes, extensionMinutes }, target)).toBe(sentence);
  });

  it.each([
    ["python 3.11", "Setup confirmed on Python 3.11."],
    ["cpython python 3", "Setup confirmed on cPython python 3."],
    ["Node 20", "Setup confirmed on Node 20."],
    [null, "Setup confirmed."],
  ])("runtime %o leads with %s", (runtime, lead) => {
    expect(setupConfirmedLead(runtime)).toBe(lead);
  });

  it("lists the first six requirements, the ZIP, and the handoff labels when there are prompts", () => {
    const requirements = Array.from({ length: 10 }, (_, i) => `R${i + 1}`);
    const prompts = [
      { field: "what_changed", label: "What changed?", help: "" },
      { field: "risks", label: "Risks", help: "" },
    ];
    expect(deliverables({ initialRequirements: requirements, handoffPrompts: prompts })).toEqual([
      "R1",
      "R2",
      "R3",
      "R4",
      "R5",
      "R6",
      "A ZIP of your project folder built from this computer (or the same package from the website).",
      "Short handoff answers: What changed?; Risks.",
    ]);
    expect(deliverables({ initialRequirements: [], handoffPrompts: [] })).toHaveLength(1);
  });

  it("names the stack, or the brief's languages when there is none", () => {
    expect(toolsNeeded({ stack: ["python", "pytest"], prerequisites: ["Git"] })[0]).toBe(
      "python, pytest, to complete the task and run the public tests in your own terminal.",
    );
    const empty = toolsNeeded({ stack: [], prerequisites: ["Git"] });
    expect(empty[0]).toBe("the languages listed in the brief, to complete the task and run the public tests in your own terminal.");
    expect(empty.at(-1)).toBe("Git");
  });

  it("gives the grace period, 15 minutes when the scenario names none", () => {
    expect(submissionRules({ submissionGraceMinutes: 30, packaging: [] })[1]).toContain("A 30-minute grace period");
    expect(submissionRules({ submissionGraceMinutes: null, packaging: ["No binaries."] })).toEqual(
      expect.arrayContaining([expect.stringContaining("A 15-minute grace period"), "No binaries."]),
    );
  });
});

describe("handoff", () => {
  const prompts = [
    { field: "what_changed", label: "What did you change?", help: "" },
    { field: "risks", label: "Risks", help: "" },
  ];

  it("always ends the field set with ai_use", () => {
    expect(fieldSet(prompts)).toEqual(["what_changed", "risks", "ai_use"]);
    expect(fieldSet([])).toEqual(["ai_use"]);
  });

  it.each<[string, typeof prompts, Record<string, string>, string[]]>([
    ["a blank change answer", prompts, { what_changed: "  \n", risks: "" }, ["Answer “What did you change?”."]],
    ["no change prompt", prompts.slice(1), { risks: "" }, []],
    ["a complete set", prompts, { what_changed: "Fixed rounding" }, []],
    [
      "answers over 8,000 characters",
      prompts,
      { what_changed: "x".repeat(8001), risks: "y".repeat(8000), ai_use: "z".repeat(9000) },
      ["Keep “what changed” under 8,000 characters.", "Keep “ai use” under 8,000 characters."],
    ],
  ])("%s", (_, given, answers, problems) => {
    expect(handoffProblems(given, fieldSet(given), answers)).toEqual(problems);
  });
});

describe("package and submission", () => {
  it.each([
    [[{ path: "a.py", bytes: 512, change: "unchanged" }], 512, "1 file (512 B), none changed from the starter"],
    [
      [
        { path: "a.py", bytes: 1000, change: "modified" },
        { path: "b.py", bytes: 1048, change: "added" },
        { path: "c.py", bytes: 0, change: "unchanged" },
      ],
      2048,
      "3 files (2.0 KB), 2 changed or added",
    ],
    [[], 0, "0 files (0 B), none changed from the starter"],
  ])("plan %#", (included, totalBytes, summary) => {
    expect(planSummary({ included, totalBytes })).toBe(summary);
  });

  it.each([
    ["accepted", null, "Accepted by Quorin's checks"],
    ["rejected", "too large", "Rejected: too large"],
    ["rejected", null, "Rejected by Quorin's checks"],
    ["failed", "Storage refused the file", "Storage refused the file"],
    ["failed", null, "The upload did not finish"],
    ["validating", null, "Being checked"],
    ["pending", null, "Started, not finished"],
  ])("upload %s with detail %o reads %s", (status, rejection_detail, text) => {
    expect(uploadStatusText({ status, rejection_detail })).toBe(text);
  });

  const upload = (id: string, status: string, sha256: string | null = "ABC123"): Upload => ({
    id,
    status,
    byte_size: 10,
    sha256,
    file_list: [],
    rejection_detail: null,
    created_at: "2026-03-10T10:00:00Z",
  });
  const local = (uploadId: string | null, sha256: string | null): LocalState => ({
    projectDir: "/p",
    materializedAt: "t",
    starterSha256: "s",
    starterFileCount: 3,
    lastPackage: { uploadId, sha256 },
    receipt: null,
  });

  it("takes the newest accepted upload and checks it against this computer's last package", () => {
    const uploads = [upload("u3", "rejected"), upload("u2", "accepted"), upload("u1", "accepted")];
    expect(acceptedUpload(uploads)?.id).toBe("u2");
    expect(acceptedUpload([upload("u1", "failed")])).toBeNull();
    expect(verifiedLocally(upload("u2", "accepted"), local("u2", "abc123"))).toBe(true);
    expect(verifiedLocally(upload("u2", "accepted"), local("u1", "abc123"))).toBe(false);
    expect(verifiedLocally(upload("u2", "accepted"), local("u2", "def"))).toBe(false);
    expect(verifiedLocally(upload("u2", "accepted", null), local("u2", null))).toBe(false);
    expect(verifiedLocally(upload("u2", "accepted"), null)).toBe(false);
  });

  it("compares a receipt with the last package ignoring letter case", () => {
    const receipt = {
      attemptId: "a",
      submissionId: "s",
      archiveSha256: "ABC",
      archiveBytes: 1,
      submittedAt: "t",
      late: false,
      processing: "queued",
      alreadySubmitted: false,
    };
    expect(receiptMatchesLocal(receipt, local("u", "abc"))).toBe(true);
    expect(receiptMatchesLocal(receipt, local("u", "abd"))).toBe(false);
    expect(receiptMatchesLocal(receipt, null)).toBe(false);
  });

  it.each([
    ["human_review", 4, false],
    ["ready", 4, false],
    ["retryable_failure", 3, true],
    ["blocked", 3, true],
    ["canceled", 3, true],
    ["queued", 3, false],
  ])("processing %s is at step %i, delayed %s", (processing, index, delayed) => {
    expect(processingStep(processing)).toMatchObject({ index, delayed });
  });
});

describe("team thread", () => {
  const message = (seq: number, sender = "teammate", teammate_id: string | null = "ana"): Message => ({
    id: `m${seq}`,
    seq,
    sender,
    teammate_id,
    body: "hi",
    created_at: "2026-03-10T10:00:00Z",
  });

  it("never replaces a longer list by a shorter one", () => {
    const sent = [message(1), message(2), message(3)];
    const olderPoll = [message(1), message(2)];
    expect(mergeMessages(sent, olderPoll)).toBe(sent);
    const sameLength = [message(1), message(2), message(4)];
    expect(mergeMessages(sent, sameLength)).toBe(sameLength);
  });

  it("orders by seq and names each sender", () => {
    expect(bySeq([message(3), message(1), message(2)]).map((m) => m.seq)).toEqual([1, 2, 3]);
    const mates = [{ id: "ana", name: "Ana", title: "Engineering lead", askAbout: null }];
    expect(senderOf(message(1, "candidate", null), mates)).toEqual({ name: "You", subtitle: null });
    expect(senderOf(message(1), mates)).toEqual({ name: "Ana", subtitle: "Engineering lead" });
    expect(senderOf(message(1, "teammate", "bo"), mates)).toEqual({ name: "Team", subtitle: null });
  });
});

describe("report labels", () => {
  it.each([
    [{ kind: "file", path: "src/a.py", lineStart: null, lineEnd: null }, "src/a.py"],
    [{ kind: "file", path: "src/a.py", lineStart: 12 }, "src/a.py:12"],
    [{ kind: "file", path: "src/a.py", lineStart: 12, lineEnd: 12 }, "src/a.py:12"],
    [{ kind: "file", path: "src/a.py", lineStart: 12, lineEnd: 20 }, "src/a.py:12–20"],
    [{ kind: "message", messageId: "m1" }, "Team message"],
    [{ kind: "handoff", field: "next_steps" }, "Handoff: next steps"],
    [{ kind: "public_check", id: "p", title: "unit tests", outcome: "candidate_error" }, "Public check: unit tests (candidate error)"],
    [{ kind: "hidden_check", outcome: "no_result" }, "Hidden check (no result)"],
    [{ kind: "screenshot" }, "Other evidence"],
    [null, "Other evidence"],
  ])("citation %o reads %s", (citation, label) => {
    expect(citationLabel(citation)).toBe(label);
  });

  it.each([
    ["passed", "Passed"],
    ["failed", "Failed"],
    ["candidate_error", "Error in submitted code"],
    ["timeout", "Timed out"],
    ["output_limit", "Output limit"],
    ["no_result", "No result"],
    ["flaky", "flaky"],
  ])("outcome %s reads %s", (outcome, label) => {
    expect(checkOutcomeLabel(outcome)).toBe(label);
  });
});

describe("project folder", () => {
  it.each([
    ["file not found: the project folder for this task (QUORIN-E1005)", true],
    ["The Project Folder is missing", true],
    ["project folder no longer exists", true],
    ["could not open the project folder", true],
    ["execution error: unknown editor (QUORIN-E1009)", false],
    ["file not found: the `code` command (install the editor's command-line launcher)", false],
    ["project folder for this task already exists; it was left untouched", false],
  ])("%s is a missing folder: %s", (message, missing) => {
    expect(isMissingFolder(message)).toBe(missing);
  });

  it.each([
    [{ vscode: true, cursor: true }, "vscode"],
    [{ vscode: false, cursor: true }, "cursor"],
    [{ vscode: false, cursor: false }, null],
    [null, null],
  ])("editors %o prefer %s", (editors, preferred) => {
    expect(preferredEditor(editors)).toBe(preferred);
  });
});
