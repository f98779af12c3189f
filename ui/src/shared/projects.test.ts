import { describe, expect, it } from "vitest";
import {
  attentionImportJobs,
  buildProjectRows,
  decodeFolder,
  decodeJob,
  decodeSnapshot,
  importJobAction,
  importStageLabel,
  isImportRunning,
  isValidProjectName,
  locationText,
  projectRowStatus,
  proposedName,
  relativeTime,
  revisionLabel,
  type ConnectedFolder,
  type ImportJob,
  type Snapshot,
} from "./projects";

const folder = (id: string, extra: Record<string, unknown> = {}): ConnectedFolder =>
  decodeFolder({
    id,
    name: id,
    folder: `/home/ana/${id}`,
    folderExists: true,
    linkedAt: "2026-01-01T00:00:00.000Z",
    exclusions: [],
    lastUpload: null,
    history: [],
    pending: null,
    lastCheck: null,
    ...extra,
  })!;

const snap = (id: string, repo: string, analyzedAt: string, extra: Record<string, unknown> = {}): Snapshot =>
  decodeSnapshot({
    id,
    repoFullName: repo,
    sourceKind: "upload",
    commitSha: "0123456789abcdef",
    analyzedAt,
    status: "complete",
    analysisStatus: "complete",
    ...extra,
  })!;

const job = (id: string, repository: string, createdAt: string, extra: Record<string, unknown> = {}): ImportJob =>
  decodeJob({ id, repository, state: "running", needsWorker: false, retryable: false, createdAt, ...extra })!;

const uploaded = (projectId: string, digest = "d1", at = "2026-02-01T00:00:00.000Z") => ({ projectId, digest, at });

describe("buildProjectRows", () => {
  it("gives a folder every snapshot of the repository its upload created, and no server row for it", () => {
    const snapshots = [
      snap("p-old", "upload/app", "2026-01-05T00:00:00Z"),
      snap("p", "upload/app", "2026-02-01T00:00:00Z"),
      snap("g", "ana/tool", "2026-01-10T00:00:00Z", { sourceKind: "github" }),
    ];
    const rows = buildProjectRows([folder("app", { lastUpload: uploaded("p") })], snapshots);
    expect(rows.map((r) => [r.key, r.snapshots.map((s) => s.id)])).toEqual([
      ["link:app", ["p", "p-old"]],
      ["server:ana/tool", ["g"]],
    ]);
    expect(rows[1]).toMatchObject({ name: "tool", source: "github", link: null });
  });

  it("claims the repositories of the history and of the project key too", () => {
    const rows = buildProjectRows(
      [folder("a", { history: [uploaded("h1")], projectKey: "upload/keyed" })],
      [snap("h1", "upload/hist", "2026-01-01T00:00:00Z"), snap("k1", "upload/keyed", "2026-01-02T00:00:00Z")],
    );
    expect(rows.map((r) => r.key)).toEqual(["link:a"]);
    expect(rows[0].snapshots.map((s) => s.id)).toEqual(["k1", "h1"]);
  });

  it("takes the newest snapshot that is not stale as the current one", () => {
    const [r] = buildProjectRows(
      [],
      [snap("new", "upload/x", "2026-02-02T00:00:00Z", { status: "stale" }), snap("old", "upload/x", "2026-01-01T00:00:00Z")],
    );
    expect(r.current?.id).toBe("old");
    const [onlyStale] = buildProjectRows([], [snap("s", "upload/y", "2026-01-01T00:00:00Z", { status: "stale" })]);
    expect(onlyStale.current?.id).toBe("s");
  });

  it("sorts rows by their latest activity and keeps the build order on ties, folders first", () => {
    const rows = buildProjectRows(
      [
        folder("quiet", { linkedAt: "2026-01-01T00:00:00.000Z" }),
        folder("tie", { linkedAt: "2026-03-01T00:00:00Z" }),
        folder("busy", { linkedAt: "2026-01-01T00:00:00.000Z", lastUpload: uploaded("none", "d", "2026-03-05T00:00:00Z") }),
      ],
      [snap("s", "upload/server", "2026-03-01T00:00:00Z")],
    );
    expect(rows.map((r) => r.key)).toEqual(["link:busy", "link:tie", "server:upload/server", "link:quiet"]);
  });
});

