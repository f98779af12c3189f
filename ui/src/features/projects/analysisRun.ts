// The analysis of a reviewed collection: a preview upload, the exact check of the
// platform's content digest against ours, the save, and the report read back.
import { isRecord, num, text } from "../../shared/decode";
import type { Manifest } from "./manifest";

export type Step = "read" | "check" | "save" | "report";

export const STEPS: { step: Step; label: string }[] = [
  { step: "read", label: "Read files on this computer" },
  { step: "check", label: "Check with Quorin" },
  { step: "save", label: "Save this version" },
  { step: "report", label: "Report ready" },
];

export type AnalysisClient = {
  uploadPreview: (linkId: string, name: string, manifest: string) => Promise<unknown>;
  uploadSave: (linkId: string, name: string, manifest: string, contentHash: string) => Promise<unknown>;
  reportVersions: (projectId: string) => Promise<unknown>;
};

export type RunSuccess = { ok: true; projectId: string; reportId: string | null; reused: boolean; serverDigest: string };
export type RunFailure = {
  ok: false;
  step: Step;
  message: string;
  code: string | null;
  path: string | null;
  reviewAgain: boolean;
  // Refused because the reviewed files pack to more than one upload holds.
  tooLarge: boolean;
  // Set when the version is stored on the platform.
  projectId: string | null;
};
export type RunResult = RunSuccess | RunFailure;

export const CHANGED_AFTER_REVIEW = "changed after you reviewed it";
export const DIGEST_DIFFERS = "Quorin computed a different content digest for these files. Nothing was saved.";
export const DIGEST_UNCONFIRMED = "Quorin did not confirm the content digest. Nothing was saved.";
export const SAVED_DIGEST_DIFFERS = "The saved version's digest does not match the files you reviewed.";
export const REPORT_UNREAD = "The version was saved, but its report could not be read back: ";
const SAVE_INCOMPLETE = "the server's save response was incomplete; saving again is safe";

type Outcome = { ok: boolean; status: number; code: string | null; error: string | null; path: string | null; body: unknown };

function outcome(value: unknown): Outcome {
  const v = isRecord(value) ? value : {};
  return {
    ok: v.ok === true,
    status: num(v.status) ?? 0,
    code: text(v.code) || null,
    error: text(v.error) || null,
    path: text(v.path) || null,
    body: v.body,
  };
}

// The text of a rejection, without its reference code.
export function rejectionMessage(e: unknown): string {
  if (isRecord(e) && "message" in e) return String(e.message);
  if (e instanceof Error) return e.message;
  return String(e);
}

const member = (value: unknown, ...keys: string[]): unknown =>
  keys.reduce<unknown>((v, k) => (isRecord(v) ? v[k] : undefined), value);

const fail = (step: Step, message: string, extra: Partial<RunFailure> = {}): RunFailure => ({
  ok: false,
  step,
  message,
  code: null,
  path: null,
  reviewAgain: false,
  tooLarge: false,
  projectId: null,
  ...extra,
});

const refused = (step: Step, o: Outcome, reviewCodes: string[]): RunFailure =>
  fail(step, o.error ?? `Quorin answered HTTP ${o.status}`, {
    code: o.code,
    path: o.path,
    reviewAgain: o.code !== null && reviewCodes.includes(o.code),
  });

// The native side's words for a reviewed file it could not send again, and for files too
// large once packed; both are said here without the prefix of their error kind.
const INTEGRITY_PREFIX = "assignment integrity check failed: ";
const EXECUTION_PREFIX = "execution error: ";
export const TOO_LARGE_MARK = "once packed";

const rejected = (step: Step, e: unknown): RunFailure => {
  const message = rejectionMessage(e);
  const code = isRecord(e) ? text(e.code) : null;
  if (code === "integrity_error") {
    // A reviewed file is gone, linked, no regular file, or different: only a new review helps.
    return fail(step, message.startsWith(INTEGRITY_PREFIX) ? message.slice(INTEGRITY_PREFIX.length) : message, { reviewAgain: true });
  }
  if (code === "execution_error" && message.includes(TOO_LARGE_MARK)) {
    return fail(step, message.startsWith(EXECUTION_PREFIX) ? message.slice(EXECUTION_PREFIX.length) : message, {
      reviewAgain: true,
      tooLarge: true,
    });
  }
  return fail(step, message, { reviewAgain: message.includes(CHANGED_AFTER_REVIEW) });
};

