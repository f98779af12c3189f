import { useCallback, useState } from "react";
import { errorText, sessionClient } from "../../bridge";
import { decodeReceipt, type Receipt } from "../../shared/receipt";
import { useAlive } from "../../shared/useAlive";
import { chatSummary, decodeMessages } from "./chat";
import { decodeSyncView, type SyncView } from "./logic";

export type Answers = { summary: string; approach: string; tradeoffs: string };

export function syncWarning(view: SyncView | null): string | null {
  if (!view) return null;
  if (view.phase === "conflict")
    return "A sync conflict is unresolved: another session changed this assignment on the server. Your local work submits as-is; resolve the conflict if the server version matters.";
  if (view.phase === "sync_failed")
    return "Remote sync failed — the server may not have your latest files. They are saved on this device; submitting now packages your local work.";
  const n = view.dirty_paths.length;
  if (n > 0)
    return `${n} file${n === 1 ? " is" : "s are"} saved on this device but not yet acknowledged by the server. Submitting now packages your local work.`;
  return null;
}

// The handoff notes, the disclosure and the one submission of the session.
export function useSubmitPanel(sessionId: string | null, beforeSubmit: () => Promise<void>, onSubmitted: (receipt: Receipt | null) => void) {
  const alive = useAlive();
  const [answers, setAnswers] = useState<Answers>({ summary: "", approach: "", tradeoffs: "" });
  const [disclosed, setDisclosed] = useState(false);
  const [dialog, setDialog] = useState(false);
  const [warning, setWarning] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);

  // The warning is read each time the dialog opens, so it tells of the sync state now.
  const review = useCallback(async () => {
    setError(null);
    setDialog(true);
    try {
      const view = decodeSyncView(await sessionClient.syncStatus());
      if (alive.current) setWarning(syncWarning(view));
    } catch {
      if (alive.current) setWarning(null);
    }
  }, [alive]);

  const submit = useCallback(async () => {
    setSubmitting(true);
    setError(null);
    setNote(null);
    try {
      await beforeSubmit();
      let analysis: unknown = null;
      try {
        const { runAnalysis } = await import("./analysis");
        analysis = await runAnalysis(sessionId);
        if (alive.current) setNote("Code analysis attached.");
      } catch {
        if (alive.current) setNote("Code analysis unavailable — submitting without it.");
      }
      let chat: ReturnType<typeof chatSummary> | null = null;
      try {
        chat = chatSummary(decodeMessages(await sessionClient.listMessages()));
      } catch {
        chat = null;
      }
      const receipt = await sessionClient.submit({ ...answers, analysis, chatSummary: chat }, disclosed);
      if (alive.current) onSubmitted(decodeReceipt(receipt));
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setSubmitting(false);
    }
  }, [alive, answers, beforeSubmit, disclosed, onSubmitted, sessionId]);

  return {
    answers,
    setAnswer: (key: keyof Answers, value: string) => setAnswers((a) => ({ ...a, [key]: value })),
    disclosed,
    setDisclosed,
    dialog,
    review,
    closeDialog: () => !submitting && setDialog(false),
    warning,
    submitting,
    error,
    note,
    submit,
  };
}
