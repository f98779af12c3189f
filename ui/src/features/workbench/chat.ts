// The team thread: who wrote what, in which order, and how long the candidate took to
// answer.
import { isRecord, list, text } from "../../shared/decode";

export type Teammate = { id: string; name: string; role: string };
export type ChatMessage = {
  id: string;
  sender: string;
  stakeholderId: string | null;
  body: string;
  createdAt: string;
};

export function decodeTeammates(value: unknown): Teammate[] {
  return list(value)
    .filter(isRecord)
    .map((t) => ({ id: text(t.id) ?? "", name: text(t.name) ?? "", role: text(t.role) ?? "" }))
    .filter((t) => t.id !== "");
}

export function decodeMessages(value: unknown): ChatMessage[] {
  return list(value)
    .filter(isRecord)
    .map((m) => ({
      id: String(m.id ?? ""),
      sender: text(m.sender) ?? "",
      stakeholderId: text(m.stakeholderId),
      body: text(m.body) ?? "",
      createdAt: text(m.createdAt) ?? "",
    }));
}

// The known messages and the fresh ones not yet known, in time order.
export function mergeMessages(known: ChatMessage[], fresh: ChatMessage[]): ChatMessage[] {
  const ids = new Set(known.map((m) => m.id));
  const merged = [...known];
  for (const m of fresh) {
    if (ids.has(m.id)) continue;
    ids.add(m.id);
    merged.push(m);
  }
  return merged.sort((a, b) => a.createdAt.localeCompare(b.createdAt));
}

export function senderOf(message: ChatMessage, teammates: Teammate[]): { name: string; role: string | null } {
  if (message.sender === "candidate") return { name: "You", role: null };
  const mate = teammates.find((t) => t.id === message.stakeholderId);
  return { name: mate?.name || "Teammate", role: mate?.role || "Simulated teammate" };
}

// The latest time (ms) each teammate wrote, raised by the messages of one load.
export function latestFromTeammates(latest: Map<string, number>, fresh: ChatMessage[]): Map<string, number> {
  const next = new Map(latest);
  for (const m of fresh) {
    if (m.sender === "candidate" || !m.stakeholderId) continue;
    const at = Date.parse(m.createdAt);
    if (Number.isNaN(at)) continue;
    if (at > (next.get(m.stakeholderId) ?? -Infinity)) next.set(m.stakeholderId, at);
  }
  return next;
}

export function replyLatency(latest: number | undefined, now: number): number | null {
  return latest === undefined ? null : Math.max(0, now - latest);
}

export function chatSummary(messages: ChatMessage[]) {
  const candidateMessages = messages.filter((m) => m.sender === "candidate").length;
  return {
    candidateMessages,
    stakeholderMessages: messages.length - candidateMessages,
    threadFlaggedForReview: messages.length > 0,
  };
}

export function messageTime(createdAt: string, locale?: string): string {
  const at = new Date(createdAt);
  if (Number.isNaN(at.getTime())) return "";
  return at.toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit" });
}

export const OFFLINE_SEND = "Team unavailable. Your draft is kept here. Reconnect and retry.";
