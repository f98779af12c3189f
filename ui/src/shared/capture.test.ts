import { describe, expect, it } from "vitest";
import {
  adapterNamesText,
  decodeCaptureList,
  notObservedText,
  parseSessionCards,
  pendingCaptureEvents,
  sendCountsText,
  snapshotText,
} from "./capture";

const NOW = Date.parse("2025-03-03T12:00:00Z");

describe("capture row texts", () => {
  it.each([
    [[], "No adapter recorded"],
    [[{ adapter: "claude-code" }, { adapter: "cursor" }], "claude code, cursor"],
    [[{ adapter: "a-b-c" }], "a b c"],
  ])("adapters %j read %s", (adapters, expected) => {
    expect(adapterNamesText(adapters)).toBe(expected);
  });

  it.each([
    [12, 0, "12 sent"],
    [0, 3, "0 sent · 3 waiting locally"],
    [1, 1, "1 sent · 1 waiting locally"],
  ])("%i sent and %i in the outbox read %s", (sent, outbox, expected) => {
    expect(sendCountsText({ eventsSentTotal: sent, eventsInOutbox: outbox })).toBe(expected);
  });

  it.each([
    [[], "Installed hooks only — see blind spots for limits."],
    [["A"], "Not observed: A"],
    [["A", "B"], "Not observed: A; B"],
    [["A", "B", "C", "D", "E"], "Not observed: A; B (+3 more not observed)"],
  ])("missing signals %j read %s", (signals, expected) => {
    expect(notObservedText({ missingEventSignals: signals })).toBe(expected);
  });

  it("sums the events waiting in every outbox, skipping what is not a row", () => {
    expect(pendingCaptureEvents([{ eventsInOutbox: 2 }, { eventsInOutbox: 5 }, null, { other: 1 }])).toBe(7);
    expect(pendingCaptureEvents([])).toBe(0);
  });
});

describe("snapshotText", () => {
  it.each([
    [null, null],
    [{ status: "stored", generatedAt: "2025-03-03T11:55:00Z", eventCount: 42 }, "Generated 5 min ago from 42 events."],
    [{ status: "created", generatedAt: "2025-03-03T11:59:30Z", eventCount: 1 }, "Generated just now from 1 event."],
    [
      { status: "not_stored", generatedAt: "2025-03-03T10:00:00Z", eventCount: 0 },
      "Rebuilt 2 h ago from 0 events; not stored on this server yet.",
    ],
  ] as const)("%j reads %s", (snapshot, expected) => {
    expect(snapshotText(snapshot, NOW)).toBe(expected);
  });
});

describe("parseSessionCards", () => {
  const answer = (cards: unknown, extra: Record<string, unknown> = {}) => ({ sessionCards: { cards, ...extra } });
  const observed = { key: "k", title: "T", status: "observed", claims: [] };

  it.each([
    ["null", null],
    ["an array", []],
    ["no sessionCards", { cards: [observed] }],
    ["sessionCards null", { sessionCards: null }],
    ["cards not an array", answer({ 0: observed })],
    ["no cards", answer([])],
    ["only a pending card", answer([{ key: "k", title: "T", status: "pending" }])],
    ["a card without a title", answer([{ key: "k", status: "observed" }])],
    ["a card that is an array", answer([[observed]])],
  ])("%s gives no cards", (_, value) => {
    expect(parseSessionCards(value)).toBeNull();
  });

  it("keeps the valid cards, claims and citations and reads the optional members", () => {
    const parsed = parseSessionCards({
      ...answer(
        [
          { key: "bad", title: 3, status: "observed" },
          {
            key: "tools",
            title: "Tools",
            status: "observed",
            claims: [
              { text: "Ran `npm test`.", citations: [{ eventId: "e1", at: "t", kind: 4 }, { at: "t" }, "e3"] },
              { citations: [] },
              "plain",
            ],
            note: 7,
          },
          { key: "review", title: "Review", status: "abstained", claims: "none", abstention: "No events.", note: "n" },
        ],
        { abstainLead: "Lead:", narrative: { note: "Model note" }, doesNotEstablish: ["x", 2, "y"], inputHash: "h" },
      ),
      snapshot: { status: "stored", generatedAt: "g", eventCount: 3 },
      note: "closing",
    });
    expect(parsed).toEqual({
      cards: [
        {
          key: "tools",
          title: "Tools",
          status: "observed",
          claims: [{ text: "Ran `npm test`.", citations: [{ eventId: "e1", at: "t", kind: "" }] }],
          abstention: null,
          note: "",
        },
        { key: "review", title: "Review", status: "abstained", claims: [], abstention: "No events.", note: "n" },
      ],
      abstainLead: "Lead:",
      modelNote: "Model note",
      doesNotEstablish: ["x", "y"],
      inputHash: "h",
      snapshot: { status: "stored", generatedAt: "g", eventCount: 3 },
      note: "closing",
    });
  });

  it.each([
    ["another status", { status: "old", generatedAt: "g", eventCount: 1 }],
    ["a count that is text", { status: "stored", generatedAt: "g", eventCount: "1" }],
    ["no time", { status: "stored", eventCount: 1 }],
    ["an array", []],
  ])("a snapshot with %s is left out", (_, snapshot) => {
    expect(parseSessionCards({ ...answer([observed]), snapshot })?.snapshot).toBeNull();
  });

  it("reads members of the wrong type as empty", () => {
    const parsed = parseSessionCards(answer([observed], { abstainLead: 1, narrative: "n", doesNotEstablish: "x" }));
    expect(parsed).toMatchObject({ abstainLead: "", modelNote: "", doesNotEstablish: [], inputHash: "", note: "" });
  });
});

describe("decodeCaptureList", () => {
  it("reads the rows and the state folder, dropping rows without an id", () => {
    const list = decodeCaptureList({
      cliStateRoot: "~/cli",
      sessions: [
        {
          clientSessionId: "s1",
          serverSessionId: null,
          status: "active",
          label: "",
          rootDisplay: "~/work",
          startedAt: "t",
          stoppedAt: null,
          adapters: [{ adapter: "cursor", adapterVersion: "1", toolVersion: null }],
          eventsInOutbox: 2,
          eventsSentTotal: 5,
          pendingUpload: true,
          uploadStatus: "2 event(s) waiting to send",
          coverage: { source: "local_estimate", missingEventSignals: ["a"], blindSpots: ["b", 3] },
        },
        { label: "no id" },
      ],
    });
    expect(list.cliStateRoot).toBe("~/cli");
    expect(list.sessions).toHaveLength(1);
    expect(list.sessions[0]).toMatchObject({ serverSessionId: null, stoppedAt: null, pendingUpload: true });
    expect(list.sessions[0].coverage.blindSpots).toEqual(["b"]);
    expect(decodeCaptureList(null)).toEqual({ cliStateRoot: null, sessions: [] });
  });
});