export async function runAnalysis(
  client: AnalysisClient,
  linkId: string,
  name: string,
  manifest: Manifest,
  onStep: (step: Step) => void,
): Promise<RunResult> {
  // One text for both uploads, so the platform sees the same manifest twice.
  const sent = JSON.stringify(manifest);
  const digest = manifest.digest.value;

  onStep("check");
  let preview: Outcome;
  try {
    preview = outcome(await client.uploadPreview(linkId, name, sent));
  } catch (e) {
    return rejected("check", e);
  }
  if (!preview.ok) return refused("check", preview, ["manifest_mismatch"]);
  const serverDigest = member(preview.body, "collect", "digest");
  if (serverDigest === undefined || serverDigest === null) {
    return fail("check", DIGEST_UNCONFIRMED, { code: "digest_mismatch" });
  }
  if (serverDigest !== digest) return fail("check", DIGEST_DIFFERS, { code: "digest_mismatch" });

  onStep("save");
  let save: Outcome;
  try {
    save = outcome(await client.uploadSave(linkId, name, sent, text(member(preview.body, "preview", "contentHash")) ?? ""));
  } catch (e) {
    return rejected("save", e);
  }
  if (!save.ok) return refused("save", save, ["preview_mismatch", "manifest_mismatch"]);
  const projectId = text(member(save.body, "projectId"));
  if (!projectId) return fail("save", SAVE_INCOMPLETE);
  const savedDigest = member(save.body, "collect", "digest");
  if (savedDigest !== undefined && savedDigest !== null && savedDigest !== digest) {
    return fail("save", SAVED_DIGEST_DIFFERS, { code: "digest_mismatch", projectId });
  }

  onStep("report");
  let versions: unknown;
  try {
    versions = await client.reportVersions(projectId);
  } catch (e) {
    return fail("report", REPORT_UNREAD + rejectionMessage(e), { projectId });
  }
  return {
    ok: true,
    projectId,
    reportId: text(member(versions, "latest", "id")) || null,
    reused: member(save.body, "reusedExistingVersion") === true,
    serverDigest,
  };
}

export type FailureView = {
  title: string;
  text: string;
  // The stored-version note, else the nothing-was-saved one.
  stored: boolean;
  action: "review" | "open" | "retry";
};

// How a failed run is explained, and what it offers next. A failure that names a saved
// version never says that nothing was saved, and offers that version's report.
export function failureView(f: RunFailure): FailureView {
  const title =
    f.step === "report"
      ? "Saved, but the report could not be confirmed"
      : f.tooLarge
        ? "This project is too large to send"
        : f.reviewAgain
        ? "The files changed after you reviewed them"
        : "The analysis did not finish";
  return {
    title,
    text: f.path ? `${f.message} (${f.path})` : f.message,
    stored: f.projectId !== null,
    action: f.reviewAgain ? "review" : f.projectId !== null ? "open" : "retry",
  };
}

export type StepState = "done" | "current" | "failed" | "next";

export type RunPhase =
  | { phase: "analyzing"; step: Step }
  | { phase: "failed"; result: RunFailure }
  | { phase: "done"; result: RunSuccess };

export function stepStates(run: RunPhase): { step: Step; label: string; state: StepState }[] {
  const current = run.phase === "analyzing" ? run.step : run.phase === "failed" ? run.result.step : "report";
  const at = STEPS.findIndex((s) => s.step === current);
  return STEPS.map((s, i) => ({
    ...s,
    state:
      run.phase === "done" || i < at ? "done" : i > at ? "next" : run.phase === "failed" ? "failed" : "current",
  }));
}