describe("projectRowStatus", () => {
  const current = [snap("p", "upload/app", "2026-02-01T00:00:00Z")];
  const statusOf = (extra: Record<string, unknown>, snapshots: Snapshot[] = current) =>
    projectRowStatus(buildProjectRows([folder("app", { lastUpload: uploaded("p"), ...extra })], snapshots)[0]);

  it.each<[string, Record<string, unknown>, Snapshot[], string, string]>([
    ["an interrupted upload", { pending: { stage: "save", error: "no connection" } }, current, "interrupted", "Upload interrupted"],
    ["an upload under way", { pending: { stage: "save", error: null } }, current, "uploading", "Upload not finished"],
    ["a previewed upload without error", { pending: { stage: "previewed", error: null } }, current, "analyzed", "Analyzed"],
    ["a missing folder", { folderExists: false }, current, "folder_missing", "Folder not found"],
    ["a failed analysis", {}, [snap("p", "upload/app", "2026-02-01T00:00:00Z", { status: "failed" })], "failed", "Analysis failed"],
    ["no snapshot", { lastUpload: null }, [], "not_analyzed", "Not analyzed yet"],
    [
      "a check with changes and another digest",
      { lastCheck: { at: "x", digest: "d2", added: 1, changed: 0, removed: 0 } },
      current,
      "changed",
      "Changed since last report",
    ],
    ["a check without changes but another digest", { lastCheck: { at: "x", digest: "d2", added: 0, changed: 0, removed: 0 } }, current, "analyzed", "Analyzed"],
    ["a check with changes and the upload's digest", { lastCheck: { at: "x", digest: "d1", added: 0, changed: 2, removed: 0 } }, current, "analyzed", "Analyzed"],
    ["a partial analysis", {}, [snap("p", "upload/app", "2026-02-01T00:00:00Z", { analysisStatus: "partial" })], "analyzed", "Partly analyzed"],
  ])("%s gives %s", (_, extra, snapshots, kind, label) => {
    expect(statusOf(extra, snapshots)).toMatchObject({ kind, label });
  });
});

describe("row texts", () => {
  it.each([
    ["upload", "content 0123456"],
    ["github", "commit 0123456"],
  ])("a %s snapshot is labelled %s", (sourceKind, label) => {
    expect(revisionLabel(snap("p", "r", "", { sourceKind }))).toBe(label);
  });

  it("says where a row lives", () => {
    const [github] = buildProjectRows([], [snap("g", "ana/tool", "", { sourceKind: "github" })]);
    const [upload] = buildProjectRows([], [snap("u", "upload/x", "")]);
    const [local] = buildProjectRows([folder("f")], []);
    expect([locationText(github), locationText(upload), locationText(local)]).toEqual([
      "GitHub · ana/tool",
      "Uploaded folder · not connected on this computer",
      "/home/ana/f",
    ]);
  });
});

describe("import jobs", () => {
  it("looks only at the newest job of each repository", () => {
    const jobs = [
      job("old", "ana/a", "2026-01-01T00:00:00Z", { state: "failed" }),
      job("new", "ana/a", "2026-01-02T00:00:00Z", { state: "running", needsWorker: false }),
      job("stuck", "ana/b", "2026-01-01T00:00:00Z", { state: "queued", needsWorker: true }),
      job("done", "ana/c", "2026-01-03T00:00:00Z", { state: "succeeded", needsWorker: true }),
      job("broke", "ana/d", "2026-01-04T00:00:00Z", { state: "failed" }),
    ];
    expect(attentionImportJobs(jobs).map((j) => j.id)).toEqual(["broke", "stuck"]);
  });

  it.each<[Record<string, unknown>, string | null, boolean]>([
    [{ state: "queued", needsWorker: true }, "Resume import", true],
    [{ state: "failed", needsWorker: true, retryable: true }, "Try again", false],
    [{ state: "failed", retryable: false }, null, false],
    [{ state: "cancelled", needsWorker: true }, "Resume import", false],
  ])("job %o offers %s", (extra, label, running) => {
    const j = job("j", "r", "", extra);
    expect(importJobAction(j)?.label ?? null).toBe(label);
    expect(isImportRunning(j)).toBe(running);
  });

  it.each([
    ["cloning", "Cloning repository"],
    ["uploading", "Sending to Quorin"],
    ["waiting_for_worker", "waiting for worker"],
    [null, ""],
  ])("stage %s reads %s", (stage, label) => {
    expect(importStageLabel(stage)).toBe(label);
  });
});

describe("relativeTime", () => {
  const NOW = Date.parse("2026-03-10T12:00:00Z");
  const ago = (ms: number) => new Date(NOW - ms).toISOString();
  it.each([
    [ago(59_400), "just now"],
    [ago(59_600), "1 min ago"],
    [ago(-3_600_000), "just now"],
    [ago(3_599_000), "59 min ago"],
    [ago(3_600_000), "1 h ago"],
    [ago(25 * 3_600_000), "1 d ago"],
    [ago(8 * 86_400_000), "Mar 2, 2026"],
    ["not a time", ""],
  ])("%s is %s", (time, textOut) => {
    expect(relativeTime(time, NOW, "en-US")).toBe(textOut);
  });
});

describe("the connect form's rules", () => {
  it.each([
    ["/Users/x/my-app/", "my-app"],
    ["C:\\work\\tool", "tool"],
    ["/", ""],
  ])("proposes a name for %s: %s", (path, name) => {
    expect(proposedName(path)).toBe(name);
  });

  it.each([
    ["a!", false],
    ["a1", true],
    ["a.", true],
    ["  é  ", false],
    [" ab ", true],
  ])("the name %s is valid: %s", (name, valid) => {
    expect(isValidProjectName(name)).toBe(valid);
  });
});

