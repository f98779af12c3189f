// The bug-report form's rules, the draft it sends and the list of sent reports.
import { isRecord, list, text } from "../../shared/decode";

export const DESCRIPTION_MIN = 5;
export const DESCRIPTION_MAX = 4000;
export const STEPS_MAX = 4000;
export const EXPECTED_MAX = 2000;
export const SCREENSHOT_MAX = 3 * 1024 * 1024;
export const SCREENSHOT_TYPES = ["image/png", "image/jpeg", "image/webp"];
export const SCREENSHOT_ACCEPT = SCREENSHOT_TYPES.join(",");

export type Severity = "blocking" | "annoying" | "cosmetic";

export const SEVERITIES: readonly { id: Severity; label: string; hint: string }[] = [
  { id: "blocking", label: "Blocking", hint: "I cannot continue or my work is at risk" },
  { id: "annoying", label: "Annoying", hint: "It works, but it gets in the way" },
  { id: "cosmetic", label: "Cosmetic", hint: "Looks wrong, nothing is broken" },
];

// The first rule the form breaks, or none.
export function validateBugReport(description: string, severity: Severity | null): string | null {
  const trimmed = description.trim();
  if (trimmed.length < DESCRIPTION_MIN) return "Tell us what happened, in at least a few words.";
  if (trimmed.length > DESCRIPTION_MAX) return `Keep it under ${DESCRIPTION_MAX} characters.`;
  if (severity === null) return "Choose how serious it is.";
  return null;
}

export function screenshotProblem(file: { type: string; size: number }): string | null {
  if (!SCREENSHOT_TYPES.includes(file.type)) return "Use a PNG, JPEG or WebP screenshot.";
  if (file.size > SCREENSHOT_MAX) return "Use a screenshot under 3 MB.";
  return null;
}

// The page id as the `screen` of a report: lower case, other characters folded into
// "-", at most 40 characters; "app" when nothing is left.
export function screenSlug(pageId: string): string {
  const slug = pageId
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 40);
  return slug === "" ? "app" : slug;
}

const STATUS_LABELS: Record<string, string> = {
  new: "Received",
  triaged: "Triaged",
  in_progress: "In progress",
  fixed: "Fixed",
  wont_fix: "Will not fix",
  duplicate: "Duplicate",
};

export function bugStatusLabel(status: string): string {
  return Object.hasOwn(STATUS_LABELS, status) ? STATUS_LABELS[status] : status;
}

export type BugReportDraft = {
  description: string;
  steps: string;
  expected: string;
  severity: Severity;
  screen: string;
  screenshotBase64: string | null;
};

export type MyBugReport = {
  id: string;
  reference: string;
  status: string;
  description: string;
  hasScreenshot: boolean;
  createdAt: string;
};

export function decodeBugReports(value: unknown): MyBugReport[] {
  return list(value)
    .filter(isRecord)
    .map((r) => ({
      id: text(r.id) ?? "",
      reference: text(r.reference) ?? "",
      status: text(r.status) ?? "",
      description: text(r.description) ?? "",
      hasScreenshot: r.hasScreenshot === true,
      createdAt: text(r.createdAt) ?? "",
    }));
}

// The reference the candidate quotes; "Saved" when the platform gave none.
export function receiptReference(receipt: unknown): string {
  const reference = isRecord(receipt) ? text(receipt.reference) : null;
  return reference ? reference : "Saved";
}

export const SCREENSHOT_UNREADABLE = "The screenshot could not be read.";

// The Base64 content of a data URL: the text after its first ",".
export function base64Of(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  if (comma < 0) throw new Error(SCREENSHOT_UNREADABLE);
  return dataUrl.slice(comma + 1);
}
