import { describe, expect, it } from "vitest";
import {
  DIGEST_DIFFERS,
  DIGEST_UNCONFIRMED,
  failureView,
  REPORT_UNREAD,
  runAnalysis,
  SAVED_DIGEST_DIFFERS,
  stepStates,
  type AnalysisClient,
  type RunFailure,
  type Step,
} from "./analysisRun";
import { buildManifest } from "./manifest";

const DIGEST = "ab".repeat(32);
const manifest = buildManifest({
  createdAt: "2026-03-10T12:00:00.000Z",
  rootName: "demo",
  files: [{ path: "a.ts", size: 1, sha256: "cd".repeat(32) }],
  skipped: [],
  digest: DIGEST,
  git: { status: "none" },
  projectRoots: [],
});

const ok = (body: unknown) => ({ ok: true, status: 200, code: null, error: null, path: null, body });
const previewOk = ok({ collect: { digest: DIGEST }, preview: { contentHash: "content-1" } });
const saveOk = ok({ projectId: "p1", reusedExistingVersion: false, collect: { digest: DIGEST } });

type Calls = { name: string; args: unknown[] }[];

function client(answers: Partial<Record<keyof AnalysisClient, () => Promise<unknown>>>): { client: AnalysisClient; calls: Calls } {
  const calls: Calls = [];
  const answer =
    (name: keyof AnalysisClient, fallback: unknown) =>
    (...args: unknown[]) => {
      calls.push({ name, args });
      return answers[name] ? answers[name]!() : Promise.resolve(fallback);
    };
  return {
    calls,
    client: {
      uploadPreview: answer("uploadPreview", previewOk),
      uploadSave: answer("uploadSave", saveOk),
      reportVersions: answer("reportVersions", { versions: [], latest: { id: "r1" } }),
    },
  };
}

const run = async (answers: Parameters<typeof client>[0]) => {
  const c = client(answers);
  const steps: Step[] = [];
  const result = await runAnalysis(c.client, "link", "demo", manifest, (s) => steps.push(s));
  return { result, steps, calls: c.calls };
};

