import { afterEach, describe, expect, it, vi } from "vitest";
import * as bridge from "../../bridge";
import { engClient, profileClient, projectsClient, sessionClient } from "../../bridge";
import type * as Bridge from "../../bridge";
import { decodeTaskList } from "../../shared/taskList";
import { decodeOverview } from "../passport/logic";
import { SAMPLE_NAME, SAMPLE_PASSPORT_NOTE } from "./sampleAccount";
import {
  CHECKS,
  defaultFiles,
  EDITABLE,
  installSample,
  NO_LIVE_REPLIES,
  READ_ONLY,
  sampleBehaviour,
  sampleRunResult,
  SIGNED_IN_ONLY,
  STOOD_IN,
  STORAGE_KEY,
} from "./sampleSession";

const sample = vi.hoisted(() => ({ runs: [] as string[], answer: null as unknown }));
vi.mock("../../bridge", async (original) => {
  const real = await original<typeof Bridge>();
  return {
    ...real,
    sampleClient: {
      checks: async () => ({ runtime: true, storage: true, version: "v20" }),
      runTests: async (content: string) => {
        sample.runs.push(content);
        return sample.answer;
      },
    },
  };
});

const memory = () => {
  const kept = new Map<string, string>();
  return { getItem: (k: string) => kept.get(k) ?? null, setItem: (k: string, v: string) => void kept.set(k, v), kept };
};

const MARKED = (cases: object[]) => `PASS a\nQUORIN_SAMPLE_RESULT=${JSON.stringify(cases)}\n`;

describe("sample runs", () => {
  it("reads six passed cases into an All-passed result without the marker line", () => {
    const cases = Array.from({ length: 6 }, (_, i) => ({ id: `c${i}`, origin: "provided", outcome: "passed" }));
    const r = sampleRunResult({ exit_code: 0, stdout: MARKED(cases), stderr: "", duration_ms: 80 }, "3");
    expect(r).toMatchObject({ status: "completed", mode: "local", passed: 6, failed: 0, total: 6, errors: 0, workspace_fingerprint: "3", suite_version: "sample-1", truncated: false });
    expect(r.stdout).toBe("PASS a\n");
    expect(r.tests).toHaveLength(6);
  });

  it.each([
    ["a failing case", MARKED([{ id: "cap", origin: "provided", outcome: "failed", message: "3000 !== 4000" }, { id: "x", origin: "provided", outcome: "passed" }]), "completed", 1, 1],
    ["no marker", "SyntaxError: bad\n", "runtime_error", 0, 0],
    ["a marker that is not JSON", "QUORIN_SAMPLE_RESULT={oops\n", "completed", 0, 0],
  ])("%s gives %s with %i passed and %i failed", (_, stdout, status, passed, failed) => {
    const r = sampleRunResult({ exit_code: 1, stdout, stderr: "", duration_ms: 5 }, "0");
    expect([r.status, r.passed, r.failed]).toEqual([status, passed, failed]);
  });

  it("calls output of 65,536 characters or more truncated", () => {
    expect(sampleRunResult({ exit_code: 0, stdout: "x".repeat(65_536), stderr: "", duration_ms: 1 }, "0").truncated).toBe(true);
    expect(sampleRunResult({ exit_code: 0, stdout: "x".repeat(65_535), stderr: "", duration_ms: 1 }, "0").truncated).toBe(false);
  });
});

