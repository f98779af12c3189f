import { describe, expect, it } from "vitest";
import { buildProjectRows, decodeFolder, decodeJob, decodeSnapshot, type ConnectedFolder, type ImportJob } from "../../shared/projects";
import type { SessionView } from "../../shared/session";
import { decodeTaskList } from "../../shared/taskList";
import { attentionItems, continueRows, homeHeading, readyRows, syncAttentionText, type AttentionInputs } from "./logic";

const NOW = Date.parse("2026-03-10T12:00:00Z");

const session = (status: string, extra: Partial<SessionView> = {}): SessionView => ({
  status, platform_session_id: "sim-1", title: "Fix the retry loop", organization: "Acme", duration_minutes: 90,
  ends_at: null, started_at: null, consent_accepted: true, scenario_id: null, ...extra,
});

const folder = (id: string, extra: Record<string, unknown> = {}): ConnectedFolder =>
  decodeFolder({ id, name: `app-${id}`, folder: `/work/${id}`, linkedAt: "2026-03-01T00:00:00.000Z", ...extra })!;
const job = (id: string, extra: Record<string, unknown>): ImportJob =>
  decodeJob({ id, repository: `acme/${id}`, state: "queued", needsWorker: false, createdAt: "2026-03-09T00:00:00Z", ...extra })!;

describe("Continue", () => {
  it.each([
    ["joined", "Acme · Setup not finished", "Continue setup"],
    ["active", "Acme · Timer running · due Mar 10, 2026, 1:30 PM", "Return to task"],
  ])("a %s session reads %s with %s", (status, meta, action) => {
    const [row] = continueRows(session(status, { ends_at: status === "active" ? "2026-03-10T13:30:00Z" : null }), null, [], [], NOW);
    expect(row).toMatchObject({ key: "session", title: "Fix the retry loop", meta, action, go: { kind: "session" } });
  });

  // The offline sample's untimed session used to read "Timer running".
  it.each([
    ["an active session without deadline or duration", "active", 0, "Acme · Untimed task"],
    ["an active session with a duration", "active", 90, "Acme · Timer running"],
    ["a joined session without a duration", "joined", 0, "Acme · Setup not finished"],
  ])("%s reads %s", (_, status, duration_minutes, meta) => {
    const [row] = continueRows(session(status, { duration_minutes }), null, [], [], NOW);
    expect(row.meta).toBe(meta);
  });

  it("lists only attempts that still need the candidate, by their card", () => {
    const tasks = decodeTaskList({
      attempts: [
        { id: "a1", kind: "standard", status: "accepted", roleTitle: "Backend", organizationName: "Acme" },
        { id: "a2", kind: "authored", status: "in_progress", roleTitle: "Frontend", organizationName: "Globex", dueAt: "2026-03-10T13:00:00Z" },
        { id: "a3", status: "in_progress", roleTitle: "Late", organizationName: "Initech", dueAt: "2026-03-10T11:00:00Z" },
        { id: "a4", status: "submitted", roleTitle: "Done", organizationName: "Initech" },
      ],
    });
    const rows = continueRows(null, tasks, [], [], NOW);
    expect(rows.map((r) => [r.key, r.meta, r.action])).toEqual([
      ["a1", "Acme · Setup not finished", "Continue setup"],
      ["a2", "Globex · Timer running · due Mar 10, 2026, 1:00 PM", "Return to task"],
    ]);
    expect(rows[1].go).toEqual({ kind: "attempt", attempt: { id: "a2", kind: "authored" } });
  });

  it("adds running imports that offer an action and uploads still on their way", () => {
    const jobs = [
      job("j1", { needsWorker: true, stage: "cloning" }),
      job("j2", { needsWorker: true, state: "waiting_for_worker" }),
      job("j3", { state: "failed", retryable: true }),
    ];
    const links = [
      folder("f1", { pending: { digest: "d", startedAt: "t", stage: "uploading" } }),
      folder("f2", { pending: { digest: "d", startedAt: "t", stage: "previewed" } }),
      folder("f3", { pending: { digest: "d", startedAt: "t", stage: "uploading", error: "network" } }),
    ];
    const rows = continueRows(null, null, jobs, buildProjectRows(links, []), NOW);
    expect(rows.map((r) => [r.key, r.title, r.meta, r.action])).toEqual([
      ["imp-j1", "acme/j1: import in progress", "Cloning repository", "Resume import"],
      ["imp-j2", "acme/j2: import in progress", "waiting for worker", "Resume import"],
      ["anal-link:f1", "app-f1: analysis not finished", "Upload stage: uploading", "Continue"],
    ]);
  });
});

describe("Ready to review", () => {
  const server = [
    { id: "p1", repoFullName: "upload/shop", status: "complete", latestReport: { id: "r1", version: 3, createdAt: "2026-03-10T09:00:00Z" } },
    { id: "p2", repoFullName: "acme/api", status: "complete", latestReport: { id: "r2", version: 1, createdAt: "2026-03-09T09:00:00Z" } },
  ];
  it("lists reports not opened yet, newest first", () => {
    expect(readyRows(server, new Set(["r2"]), NOW)).toEqual([
      {
        key: "r1",
        title: "shop",
        meta: "Report version 3 · 3 h ago",
        tone: null,
        action: "Open report",
        go: { kind: "report", projectId: "p1", reportId: "r1" },
      },
    ]);
    expect(readyRows(null, new Set(), NOW)).toEqual([]);
  });
});

