import { describe, expect, it } from "vitest";
import {
  activityDetail,
  atAGlance,
  capabilityDetail,
  capabilityTone,
  contributionText,
  decodeOverview,
  evaluationDetail,
  identityLine,
  initials,
  languagesLine,
  platformTone,
  plural,
  reportButtonLabel,
  revisionTail,
  webLink,
  workSampleDetail,
  type Capability,
} from "./logic";

describe("initials", () => {
  it.each([
    ["ana maria lee", "AM"],
    ["  ana  ", "A"],
    ["", "?"],
    ["   ", "?"],
    ["élodie durand", "ÉD"],
    ["😀 smile", "😀S"],
  ])("%j gives %s", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("plural", () => {
  it.each([
    [0, "projects"],
    [1, "project"],
    [2, "projects"],
  ])("%i reads %s", (n, expected) => {
    expect(plural(n, "project")).toBe(expected);
  });
});

describe("identityLine", () => {
  it.each([
    [{ handle: "ana", location: "Lisbon", openTo: "Remote work" }, "@ana · Lisbon · Remote work"],
    [{ handle: "", location: "Lisbon", openTo: "" }, "Lisbon"],
    [{ handle: "", location: "", openTo: "" }, ""],
    [{ handle: "ana", location: "", openTo: "Contracts" }, "@ana · Contracts"],
  ])("%j reads %j", (identity, expected) => {
    expect(identityLine(identity)).toBe(expected);
  });
});

describe("webLink", () => {
  it.each([
    ["https://example.com/ana", { href: "https://example.com/ana", display: "example.com/ana" }],
    ["http://example.com", { href: "http://example.com/", display: "example.com" }],
    ["HTTPS://Example.com/x", { href: "https://example.com/x", display: "Example.com/x" }],
  ])("%s is a link", (url, expected) => {
    expect(webLink(url)).toEqual(expected);
  });

  it.each([
    ["javascript:alert(1)"],
    ["data:text/html,<b>x</b>"],
    ["/app/candidate"],
    ["example.com"],
    ["ftp://example.com"],
    ["https:example.com"],
    [" https://example.com"],
    ["https://"],
    [""],
  ])("%j is shown as text", (url) => {
    expect(webLink(url)).toBeNull();
  });
});

describe("at a glance", () => {
  const stats = (projects: number, findings: number, evaluations: number) => ({ projects, findings, evaluations, languages: [] });

  it("uses the singular for a count of 1 and the plural for 0", () => {
    const one = atAGlance({ stats: stats(1, 1, 1), visibility: { publicAddress: "", liveShares: 1 } });
    expect(one.map((i) => `${i.count ?? ""}${i.text}`)).toEqual([
      "1 project analyzed",
      "1 source-linked finding",
      "1 evaluation completed",
      "Private. Only people with your links see your work.",
      "1 active share link",
    ]);
    const none = atAGlance({ stats: stats(0, 0, 0), visibility: { publicAddress: "quorin.dev/ana", liveShares: 0 } });
    expect(none.map((i) => `${i.count ?? ""}${i.text}`)).toEqual([
      "0 projects analyzed",
      "0 source-linked findings",
      "0 evaluations completed",
      "Public at quorin.dev/ana",
      "0 active share links",
    ]);
  });

  it.each([
    [[], "note", null],
    [["Go", "Rust"], "From analysed projects.", "Go, Rust · From analysed projects."],
    [["Go"], "", "Go"],
  ])("languages %j with note %j read %j", (languages, technologyNote, expected) => {
    expect(languagesLine({ stats: { projects: 0, findings: 0, evaluations: 0, languages }, technologyNote })).toBe(expected);
  });
});

describe("project cards", () => {
  it("counts the revisions that are not current as earlier ones", () => {
    const [p] = decodeOverview({ projects: [{ revision: { shortSha: "abc1234" }, revisions: [{ current: true }, { current: false }] }] })
      .projects;
    expect(p.earlierRevisions).toBe(1);
    expect(revisionTail(p)).toBe(" · 1 earlier revision");
  });

  it.each([
    [{ shortSha: "a", revisionRef: "main", analyzedAt: "2025-03-01T10:00:00Z" }, 2, " on main · analyzed Mar 1, 2025 · 2 earlier revisions"],
    [{ shortSha: "a", revisionRef: "", analyzedAt: "not a time" }, 0, ""],
  ])("revision %j with %i earlier reads %j", (revision, earlierRevisions, expected) => {
    expect(revisionTail({ revision, earlierRevisions }, "en-US")).toBe(expected);
  });

  it.each([
    [null, null],
    [{ text: "", basisLabel: "x" }, null],
    [{ text: "I wrote the ledger", basisLabel: "your statement" }, "“I wrote the ledger” · your statement"],
    [{ text: "Mine", basisLabel: "" }, "“Mine”"],
  ])("contribution %j reads %j", (c, expected) => {
    expect(contributionText(c)).toBe(expected);
  });

  it("names the report's version when there is one", () => {
    expect(reportButtonLabel({ latestReport: { id: "r", version: 3 } })).toBe("Builder Report, version 3");
    expect(reportButtonLabel({ latestReport: null })).toBe("Builder Report");
  });
});

describe("capabilities", () => {
  const base: Capability = {
    id: "c",
    label: "L",
    coverage: "supports",
    coverageLabel: "Supported",
    linked: 0,
    projectOnly: 0,
    examples: [],
    contradictedIn: [],
    followUp: "",
  };

  it.each([
    ["supports", "success"],
    ["contradicted", "error"],
    ["mixed", "pending"],
    ["", "pending"],
  ])("coverage %j has the tone %s", (coverage, tone) => {
    expect(capabilityTone(coverage)).toBe(tone);
  });

  it.each([
    [{}, ""],
    [{ linked: 2, projectOnly: 1 }, " · 2 linked by commits, 1 in a project only"],
    [{ projectOnly: 3 }, " · 3 in a project only"],
    [
      {
        linked: 1,
        examples: [
          { title: "Posting", methodLabel: "Read from code", project: "ledger" },
          { title: "Retries", methodLabel: "", project: "api" },
          { title: "Bare", methodLabel: "", project: "" },
        ],
        contradictedIn: ["api", "web"],
        followUp: "How are refunds rounded?",
      },
      " · 1 linked by commits · Posting (Read from code, ledger); Retries (api); Bare · Contradicted in api, web · Ask: How are refunds rounded?",
    ],
  ])("%j reads %j", (extra, expected) => {
    expect(capabilityDetail({ ...base, ...extra })).toBe(expected);
  });
});

describe("work samples, evaluations and activity", () => {
  const sample = { id: "w", title: "T", status: "s", tone: "t", releasedAt: "", checks: [] as string[], summary: "", attemptId: "a" };

  it.each([
    [{ checks: ["a", "b", "c", "d", "e", "f"] }, " · a; b; c; d"],
    [{ summary: "Shipped the fix." }, " · Shipped the fix."],
    [{ releasedAt: "2025-02-03T12:00:00Z", checks: ["a"], summary: "ignored" }, " · Released Feb 3, 2025 · a"],
    [{}, ""],
  ])("sample %j reads %j", (extra, expected) => {
    expect(workSampleDetail({ ...sample, ...extra }, "en-US")).toBe(expected);
  });

  it("joins the non-empty parts of an evaluation", () => {
    const e = { id: "e", title: "T", status: "s", tone: "t", organization: "Acme", kind: "", receipt: "R-1", completedAt: "2025-01-02T00:00:00Z" };
    expect(evaluationDetail(e, "en-US")).toBe(" · Acme · Receipt R-1 · Jan 2, 2025");
    expect(evaluationDetail({ ...e, organization: "", receipt: "", completedAt: "" }, "en-US")).toBe("");
  });

  it("shows the first six evaluations while the label counts every one", () => {
    const items = Array.from({ length: 10 }, (_, i) => ({ id: `e${i}`, title: `E${i}` }));
    const o = decodeOverview({ evaluations: { released: 7, unreleased: 3, items } });
    expect(o.evaluations.items).toHaveLength(10);
  });

  it.each([
    [{ detail: "d", provenance: "p" }, " · d · p"],
    [{ detail: "", provenance: "p" }, " · p"],
    [{ detail: "", provenance: "" }, ""],
  ])("activity %j reads %j", (extra, expected) => {
    expect(activityDetail({ id: "a", title: "T", occurredAt: "", ...extra })).toBe(expected);
  });
});

describe("decodeOverview", () => {
  it("reads a missing or malformed overview as empty", () => {
    const o = decodeOverview({ identity: "x", projects: [null, 3], stats: { projects: "2" } });
    expect(o.identity.displayName).toBe("");
    expect(o.projects).toEqual([]);
    expect(o.stats.projects).toBe(0);
    expect(decodeOverview(null).capabilities).toEqual([]);
  });

  it("keeps optional members absent when the platform sends null", () => {
    const [p] = decodeOverview({ projects: [{ snapshotId: null, latestReport: null, status: null, contribution: null, revision: null }] })
      .projects;
    expect(p).toMatchObject({ snapshotId: "", latestReport: null, status: null, contribution: null, revision: null });
  });
});

describe("platformTone", () => {
  it.each([
    ["success", "success"],
    ["attention", "attention"],
    ["ready", "ready"],
    ["sparkly", "neutral"],
    ["", "neutral"],
  ])("%j shows as %s", (value, expected) => {
    expect(platformTone(value)).toBe(expected);
  });
});
