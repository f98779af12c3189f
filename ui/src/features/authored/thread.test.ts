import { describe, expect, it } from "vitest";
import {
  avatarLetter,
  clientMessageId,
  decodeThread,
  dockState,
  messageAuthor,
  messageLabel,
  scenarioMessages,
  teammateName,
  type Message,
} from "./thread";

const message = (m: Partial<Message>): Message => ({
  id: "m",
  seq: 1,
  sender: "teammate",
  kind: "message",
  answeredFrom: null,
  teammateId: "maya",
  toTeammateId: null,
  body: "",
  createdAt: "",
  ...m,
});

const thread = (messages: Message[], open = true) =>
  decodeThread({
    teammates: [{ id: "maya", name: "Maya", title: "Finance lead", topics: ["rounding"] }],
    messages,
    open,
    eventDisclosure: null,
  });

describe("dockState", () => {
  it("waits, or says the coworkers are unreachable, before the first thread", () => {
    expect(dockState(null, null)).toEqual({ kind: "loading" });
    expect(dockState(null, "offline")).toEqual({ kind: "unreachable", error: "offline" });
  });

  it("follows the newest teammate reply", () => {
    const notes = message({ seq: 2, answeredFrom: "scenario_notes" });
    expect(dockState(thread([message({ seq: 1 }), notes]), null)).toEqual({ kind: "notes_only" });
    expect(dockState(thread([notes, message({ seq: 3 })]), null)).toEqual({ kind: "live" });
    expect(dockState(thread([notes, message({ seq: 4, kind: "scenario_event" })]), null)).toEqual({ kind: "notes_only" });
  });

  it("keeps a loaded thread's state through later errors", () => {
    expect(dockState(thread([], false), "offline")).toEqual({ kind: "closed" });
    expect(dockState(decodeThread({ teammates: [], messages: [], open: true }), null)).toEqual({ kind: "none" });
  });
});

describe("messages", () => {
  it.each([
    [message({ sender: "candidate" }), null],
    [message({ kind: "scenario_event" }), "Scenario message"],
    [message({ answeredFrom: "scenario_notes" }), "From scenario notes"],
    [message({}), "AI coworker"],
  ])("labels %#", (m, label) => {
    expect(messageLabel(m)).toBe(label);
  });

  it("names authors, and unknown teammates as Team", () => {
    const t = thread([]);
    expect(messageAuthor(t, message({ sender: "candidate", toTeammateId: "maya" }))).toBe("You to Maya");
    expect(messageAuthor(t, message({ teammateId: "ghost" }))).toBe("Team");
    expect(teammateName(t, null)).toBe("Team");
    expect(avatarLetter("  maya ")).toBe("M");
  });

  it("lists the scenario's own messages in thread order", () => {
    const t = thread([
      message({ id: "b", seq: 5, kind: "scenario_event" }),
      message({ id: "x", seq: 2 }),
      message({ id: "a", seq: 3, kind: "scenario_event" }),
    ]);
    expect(scenarioMessages(t).map((m) => m.id)).toEqual(["a", "b"]);
  });
});

describe("clientMessageId", () => {
  it("is d and 23 base-36 digits", () => {
    let i = 0;
    expect(clientMessageId(() => [35, 0, 10][i++ % 3])).toBe(`d${"z0a".repeat(8).slice(0, 23)}`);
    expect(clientMessageId()).toMatch(/^d[0-9a-z]{23}$/);
  });
});
