import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DraftsEngine, mergeDraft, RETRY_MS, WRITE_MS, type DraftsClient } from "./drafts";

const ID = "3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c35";
const FIELDS = ["what_changed", "risks", "ai_use"];

type Call = { field: string; body: string; rev: number; accepted?: boolean };

// A platform that keeps one revision per field, with switches for the cases a test needs.
function fakeClient(journal: unknown = { fields: {} }) {
  const platform: Record<string, { body: string; revision: number }> = {};
  const stored: Call[] = [];
  const saved: Call[] = [];
  let offline = false;
  let journalFails = false;
  let hold: Promise<void> | null = null;
  const client: DraftsClient = {
    localDrafts: () => (journalFails ? Promise.reject(new Error("unreadable")) : Promise.resolve(journal)),
    storeDraft: (_, field, body, rev, accepted) => {
      stored.push({ field, body, rev, accepted });
      return Promise.resolve({});
    },
    saveDraft: async (_, field, body, rev) => {
      saved.push({ field, body, rev });
      if (hold) await hold;
      if (offline) throw { code: "platform_error", message: "could not reach Quorin" };
      const current = platform[field] ?? { body: "", revision: 0 };
      if (rev !== current.revision) return { kind: "conflict", ...current };
      platform[field] = { body, revision: rev + 1 };
      return { kind: "saved", revision: rev + 1 };
    },
  };
  return {
    client,
    platform,
    stored,
    saved,
    setOffline: (v: boolean) => (offline = v),
    failJournal: () => (journalFails = true),
    holdSends: () => {
      let release!: () => void;
      hold = new Promise((r) => (release = r));
      return () => {
        hold = null;
        release();
      };
    },
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

function open(fake: ReturnType<typeof fakeClient>, server: Record<string, { body: string; revision: number }> = {}) {
  Object.assign(fake.platform, server);
  const engine = new DraftsEngine(fake.client, ID, FIELDS, server);
  engine.start();
  return engine;
}

const entry = (engine: DraftsEngine, field = "what_changed") => engine.snapshot().entries[field];

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("mergeDraft", () => {
  const server = { body: "server text", revision: 3 };
  it.each([
    ["no local draft", undefined, { body: "server text", revision: 3, status: "saved", conflict: null }],
    ["an accepted draft", { body: "mine", baseRevision: 1, accepted: true }, { body: "server text", revision: 3, status: "saved", conflict: null }],
    ["the same text", { body: "server text", baseRevision: 1, accepted: false }, { body: "server text", revision: 3, status: "saved", conflict: null }],
    ["a draft on the current revision", { body: "mine", baseRevision: 3, accepted: false }, { body: "mine", revision: 3, status: "local", conflict: null }],
    ["a draft on an older revision", { body: "mine", baseRevision: 2, accepted: false }, { body: "mine", revision: 2, status: "conflict", conflict: server }],
  ])("%s", (_, local, expected) => {
    expect(mergeDraft(server, local)).toEqual(expected);
  });

  it("counts a missing server copy as empty at revision 0", () => {
    expect(mergeDraft(undefined, { body: "mine", baseRevision: 0, accepted: false })).toMatchObject({ status: "local", revision: 0 });
    expect(mergeDraft(undefined, undefined)).toEqual({ body: "", revision: 0, status: "saved", conflict: null });
  });
});

describe("restoring", () => {
  it("sends a draft made on the current revision at once", async () => {
    const fake = fakeClient({ fields: { what_changed: { body: "mine", baseRevision: 3, savedAt: "t", accepted: false } } });
    const engine = open(fake, { what_changed: { body: "theirs", revision: 3 } });
    expect(engine.snapshot().restore).toBe("loading");
    await settle();
    expect(engine.snapshot().restore).toBe("ok");
    expect(fake.saved).toEqual([{ field: "what_changed", body: "mine", rev: 3 }]);
    expect(entry(engine)).toMatchObject({ body: "mine", revision: 4, status: "saved" });
  });

  it("opens a draft made on an older revision in conflict and sends nothing", async () => {
    const fake = fakeClient({ fields: { what_changed: { body: "mine", baseRevision: 3, savedAt: "t", accepted: false } } });
    const engine = open(fake, { what_changed: { body: "theirs", revision: 4 } });
    await settle();
    expect(entry(engine)).toEqual({ body: "mine", revision: 3, status: "conflict", conflict: { body: "theirs", revision: 4 } });
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(fake.saved).toEqual([]);
  });

  it("keeps the platform's copies and lets the candidate type when the journal cannot be read", async () => {
    const fake = fakeClient();
    fake.failJournal();
    const engine = open(fake, { risks: { body: "theirs", revision: 2 } });
    await settle();
    expect(engine.snapshot().restore).toBe("failed");
    expect(entry(engine, "risks")).toMatchObject({ body: "theirs", status: "saved" });
    engine.change("risks", "new");
    await vi.advanceTimersByTimeAsync(WRITE_MS);
    expect(entry(engine, "risks")).toMatchObject({ body: "new", revision: 3, status: "saved" });
  });

  it("ignores journal entries of fields the task does not ask for", async () => {
    const fake = fakeClient({ fields: { message: { body: "hello", baseRevision: 0, savedAt: "t", accepted: false } } });
    const engine = open(fake);
    await settle();
    expect(Object.keys(engine.snapshot().entries)).toEqual(FIELDS);
    expect(fake.saved).toEqual([]);
  });
});

describe("typing", () => {
  it("writes once 600 ms after the last keystroke, then sends", async () => {
    const fake = fakeClient();
    const engine = open(fake);
    await settle();
    engine.change("what_changed", "F");
    expect(entry(engine).status).toBe("dirty");
    await vi.advanceTimersByTimeAsync(WRITE_MS - 1);
    engine.change("what_changed", "Fixed");
    await vi.advanceTimersByTimeAsync(WRITE_MS - 1);
    expect(fake.stored).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.stored).toEqual([{ field: "what_changed", body: "Fixed", rev: 0, accepted: false }]);
    expect(fake.saved).toEqual([{ field: "what_changed", body: "Fixed", rev: 0 }]);
    expect(entry(engine)).toMatchObject({ body: "Fixed", revision: 1, status: "saved" });
  });

  it("sends the newer text too when the candidate types during a send", async () => {
    const fake = fakeClient();
    const engine = open(fake);
    await settle();
    const release = fake.holdSends();
    engine.change("what_changed", "first");
    await vi.advanceTimersByTimeAsync(WRITE_MS);
    expect(entry(engine).status).toBe("saving");
    engine.change("what_changed", "first and second");
    release();
    await settle();
    expect(fake.saved.map((c) => [c.body, c.rev])).toEqual([
      ["first", 0],
      ["first and second", 1],
    ]);
    expect(entry(engine)).toMatchObject({ body: "first and second", revision: 2, status: "saved" });
    await vi.advanceTimersByTimeAsync(WRITE_MS);
    expect(fake.saved).toHaveLength(2);
    expect(entry(engine).status).toBe("saved");
  });
});

describe("conflicts", () => {
  async function inConflict() {
    const fake = fakeClient();
    const engine = open(fake);
    await settle();
    fake.platform.what_changed = { body: "from the other window", revision: 5 };
    engine.change("what_changed", "mine");
    await vi.advanceTimersByTimeAsync(WRITE_MS);
    return { fake, engine };
  }

  it("keeps the candidate's text and the other version, and sends nothing while typing", async () => {
    const { fake, engine } = await inConflict();
    expect(entry(engine)).toEqual({
      body: "mine",
      revision: 0,
      status: "conflict",
      conflict: { body: "from the other window", revision: 5 },
    });
    engine.change("what_changed", "mine, longer");
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(entry(engine).status).toBe("conflict");
    expect(fake.saved).toHaveLength(1);
  });

  it("sends the candidate's text over the other version on Keep mine", async () => {
    const { fake, engine } = await inConflict();
    engine.keepMine("what_changed");
    await settle();
    expect(fake.saved.at(-1)).toEqual({ field: "what_changed", body: "mine", rev: 5 });
    expect(entry(engine)).toMatchObject({ body: "mine", revision: 6, status: "saved", conflict: null });
  });

  it.each(["from the other window", ""])("takes the other version %o on Use that version", async (other) => {
    const fake = fakeClient();
    const engine = open(fake);
    await settle();
    fake.platform.what_changed = { body: other, revision: 5 };
    engine.change("what_changed", "mine");
    await vi.advanceTimersByTimeAsync(WRITE_MS);
    engine.useTheirs("what_changed");
    expect(entry(engine)).toEqual({ body: other, revision: 5, status: "saved", conflict: null });
    expect(fake.stored.at(-1)).toEqual({ field: "what_changed", body: other, rev: 5, accepted: true });
  });
});

describe("sending again", () => {
  it("ends in error offline and goes out within 20 s of the network's return", async () => {
    const fake = fakeClient();
    const engine = open(fake);
    await settle();
    fake.setOffline(true);
    engine.change("risks", "a risk");
    await vi.advanceTimersByTimeAsync(WRITE_MS);
    expect(entry(engine, "risks").status).toBe("error");
    fake.setOffline(false);
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(entry(engine, "risks")).toMatchObject({ status: "saved", revision: 1 });
  });

  it("goes out at once on the online event, and on Send again", async () => {
    const fake = fakeClient();
    const engine = open(fake);
    await settle();
    fake.setOffline(true);
    engine.change("risks", "a risk");
    engine.change("ai_use", "none");
    await vi.advanceTimersByTimeAsync(WRITE_MS);
    fake.setOffline(false);
    window.dispatchEvent(new Event("online"));
    await settle();
    expect(entry(engine, "risks").status).toBe("saved");
    expect(entry(engine, "ai_use").status).toBe("saved");

    fake.setOffline(true);
    engine.change("risks", "another risk");
    await vi.advanceTimersByTimeAsync(WRITE_MS);
    fake.setOffline(false);
    engine.sendAgain("risks");
    await settle();
    expect(entry(engine, "risks")).toMatchObject({ body: "another risk", status: "saved" });
  });

  it("gives the answer map of every field, empty where nothing was typed", async () => {
    const engine = open(fakeClient(), { risks: { body: "r", revision: 1 } });
    await settle();
    engine.change("what_changed", "w");
    expect(engine.answers()).toEqual({ what_changed: "w", risks: "r", ai_use: "" });
  });
});

describe("closing", () => {
  it("writes a pending answer to the journal at once, and its send follows on the next opening", async () => {
    // Closing the view used to drop a write whose 600 ms had not passed.
    const fake = fakeClient();
    const engine = open(fake);
    await settle();
    engine.change("what_changed", "typed just before closing");
    engine.close();
    expect(fake.stored).toEqual([{ field: "what_changed", body: "typed just before closing", rev: 0, accepted: false }]);
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(fake.saved).toEqual([]);

    const journal = { fields: { what_changed: { body: "typed just before closing", baseRevision: 0, savedAt: "t", accepted: false } } };
    const reopened = new DraftsEngine({ ...fake.client, localDrafts: () => Promise.resolve(journal) }, ID, FIELDS, {});
    reopened.start();
    await settle();
    expect(fake.saved).toEqual([{ field: "what_changed", body: "typed just before closing", rev: 0 }]);
    expect(entry(reopened)).toMatchObject({ status: "saved", revision: 1 });
  });

  it("drops answers that arrive after closing", async () => {
    const fake = fakeClient({ fields: { risks: { body: "mine", baseRevision: 0, savedAt: "t", accepted: false } } });
    const engine = open(fake);
    engine.close();
    await settle();
    expect(engine.snapshot().restore).toBe("loading");
    expect(fake.saved).toEqual([]);
  });
});