describe("Needs attention", () => {
  const none: AttentionInputs = {
    links: [],
    jobs: [],
    rows: [],
    sync: null,
    simulationActive: false,
    inboxVerified: true,
    captureWaiting: 0,
  };

  it("lists every kind in its order with its action", () => {
    const changed = folder("f9", {
      lastUpload: { digest: "old", projectId: "p9", at: "2026-03-01T00:00:00.000Z" },
      lastCheck: { at: "t", digest: "new", added: 1, changed: 0, removed: 0 },
    });
    const links = [folder("f1", { pending: { digest: "d", startedAt: "t", stage: "uploading", error: "network lost" } }), changed];
    const items = attentionItems({
      links,
      jobs: [job("j1", { state: "failed", error: null })],
      rows: buildProjectRows([changed], [decodeSnapshot({ id: "p9", repoFullName: "acme/nine", analyzedAt: "2026-03-01T00:00:00Z", status: "complete" })!]),
      sync: { phase: "sync_failed", dirtyPaths: 2, lastError: "HTTP 502" },
      simulationActive: true,
      inboxVerified: false,
      captureWaiting: 1,
    });
    expect(items.map((i) => [i.key, i.title, i.meta, i.tone, i.action])).toEqual([
      ["up-f1", "app-f1: upload interrupted", "network lost", "error", "Review and retry"],
      ["imp-j1", "acme/j1: import failed", "The import did not finish.", "error", "Open projects"],
      ["capture-pending", "CLI capture events not sent", "1 event waiting in the CLI outbox on this computer.", "attention", "Open agent sessions"],
      ["sync", "Simulation work not saved to Quorin", "Sync failed — HTTP 502", "error", "Open workspace"],
      ["chg-link:f9", "app-f9 changed since its last report", "Review the changes before analyzing again.", "attention", "Review"],
      ["verify", "Confirm your email to receive invitations", "Enter the 6-digit code Quorin emailed you on app.quorin.dev.", "attention", "Confirm on app.quorin.dev"],
    ]);
    expect(items[0].go).toEqual({ kind: "project-row", key: "link:f1" });
    expect(items[4].go).toEqual({ kind: "project-row", key: "link:f9" });
  });

  it.each([
    [1, "1 connected project have work not sent yet."],
    [3, "3 connected projects have work not sent yet."],
  ])("counts %i buffered uploads, the verb staying plural", (n, meta) => {
    const links = Array.from({ length: n }, (_, i) => folder(`b${i}`, { pending: { digest: "d", startedAt: "t", stage: "uploading" } }));
    expect(attentionItems({ ...none, links })).toMatchObject([{ key: "offline-upload", meta, action: "Open projects" }]);
  });

  // An answered preview whose save was refused used to wait as a buffered upload.
  it("counts no buffered upload for an answered preview", () => {
    const links = [folder("p1", { pending: { digest: "d", startedAt: "t", stage: "previewed" } })];
    expect(attentionItems({ ...none, links })).toEqual([]);
  });

  it("says a stopped import, and leaves out a failed older job behind a newer one", () => {
    const jobs = [
      job("old", { repository: "acme/x", state: "failed", createdAt: "2026-03-01T00:00:00Z" }),
      job("new", { repository: "acme/x", state: "queued", createdAt: "2026-03-02T00:00:00Z" }),
      job("stopped", { repository: "acme/y", needsWorker: true, error: "worker lost" }),
    ];
    expect(attentionItems({ ...none, jobs }).map((i) => [i.key, i.title, i.meta])).toEqual([
      ["imp-stopped", "acme/y: import stopped", "worker lost"],
    ]);
  });

  it.each<[boolean, string, boolean]>([
    [true, "sync_failed", true],
    [true, "conflict", true],
    [true, "synced", false],
    [false, "sync_failed", false],
  ])("a simulation active %s in phase %s gives a sync row: %s", (simulationActive, phase, shown) => {
    const items = attentionItems({ ...none, simulationActive, sync: { phase, dirtyPaths: 0, lastError: "E" } });
    expect(items.some((i) => i.key === "sync")).toBe(shown);
  });

  it.each([
    [null, false],
    [undefined, false],
    [true, false],
    [false, true],
  ])("inboxVerified %o gives a verify row: %s", (inboxVerified, shown) => {
    expect(attentionItems({ ...none, inboxVerified }).some((i) => i.key === "verify")).toBe(shown);
  });

  it.each([
    ["sync_failed", 0, "E", "Sync failed — E"],
    ["sync_failed", 2, null, "2 files not yet synced"],
    ["conflict", 3, "E", "Sync conflict — review before continuing"],
    ["saved_local", 1, null, "1 file not yet synced"],
    ["sync_failed", 0, null, "Sync failed"],
  ])("sync %s with %i dirty files and error %o reads %s", (phase, n, error, text) => {
    expect(syncAttentionText(phase, n, error)).toBe(text);
  });
});

describe("heading", () => {
  it.each([
    ["a@b.c", true, "Welcome to Quorin", "Signed in as a@b.c. Pick one place to start."],
    ["a@b.c", false, "Home", "Signed in as a@b.c. Continue work, review reports, or resolve what needs attention."],
    [null, true, "Welcome to Quorin", "Your projects, assignments and reports."],
    [null, false, "Home", "Your projects, assignments and reports."],
  ])("%o, welcome %s", (email, welcome, title, subtitle) => {
    expect(homeHeading(email, welcome)).toEqual({ title, subtitle });
  });
});
