import { describe, expect, it } from "vitest";
import { captureCounts, captureHint, decodeCli, decodeGitHub, gitHubChip, gitHubDetail, projectCounts } from "./logic";

describe("projectCounts", () => {
  it("counts a partial project once and a stale one as not analysed", () => {
    expect(
      projectCounts([
        { status: "partial", analysisStatus: "partial", analyzedAt: "2026-01-01" },
        { status: "stale", analysisStatus: "complete", analyzedAt: "2026-01-02" },
        { status: "complete", analysisStatus: "complete", analyzedAt: "2026-01-03" },
        { status: "failed", analysisStatus: "failed", analyzedAt: "" },
      ]),
    ).toEqual({ total: 4, analysed: 2, partial: 1, failed: 1, complete: 1 });
    expect(projectCounts(null).total).toBe(0);
  });
});

describe("capture counts", () => {
  it("adds up the events waiting to be sent", () => {
    const counts = captureCounts({ sessions: [{ eventsInOutbox: 2 }, { eventsInOutbox: 0 }, { eventsInOutbox: 5 }] });
    expect(counts).toEqual({ sessions: 3, waiting: 7 });
    expect(captureHint(false, counts.waiting)).toBe("7 events waiting to send");
  });
  it.each<[boolean, number | null, string]>([
    [true, null, "Could not read CLI sessions on this computer"],
    [false, 0, "Read from this computer's CLI state folder"],
  ])("hints with an error %s and %s waiting", (error, waiting, hint) => {
    expect(captureHint(error, waiting)).toBe(hint);
  });
});

describe("the GitHub App status", () => {
  it.each<[object, string, string]>([
    [{ kind: "not_configured", connected: false }, "Not set up", "Install or manage the GitHub App on the web."],
    [{ kind: "connected", connected: true, accountLogin: "analee", repositoriesConnected: 3 }, "Connected", "Account analee · 3 repo(s) connected"],
    [{ kind: "connected", connected: true }, "Connected", "Install or manage the GitHub App on the web."],
    [{ kind: "not_connected", connected: false }, "Not connected", "Install or manage the GitHub App on the web."],
  ])("%o shows %s", (status, chip, detail) => {
    const s = decodeGitHub(status);
    expect(gitHubChip(s).label).toBe(chip);
    expect(gitHubDetail(s)).toBe(detail);
  });

  it("tells a CLI state without a folder", () => {
    expect(decodeCli({ cliStateRoot: null, sessionCount: 0, note: "n" }).cliStateRoot).toBeNull();
  });
});