describe("runAnalysis", () => {
  it("previews, saves with the preview's content hash and reads the report back", async () => {
    const { result, steps, calls } = await run({});
    expect(result).toEqual({ ok: true, projectId: "p1", reportId: "r1", reused: false, serverDigest: DIGEST });
    expect(steps).toEqual(["check", "save", "report"]);
    const sent = JSON.stringify(manifest);
    expect(calls).toEqual([
      { name: "uploadPreview", args: ["link", "demo", sent] },
      { name: "uploadSave", args: ["link", "demo", sent, "content-1"] },
      { name: "reportVersions", args: ["p1"] },
    ]);
  });

  it.each<[string, unknown, string]>([
    ["a digest in upper case", ok({ collect: { digest: DIGEST.toUpperCase() }, preview: { contentHash: "c" } }), DIGEST_DIFFERS],
    ["another digest", ok({ collect: { digest: "00".repeat(32) } }), DIGEST_DIFFERS],
    ["no digest", ok({ preview: { contentHash: "c" } }), DIGEST_UNCONFIRMED],
  ])("stops before saving when the preview carries %s", async (_, preview, message) => {
    const { result, calls } = await run({ uploadPreview: () => Promise.resolve(preview) });
    expect(result).toMatchObject({ ok: false, step: "check", message, code: "digest_mismatch", projectId: null });
    expect(calls.map((c) => c.name)).toEqual(["uploadPreview"]);
  });

  it.each<[string, keyof AnalysisClient, string, boolean]>([
    ["a preview refused for its manifest", "uploadPreview", "manifest_mismatch", true],
    ["a preview refused otherwise", "uploadPreview", "too_large", false],
    ["a save refused for its preview", "uploadSave", "preview_mismatch", true],
    ["a save refused for its manifest", "uploadSave", "manifest_mismatch", true],
  ])("%s asks for a new review: %s", async (_, method, code, reviewAgain) => {
    const refusal = { ok: false, status: 409, code, error: "refused", path: "src/a.ts", body: null };
    const { result } = await run({ [method]: () => Promise.resolve(refusal) });
    expect(result).toMatchObject({ ok: false, code, reviewAgain, path: "src/a.ts", message: "refused" });
  });

  it("names the HTTP status of a refusal without a text", async () => {
    const { result } = await run({ uploadPreview: () => Promise.resolve({ ok: false, status: 503, code: null, error: null, path: null, body: null }) });
    expect(result).toMatchObject({ message: "Quorin answered HTTP 503" });
  });

  it("accepts a save without a digest, and reports a reused version", async () => {
    const { result } = await run({ uploadSave: () => Promise.resolve(ok({ projectId: "p2", reusedExistingVersion: true })) });
    expect(result).toEqual({ ok: true, projectId: "p2", reportId: "r1", reused: true, serverDigest: DIGEST });
  });

  it("fails a save whose digest differs, keeping the stored version's id", async () => {
    const { result, calls } = await run({
      uploadSave: () => Promise.resolve(ok({ projectId: "p3", collect: { digest: "ff".repeat(32) } })),
    });
    expect(result).toMatchObject({ ok: false, step: "save", message: SAVED_DIGEST_DIFFERS, projectId: "p3" });
    expect(calls.map((c) => c.name)).toEqual(["uploadPreview", "uploadSave"]);
  });

  it("fails at the report with the saved version when it cannot be read back", async () => {
    const { result } = await run({ reportVersions: () => Promise.reject({ code: "platform_error", message: "platform error: down" }) });
    expect(result).toMatchObject({ ok: false, step: "report", message: `${REPORT_UNREAD}platform error: down`, projectId: "p1" });
  });

  // A reviewed file gone or too large a project read as an assignment's check and offered a Retry that resent them.
  it.each([
    ["a file gone", "save", "integrity_error", "assignment integrity check failed: README.md could not be read again (No such file or directory)", "README.md could not be read again (No such file or directory)", false],
    ["a file changed", "check", "integrity_error", "assignment integrity check failed: README.md changed after you reviewed it; review the project again", "README.md changed after you reviewed it; review the project again", false],
    ["files too large once packed", "check", "execution_error", "execution error: even without dependency and build folders this project is over 5 MB once packed; remove large files", "even without dependency and build folders this project is over 5 MB once packed; remove large files", true],
  ] as const)("says %s in the project's words and offers a new review", async (_, step, code, native, message, tooLarge) => {
    const refusal = () => Promise.reject({ code, ref: "QUORIN-E1004", message: native });
    const { result } = await run(step === "save" ? { uploadSave: refusal } : { uploadPreview: refusal });
    expect(result).toMatchObject({ ok: false, step, message, reviewAgain: true, tooLarge });
    const view = failureView(result as RunFailure);
    expect(view.action).toBe("review");
    expect(view.title).toBe(tooLarge ? "This project is too large to send" : "The files changed after you reviewed them");
  });

  it("finishes without a report id when the platform names none yet", async () => {
    const { result } = await run({ reportVersions: () => Promise.resolve({ versions: [] }) });
    expect(result).toMatchObject({ ok: true, reportId: null });
  });
});

describe("failureView", () => {
  const failure = (extra: Partial<RunFailure>): RunFailure => ({
    ok: false,
    step: "check",
    message: "m",
    code: null,
    path: null,
    reviewAgain: false,
    tooLarge: false,
    projectId: null,
    ...extra,
  });

  it.each<[string, Partial<RunFailure>, object]>([
    ["a failed check", {}, { title: "The analysis did not finish", stored: false, action: "retry", text: "m" }],
    ["a failure naming a file", { path: "a.ts" }, { text: "m (a.ts)" }],
    ["a failed report read-back", { step: "report", projectId: "p" }, { title: "Saved, but the report could not be confirmed", stored: true, action: "open" }],
    // A save whose digest differs is stored on the platform all the same.
    ["a saved version with another digest", { step: "save", projectId: "p" }, { title: "The analysis did not finish", stored: true, action: "open" }],
  ])("%s", (_, extra, view) => {
    expect(failureView(failure(extra))).toMatchObject(view);
  });
});

describe("stepStates", () => {
  const states = (run: Parameters<typeof stepStates>[0]) => stepStates(run).map((s) => s.state);
  it("marks the steps before the current one done", () => {
    expect(states({ phase: "analyzing", step: "save" })).toEqual(["done", "done", "current", "next"]);
  });
  it("marks the step a run failed at", () => {
    const result: RunFailure = { ok: false, step: "check", message: "", code: null, path: null, reviewAgain: false, tooLarge: false, projectId: null };
    expect(states({ phase: "failed", result })).toEqual(["done", "failed", "next", "next"]);
  });
  it("marks every step done when the run is", () => {
    expect(states({ phase: "done", result: { ok: true, projectId: "p", reportId: null, reused: false, serverDigest: "" } })).toEqual([
      "done",
      "done",
      "done",
      "done",
    ]);
  });
});
