import { describe, expect, it } from "vitest";
import {
  accountView,
  bufferedLabel,
  invitationCount,
  isActive,
  linkTaken,
  navigate,
  NAV_GROUPS,
  redeemed,
  reportToastMessage,
  START,
  workroomAttemptId,
  type Nav,
  type NavEvent,
} from "./logic";

const at = (partial: Partial<Nav>): Nav => ({ ...START, ...partial });
const attempt = { id: "a-1", kind: "standard" as const };

describe("navigate", () => {
  it.each<[string, Partial<Nav>, NavEvent, Partial<Nav>]>([
    ["opening an attempt goes to Simulations", {}, { type: "open-attempt", attempt }, { page: "simulations", attempt }],
    ["opening an attempt on My Workrooms", {}, { type: "open-attempt", attempt, page: "workrooms" }, { page: "workrooms", attempt }],
    ["My Workrooms keeps the open attempt", { page: "simulations", attempt }, { type: "go", page: "workrooms" }, { page: "workrooms", attempt }],
    ["Simulations closes it", { page: "workrooms", attempt }, { type: "go", page: "simulations" }, { page: "simulations", attempt: null }],
    ["Projects clears the chosen row", { page: "projects", projectRow: "link:1" }, { type: "go", page: "projects" }, { projectRow: null }],
    ["another page keeps the chosen row", { page: "projects", projectRow: "link:1" }, { type: "go", page: "home" }, { page: "home", projectRow: "link:1" }],
    ["Reports clears the open report", { page: "reports", report: { reportId: "r", from: "home" } }, { type: "go", page: "reports" }, { report: null }],
    [
      "a report opened from Passport returns there",
      { page: "profile" },
      { type: "open-report", target: { projectId: "p", reportId: "r" } },
      { page: "reports", report: { projectId: "p", reportId: "r", from: "profile" } },
    ],
    [
      "a second report opened inside Reports keeps the first place",
      { page: "reports", report: { reportId: "r1", from: "profile" } },
      { type: "open-report", target: { reportId: "r2" } },
      { report: { reportId: "r2", from: "profile" } },
    ],
    ["a report opened from the list returns home", { page: "reports" }, { type: "open-report", target: { attemptId: "a" } }, { report: { attemptId: "a", from: "home" } }],
    ["back from a report", { page: "reports", report: { reportId: "r", from: "profile" } }, { type: "back-from-report" }, { page: "profile", report: null }],
    ["back without a target goes home", { page: "reports" }, { type: "back-from-report" }, { page: "home" }],
    ["opening a project row", { page: "home" }, { type: "open-project-row", key: "server:acme/app" }, { page: "projects", projectRow: "server:acme/app" }],
  ])("%s", (_, from, event, expected) => {
    expect(navigate(at(from), event)).toMatchObject(expected);
  });

  // A report opened from Passport used to keep Passport marked beside the next page.
  it("marks exactly one item, in a report and after leaving it", () => {
    const pages = NAV_GROUPS.flatMap((g) => g.items.map((i) => i.id));
    const marked = (nav: Nav) => pages.filter((p) => isActive(nav, p));
    const inReport = navigate(at({ page: "profile" }), { type: "open-report", target: { reportId: "r" } });
    expect(marked(inReport)).toEqual(["reports"]);
    expect(marked(navigate(inReport, { type: "go", page: "home" }))).toEqual(["home"]);
    expect(marked(navigate(inReport, { type: "back-from-report" }))).toEqual(["profile"]);
  });

  it("lists the ten pages in their groups", () => {
    expect(NAV_GROUPS.map((g) => [g.label, g.items.map((i) => i.label)])).toEqual([
      ["Work", ["Home", "Projects", "Simulations", "My Workrooms"]],
      ["Evidence", ["Passport", "Reports", "Agent sessions", "Analytics"]],
      ["Account", ["Connections", "Privacy & settings"]],
    ]);
  });
});

describe("account line", () => {
  it.each([
    [null, null, { avatar: "Q", name: "Your profile", email: "Signed in", tooltip: "Your profile" }],
    ["  ada lovelace ", "ada@example.com", { avatar: "A", name: "ada lovelace", email: "ada@example.com", tooltip: "ada@example.com" }],
    ["", "zed@example.com", { avatar: "Z", name: "Your profile", email: "zed@example.com", tooltip: "zed@example.com" }],
  ])("name %o and e-mail %o", (name, email, expected) => {
    expect(accountView(name, email)).toEqual(expected);
  });
});

describe("badges and labels", () => {
  it.each([
    [[{ id: "s1" }, { id: "s2" }], { invitations: [{ id: "e1" }] }, 3],
    [[], { invitations: [] }, 0],
    [[{ id: "s1" }], null, 1],
    [null, { attempts: [] }, 0],
  ])("invitations %o and tasks %o count %i", (sims, tasks, count) => {
    expect(invitationCount(sims, tasks)).toBe(count);
  });

  it.each([
    [null, null],
    [[{ pending: null }, { pending: { stage: "uploading", error: "broken" } }], null],
    [[{ pending: { stage: "save" } }, { pending: { stage: "preview", error: null } }], "2 upload(s) buffered on this device"],
    // A preview answered, then a save refused before it was sent, used to count as buffered.
    [[{ pending: { stage: "save" } }, { pending: { stage: "previewed", error: null } }], "1 upload(s) buffered on this device"],
    [[{ pending: { stage: "previewed", error: null } }], null],
  ])("links %o buffer %s", (links, label) => {
    expect(bufferedLabel(links)).toBe(label);
  });

  it.each([
    [1, "1 report ready to review"],
    [3, "3 reports ready to review"],
  ])("toast for %i", (n, text) => {
    expect(reportToastMessage(n)).toBe(text);
  });
});

describe("links and attempts", () => {
  it.each([
    [{ attemptId: "a-1", kind: "authored" }, { id: "a-1", kind: "authored" }],
    [{ attemptId: "a-1", kind: "other" }, { id: "a-1", kind: "standard" }],
    [{ kind: "standard" }, null],
  ])("a redeem outcome %o opens %o", (outcome, opened) => {
    expect(redeemed(outcome)).toEqual(opened);
  });

  it.each([
    [{ attemptId: "a-1" }, "a-1"],
    [{ attemptId: 42 }, "42"],
  ])("a workroom answer %o opens %s", (answer, id) => {
    expect(workroomAttemptId(answer)).toBe(id);
  });

  it.each([[{ attemptId: "" }], [{}], [null]])("a workroom answer %o without an attempt fails", (answer) => {
    expect(() => workroomAttemptId(answer)).toThrow("Workroom opened but no attempt was returned.");
  });

  it.each([
    ["assignment", "id-1", { kind: "assignment", id: "id-1" }],
    ["workroom", "code", { kind: "workroom", code: "code" }],
    ["assignment", null, null],
    ["workroom", "", null],
  ] as const)("taking a %s link answered %o", (kind, taken, pending) => {
    expect(linkTaken(kind, taken)).toEqual(pending);
  });
});
