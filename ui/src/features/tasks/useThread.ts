import { useState } from "react";
import { engClient, errorText } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import { decodeMessages, type Message } from "./detail";

// The team thread's composer: a send hands the whole returned thread to the view.
export function useThread(attemptId: string, onMessages: (messages: Message[]) => void) {
  const [draft, setDraft] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  const send = () => {
    const body = draft.trim();
    if (body === "" || sending) return;
    setSending(true);
    setError(null);
    engClient
      .sendMessage(attemptId, body)
      .then(
        (thread) => {
          if (!alive.current) return;
          onMessages(decodeMessages(thread));
          setDraft("");
        },
        (failure: unknown) => alive.current && setError(errorText(failure)),
      )
      .finally(() => alive.current && setSending(false));
  };

  return { draft, setDraft, sending, error, send };
}

// "Mark as read" on the requirement update, then a reload of the attempt.
export function useAcknowledge(attemptId: string, onReload: () => void) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();
  const acknowledge = () => {
    setSaving(true);
    setError(null);
    engClient
      .acknowledgeUpdate(attemptId)
      .then(
        () => alive.current && onReload(),
        (failure: unknown) => alive.current && setError(errorText(failure)),
      )
      .finally(() => alive.current && setSaving(false));
  };
  return { saving, error, acknowledge };
}
