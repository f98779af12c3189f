import { useCallback, useEffect, useState } from "react";
import { bugReportClient, errorText } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import {
  base64Of,
  decodeBugReports,
  SCREENSHOT_UNREADABLE,
  screenshotProblem,
  screenSlug,
  validateBugReport,
  type BugReportDraft,
  type MyBugReport,
  type Severity,
} from "./bugReport";

// The screenshot's Base64 content; a failed read rejects with the fixed text.
export function readScreenshot(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      try {
        resolve(base64Of(typeof reader.result === "string" ? reader.result : ""));
      } catch {
        reject(new Error(SCREENSHOT_UNREADABLE));
      }
    };
    reader.onerror = () => reject(new Error(SCREENSHOT_UNREADABLE));
    reader.readAsDataURL(file);
  });
}

export type BugForm = {
  description: string;
  steps: string;
  expected: string;
  severity: Severity | null;
  screenshot: File | null;
  screenshotProblem: string | null;
  tried: boolean;
  sending: boolean;
  sendError: string | null;
  receipt: unknown;
};

const EMPTY: BugForm = {
  description: "",
  steps: "",
  expected: "",
  severity: null,
  screenshot: null,
  screenshotProblem: null,
  tried: false,
  sending: false,
  sendError: null,
  receipt: null,
};

// The bug-report dialog's form, checked on every change and sent once at a time.
export function useBugReportForm(pageId: string) {
  const [form, setForm] = useState<BugForm>(EMPTY);
  const alive = useAlive();
  const problem = validateBugReport(form.description, form.severity);
  const change = (patch: Partial<BugForm>) => setForm((f) => ({ ...f, ...patch }));

  // No file chosen (a cancelled chooser) keeps the earlier one, as does a refused one.
  const choose = (file: File | null) => {
    if (!file) return change({ screenshotProblem: null });
    const refused = screenshotProblem(file);
    change(refused ? { screenshotProblem: refused } : { screenshotProblem: null, screenshot: file });
  };

  const send = async () => {
    if (form.sending) return;
    if (problem || form.severity === null) return change({ tried: true });
    change({ tried: true, sending: true, sendError: null });
    try {
      const draft: BugReportDraft = {
        description: form.description,
        steps: form.steps,
        expected: form.expected,
        severity: form.severity,
        screen: screenSlug(pageId),
        screenshotBase64: form.screenshot ? await readScreenshot(form.screenshot) : null,
      };
      const receipt = await bugReportClient.submit(draft);
      if (alive.current) change({ receipt: receipt ?? {}, sending: false });
    } catch (e) {
      if (alive.current) change({ sendError: errorText(e), sending: false });
    }
  };

  return { form, problem, change, choose, send };
}

// The candidate's bug reports, loaded each time the panel is shown.
export function useMyBugReports() {
  const [reports, setReports] = useState<MyBugReport[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  const load = useCallback(() => {
    bugReportClient.mine().then(
      (value) => {
        if (alive.current) setReports(decodeBugReports(value));
      },
      (e: unknown) => {
        if (alive.current) setError(errorText(e));
      },
    );
  }, [alive]);

  useEffect(load, [load]);

  const retry = () => {
    setError(null);
    load();
  };

  return { reports, error, retry };
}
