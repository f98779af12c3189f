import { describe, expect, it } from "vitest";
import { decodeTaskList, type AttemptSummary } from "../../shared/taskList";
import { acceptedReceipts, acceptName, attemptMeta, decodeLocalReceipts, kindAfterAccept, otherTab, sealedNotSent } from "./logic";

const attempt = (extra: Partial<AttemptSummary> = {}): AttemptSummary => ({
  id: "a-1",
  kind: "standard",
  status: "accepted",
  roleTitle: "Backend engineer",
  organizationName: "Acme",
  allowedMinutes: 90,
  dueAt: null,
  submittedAt: null,
  reportReleased: false,
  ...extra,
});

describe("rows", () => {
  it.each([
    [attempt(), "Acme · 90 min window"],
    [attempt({ organizationName: "" }), "Employer · 90 min window"],
    [attempt({ submittedAt: "2026-03-10T12:05:00Z" }), "Acme · 90 min window · Submitted Mar 10, 2026"],
  ])("an attempt reads %#", (a, meta) => {
    expect(attemptMeta(a, "en-US")).toBe(meta);
  });

  it.each([
    [{ roleTitle: "Data engineer", organizationName: "Northwind" }, "Accept Data engineer from Northwind"],
    [{ roleTitle: "Data engineer", organizationName: "" }, "Accept Data engineer"],
  ])("the Accept button of %o is named %s", (invitation, name) => {
    expect(acceptName(invitation)).toBe(name);
  });

  it("moves to the other tab either way", () => {
    expect(otherTab("tasks")).toBe("invitations");
    expect(otherTab("invitations")).toBe("tasks");
  });
});

describe("kinds and receipts", () => {
  const list = decodeTaskList({
    attempts: [
      { id: "AUTH-1", kind: "authored", status: "in_progress" },
      { id: "std-1", status: "accepted" },
    ],
    invitations: [],
    inboxVerified: "yes",
  });

  it("reads the list defensively", () => {
    expect(list?.attempts[1].kind).toBe("standard");
    expect(list?.inboxVerified).toBeNull();
    expect(decodeTaskList(null)).toBeNull();
  });

  it.each([
    ["auth-1", "authored"],
    ["std-1", "standard"],
    ["unknown", "standard"],
  ])("an accepted attempt %s opens as %s", (id, kind) => {
    expect(kindAfterAccept(list, id)).toBe(kind);
  });

  it("opens an attempt the refreshed list could not give as standard", () => {
    expect(kindAfterAccept(null, "auth-1")).toBe("standard");
  });

  const receipts = decodeLocalReceipts([
    { attemptId: "AUTH-1", clientSubmissionId: "c-1", submissionId: null, archiveSha256: "x", submittedAt: null, state: "interrupted" },
    { attemptId: "auth-2", clientSubmissionId: "c-2", submissionId: "s-2", archiveSha256: "y", submittedAt: "2026-03-10T12:00:00Z", state: "accepted" },
    { attemptId: "auth-3", clientSubmissionId: "c-3", submissionId: null, archiveSha256: "z", submittedAt: null },
  ]);

  it("marks a running authored attempt whose sealed work has not been sent", () => {
    expect(sealedNotSent(attempt({ id: "auth-1", kind: "authored", status: "in_progress" }), receipts)).toBe(true);
    expect(sealedNotSent(attempt({ id: "auth-1", kind: "authored", status: "submitted" }), receipts)).toBe(false);
    expect(sealedNotSent(attempt({ id: "auth-1", kind: "standard", status: "in_progress" }), receipts)).toBe(false);
    expect(sealedNotSent(attempt({ id: "auth-3", kind: "authored", status: "in_progress" }), receipts)).toBe(false);
  });

  it("lists only receipts whose submission was accepted as saved here", () => {
    expect(acceptedReceipts(receipts).map((r) => r.clientSubmissionId)).toEqual(["c-2"]);
  });
});
