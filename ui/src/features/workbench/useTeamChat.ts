import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useMemo, useRef, useState } from "react";
import { errorText, sessionClient } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import {
  decodeMessages,
  decodeTeammates,
  latestFromTeammates,
  mergeMessages,
  OFFLINE_SEND,
  replyLatency,
  type ChatMessage,
  type Teammate,
} from "./chat";

export const CHAT_POLL_MS = 15_000;

type Thread = { teammates: Teammate[]; messages: ChatMessage[] };

// The team thread: loaded when the panel is created and every 15 s while the workbench
// lives; messages only ever join it. A load the candidate asks for also reports its
// failure; background loads only switch the panel offline and back.
export function useTeamChat(sessionId: string | null) {
  const alive = useAlive();
  const queries = useQueryClient();
  const key = useMemo(() => ["team-thread", sessionId], [sessionId]);
  const known = useRef<{ messages: ChatMessage[]; latest: Map<string, number> }>({ messages: [], latest: new Map() });

  const thread = useQuery({
    queryKey: key,
    queryFn: async (): Promise<Thread> => {
      const [teammates, messages] = await Promise.all([sessionClient.listStakeholders(), sessionClient.listMessages()]);
      const fresh = decodeMessages(messages);
      known.current = {
        messages: mergeMessages(known.current.messages, fresh),
        latest: latestFromTeammates(known.current.latest, fresh),
      };
      return { teammates: decodeTeammates(teammates), messages: known.current.messages };
    },
    refetchInterval: CHAT_POLL_MS,
    refetchIntervalInBackground: true,
    gcTime: 0,
  });

  const [chosen, setChosen] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const teammates = thread.data?.teammates ?? [];
  const messages = thread.data?.messages ?? [];
  const selected = chosen ?? teammates[0]?.id ?? null;
  const loaded = thread.status !== "pending";
  const online = !thread.isError;
  // The first load is one the panel asked for: its failure stays until a later one.
  const shownError = error ?? (thread.data === undefined && thread.error ? errorText(thread.error) : null);

  const reload = useCallback(async () => {
    const result = await thread.refetch();
    if (alive.current) setError(result.isError ? errorText(result.error) : null);
  }, [alive, thread]);

  const send = useCallback(async () => {
    const text = draft.trim();
    if (text === "" || sending || !selected) return;
    if (!online) {
      setError(OFFLINE_SEND);
      return;
    }
    setSending(true);
    setError(null);
    const latency = replyLatency(known.current.latest.get(selected), Date.now());
    try {
      const answer = decodeMessages(await sessionClient.sendMessage(selected, text));
      if (!alive.current) return;
      known.current = { ...known.current, messages: mergeMessages(known.current.messages, answer) };
      queries.setQueryData<Thread>(key, (old) => ({ teammates: old?.teammates ?? [], messages: known.current.messages }));
      try {
        await sessionClient.appendEvent({
          kind: "message_sent",
          payload: { chars: text.length, stakeholder_id: selected, reply_latency_ms: latency },
        });
      } catch {
        // The message is sent; its record is not essential.
      }
      // Text typed while sending stays.
      setDraft((d) => (d.trim() === text ? "" : d));
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setSending(false);
    }
  }, [alive, draft, online, selected, sending, queries, key]);

  return {
    teammates,
    messages,
    selected,
    setSelected: setChosen,
    draft,
    setDraft,
    loaded,
    online,
    sending,
    error: shownError,
    reload: () => void reload(),
    send,
  };
}