describe("sample behaviour", () => {
  it("lists the three files, keeps the provided ones read-only and saves the editable one", async () => {
    const store = memory();
    const s = sampleBehaviour(store);
    expect(await s.listFiles!()).toEqual(defaultFiles().map((f) => ({ path: f.path, bytes: f.content.length, rev: 0 })));
    await expect(s.writeFile!({ path: "tests/checks.mjs", content: "x", rev: 0 })).rejects.toThrow(READ_ONLY);
    await expect(s.writeFile!({ path: EDITABLE, content: "x", rev: 4 })).rejects.toMatchObject({ code: "revision_conflict" });
    expect(await s.writeFile!({ path: EDITABLE, content: "edited", rev: 0 })).toEqual({ path: EDITABLE, content: "edited", rev: 1 });
    expect(await s.workspaceFingerprint!()).toBe("1");
    const stored = JSON.parse(store.kept.get(STORAGE_KEY)!);
    expect(Object.keys(stored)).toEqual([EDITABLE, "tests/checks.mjs", "BRIEF.md"]);
    expect(stored[EDITABLE]).toEqual({ path: EDITABLE, content: "edited", rev: 1 });
    await expect(s.readFile!("nope")).rejects.toThrow("Sample file not found");
    expect(((await s.readFile!("tests/checks.mjs")) as { content: string }).content).toBe(CHECKS);
  });

  it("brings back the stored edit of the editable file only", async () => {
    const store = memory();
    store.setItem(STORAGE_KEY, JSON.stringify({ [EDITABLE]: { path: EDITABLE, content: "mine", rev: 7 }, "BRIEF.md": { content: "changed" } }));
    const s = sampleBehaviour(store);
    expect(await s.readFile!(EDITABLE)).toEqual({ path: EDITABLE, content: "mine", rev: 7 });
    expect(((await s.readFile!("BRIEF.md")) as { content: string }).content).not.toBe("changed");
    store.setItem(STORAGE_KEY, "{broken");
    expect(((await sampleBehaviour(store).readFile!(EDITABLE)) as { rev: number }).rev).toBe(0);
  });

  it("keeps the file as it was when storage refuses the save", async () => {
    const s = sampleBehaviour({ getItem: () => null, setItem: () => { throw new Error("QuotaExceededError"); } });
    await expect(s.writeFile!({ path: EDITABLE, content: "lost?", rev: 0 })).rejects.toThrow("QuotaExceededError");
    expect(await s.readFile!(EDITABLE)).toMatchObject({ rev: 0 });
  });

  it("runs the current text and notes the revision it ran against", async () => {
    const s = sampleBehaviour(memory());
    await s.writeFile!({ path: EDITABLE, content: "cap 3000", rev: 0 });
    sample.answer = { exit_code: 1, stdout: MARKED([{ id: "cap", origin: "provided", outcome: "failed", message: "m" }]), stderr: "", duration_ms: 9 };
    const r = (await s.runTests!()) as { workspace_fingerprint: string; failed: number };
    expect(sample.runs.at(-1)).toBe("cap 3000");
    expect(r.workspace_fingerprint).toBe("1");
    expect(r.failed).toBe(1);
  });

  it("records activity and refuses live replies", async () => {
    const s = sampleBehaviour(memory(), () => new Date("2026-03-10T10:00:00Z"));
    expect(await s.appendEvent!({ kind: "message_sent", payload: { chars: 2 } })).toBe(1);
    expect(await s.getEvents!()).toEqual([{ seq: 1, ts: "2026-03-10T10:00:00.000Z", kind: "message_sent", payload: { chars: 2 } }]);
    await expect(s.sendMessage!("sample-vedu", "hi")).rejects.toThrow(NO_LIVE_REPLIES);
  });
});

describe("installing the sample", () => {
  let restore: (() => void) | null = null;
  afterEach(() => restore?.());

  it("answers every other method with the signed-in text and puts the real ones back", async () => {
    const real = sessionClient.submit;
    restore = installSample(memory());
    await expect(sessionClient.submit({}, false)).rejects.toThrow(SIGNED_IN_ONLY);
    await expect(sessionClient.diagnostics()).rejects.toThrow(SIGNED_IN_ONLY);
    expect(await sessionClient.listInvitations()).toEqual([]);
    restore();
    restore = null;
    expect(sessionClient.submit).toBe(real);
  });
});

describe("the sample's stand-ins for the account's clients", () => {
  let restore: (() => void) | null = null;
  afterEach(() => {
    restore?.();
    restore = null;
    vi.unstubAllGlobals();
  });

  const methods = () =>
    Object.entries(STOOD_IN).flatMap(([client, object]) =>
      Object.entries(object as Record<string, unknown>).map(([name, method]) => ({ name: `${client}.${name}`, method })),
    );

  it("stands in for every client the bridge offers but the sample's runner", () => {
    const clients = Object.keys(bridge).filter((name) => name.endsWith("Client") && name !== "sampleClient");
    expect(Object.keys(STOOD_IN).sort()).toEqual(clients.sort());
  });

  // The sample's home and profile views used to reach the native side and the platform
  // with the account's sign-in, or show its refusal.
  it("reaches the native side through no method but the sample's runner, and puts every real method back", async () => {
    const transport = vi.fn(() => Promise.reject(new Error("reached the native side")));
    vi.stubGlobal("fetch", transport);
    const real = methods();
    restore = installSample(memory());
    expect(methods().filter((m, i) => m.method === real[i].method).map((m) => m.name)).toEqual([]);
    for (const { method } of methods()) {
      await Promise.resolve()
        .then(() => (method as () => unknown)())
        .catch(() => {});
    }
    expect(transport).not.toHaveBeenCalled();
    restore();
    restore = null;
    expect(methods().map((m) => m.method)).toEqual(real.map((m) => m.method));
  });

  it("shows no tasks and an example passport that says the real one needs a sign-in", async () => {
    restore = installSample(memory());
    expect(decodeTaskList(await engClient.listTasks())).toEqual({ attempts: [], invitations: [], inboxVerified: null });
    const overview = decodeOverview(await profileClient.overview());
    expect(overview.identity).toMatchObject({ displayName: SAMPLE_NAME, bio: SAMPLE_PASSPORT_NOTE });
    expect([overview.projects, overview.workSamples, overview.evaluations.items, overview.activity]).toEqual([[], [], [], []]);
    await expect(projectsClient.openWeb("profile", null)).rejects.toThrow(SIGNED_IN_ONLY);
  });
});
