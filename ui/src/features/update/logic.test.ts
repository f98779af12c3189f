import { describe, expect, it } from "vitest";
import type { Update, UpdateEvent } from "../../bridge";
import { body, fill, found, IDLE, installing, percentage, progressed, title, visible, type PromptState } from "./logic";

const update = (version = "0.2.4"): Update => ({
  version,
  currentVersion: "0.2.3",
  notes: null,
  date: null,
  downloadAndInstall: async () => {},
  close: async () => {},
});

const after = (...events: UpdateEvent[]) =>
  events.reduce<PromptState>((s, e) => progressed(s, e), installing(update()));

describe("percentage", () => {
  it.each<[UpdateEvent[], number | null]>([
    [[{ event: "Started", contentLength: 1000 }, { event: "Progress", chunkLength: 250 }], 25],
    [[{ event: "Started", contentLength: 1000 }, { event: "Progress", chunkLength: 5 }], 1],
    [[{ event: "Started", contentLength: 200 }, { event: "Progress", chunkLength: 1 }], 1],
    [[{ event: "Started", contentLength: 1000 }, { event: "Progress", chunkLength: 1500 }], 100],
    [[{ event: "Started", contentLength: 0 }, { event: "Progress", chunkLength: 10 }], null],
    [[{ event: "Started" }, { event: "Progress", chunkLength: 10 }], null],
    [[{ event: "Progress", chunkLength: 10 }], null],
  ])("after %j it is %s", (events, percent) => {
    expect(percentage(after(...events))).toBe(percent);
  });

  it("shows the unknown size as Downloading… and a bar at 8 %", () => {
    const s = after({ event: "Started", contentLength: null }, { event: "Progress", chunkLength: 10 });
    expect(body(s)).toBe("Downloading…");
    expect(fill(s)).toBe(0.08);
    const known = after({ event: "Started", contentLength: 400 }, { event: "Progress", chunkLength: 200 });
    expect(body(known)).toBe("Downloading… 50%");
    expect(fill(known)).toBe(0.5);
  });
});

describe("visibility", () => {
  const available: PromptState = { kind: "available", update: update() };
  const failed: PromptState = { kind: "failed", update: update(), message: "x" };
  it.each([
    [IDLE, false, null, false],
    [available, false, null, true],
    [available, true, null, false],
    [available, false, "0.2.4", false],
    [installing(update()), true, null, true],
    [failed, true, null, false],
    [failed, false, "0.2.4", true],
  ])("%o held %s, put off %s: shown %s", (state, hold, putOff, shown) => expect(visible(state, hold, putOff)).toBe(shown));
});

it("acts only on the first find", () => {
  const first = found(IDLE, update("0.2.4"));
  expect(found(first, update("0.2.5"))).toBe(first);
  expect(title(first)).toBe("Quorin 0.2.4 is available");
  expect(title(installing(update()))).toBe("Installing Quorin 0.2.4");
  expect(body({ kind: "failed", update: update(), message: "the update was signed with another key" })).toBe(
    "The update didn't install: the update was signed with another key",
  );
});
