// The AI coworkers' thread: the teammates, the messages in thread order, what the dock
// shows for it, and the labels that tell generated text from the candidate's own.
import { isRecord, list, num, text } from "../../shared/decode";

export type Teammate = { id: string; name: string; title: string; responsibilities: string; topics: string[] };

export type Message = {
  id: string;
  seq: number;
  sender: string;
  kind: string;
  answeredFrom: string | null;
  teammateId: string | null;
  toTeammateId: string | null;
  body: string;
  createdAt: string;
};

export type Thread = { teammates: Teammate[]; messages: Message[]; open: boolean; eventDisclosure: string | null };

export type DockState =
  | { kind: "none" | "notes_only" | "live" | "closed" | "loading" }
  | { kind: "unreachable"; error: string | null };

export function decodeThread(value: unknown): Thread {
  const v = isRecord(value) ? value : {};
  return {
    teammates: list(v.teammates)
      .filter(isRecord)
      .map((t) => ({
        id: text(t.id) ?? "",
        name: text(t.name) ?? "",
        title: text(t.title) ?? "",
        responsibilities: text(t.responsibilities) ?? "",
        topics: list(t.topics).filter((x): x is string => typeof x === "string"),
      })),
    messages: list(v.messages)
      .filter(isRecord)
      .map((m) => ({
        id: text(m.id) ?? "",
        seq: num(m.seq) ?? 0,
        sender: text(m.sender) ?? "",
        kind: text(m.kind) ?? "message",
        answeredFrom: text(m.answeredFrom),
        teammateId: text(m.teammateId),
        toTeammateId: text(m.toTeammateId),
        body: text(m.body) ?? "",
        createdAt: text(m.createdAt) ?? "",
      })),
    open: v.open === true,
    eventDisclosure: text(v.eventDisclosure),
  };
}

export const bySeq = (messages: Message[]) => [...messages].sort((a, b) => a.seq - b.seq);

export function dockState(thread: Thread | null, error: string | null): DockState {
  if (!thread) return error ? { kind: "unreachable", error } : { kind: "loading" };
  if (thread.teammates.length === 0) return { kind: "none" };
  if (!thread.open) return { kind: "closed" };
  const replies = thread.messages.filter((m) => m.sender === "teammate" && m.kind === "message");
  const newest = replies.reduce<Message | null>((a, m) => (a === null || m.seq > a.seq ? m : a), null);
  return { kind: newest?.answeredFrom === "scenario_notes" ? "notes_only" : "live" };
}

// The evidence tag beside a message's author; none on the candidate's own messages.
export function messageLabel(message: Message): string | null {
  if (message.sender === "candidate") return null;
  if (message.kind === "scenario_event") return "Scenario message";
  if (message.answeredFrom === "scenario_notes") return "From scenario notes";
  return "AI coworker";
}

export const scenarioMessages = (thread: Thread) => bySeq(thread.messages.filter((m) => m.kind === "scenario_event"));

export function teammateName(thread: Thread, id: string | null): string {
  return thread.teammates.find((t) => t.id === id)?.name ?? "Team";
}

export const avatarLetter = (name: string) => name.trim().charAt(0).toUpperCase();

export function messageAuthor(thread: Thread, message: Message): string {
  return message.sender === "candidate"
    ? `You to ${teammateName(thread, message.toTeammateId)}`
    : teammateName(thread, message.teammateId);
}

const ID_LENGTH = 24;

// "d" and random base-36 digits, 24 characters in all.
export function clientMessageId(randomDigit: () => number = secureDigit): string {
  let id = "d";
  while (id.length < ID_LENGTH) id += randomDigit().toString(36);
  return id;
}

function secureDigit(): number {
  const byte = new Uint8Array(1);
  // Bytes from 252 up would favour the low digits.
  do crypto.getRandomValues(byte);
  while (byte[0] >= 252);
  return byte[0] % 36;
}
