import { expect, it } from "vitest";
import { chatSummary, latestFromTeammates, mergeMessages, replyLatency, senderOf, type ChatMessage } from "./chat";

const msg = (id: string, createdAt: string, over: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  sender: "stakeholder",
  stakeholderId: "s1",
  body: id,
  createdAt,
  ...over,
});

it("shows each message once, in time order, over two overlapping polls", () => {
  const first = [msg("a", "2026-03-10T10:00:00Z"), msg("b", "2026-03-10T10:01:00Z")];
  const second = [msg("b", "2026-03-10T10:01:00Z"), msg("c", "2026-03-10T09:59:00Z"), msg("a", "2026-03-10T10:00:00Z")];
  expect(mergeMessages(mergeMessages([], first), second).map((m) => m.id)).toEqual(["c", "a", "b"]);
});

it.each([
  [msg("1", "", { sender: "candidate" }), { name: "You", role: null }],
  [msg("2", ""), { name: "Ada", role: "Lead" }],
  [msg("3", "", { stakeholderId: "gone" }), { name: "Teammate", role: "Simulated teammate" }],
])("sender of %o", (m, who) => expect(senderOf(m, [{ id: "s1", name: "Ada", role: "Lead" }])).toEqual(who));

it("measures the reply from the teammate's latest message, or none", () => {
  const latest = latestFromTeammates(new Map(), [
    msg("a", "2026-03-10T10:00:00Z"),
    msg("b", "2026-03-10T09:00:00Z"),
    msg("c", "2026-03-10T11:00:00Z", { sender: "candidate" }),
    msg("d", "bad"),
  ]);
  expect(replyLatency(latest.get("s1"), Date.parse("2026-03-10T10:00:42Z"))).toBe(42_000);
  expect(replyLatency(latest.get("s2"), Date.now())).toBeNull();
  expect(replyLatency(Date.parse("2026-03-10T10:00:00Z"), Date.parse("2026-03-10T09:00:00Z"))).toBe(0);
});

it("summarises the thread for the submission", () => {
  expect(chatSummary([msg("a", ""), msg("b", "", { sender: "candidate" }), msg("c", "")])).toEqual({
    candidateMessages: 1,
    stakeholderMessages: 2,
    threadFlaggedForReview: true,
  });
  expect(chatSummary([]).threadFlaggedForReview).toBe(false);
});
