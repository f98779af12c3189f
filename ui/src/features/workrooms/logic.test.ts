import { describe, expect, it } from "vitest";
import { decodeWorkrooms, failureText, listed, openedAttemptId, rowMeta, rowNote } from "./logic";

describe("workroom rows", () => {
  const answer = {
    workrooms: [
      { grantId: "g1", title: "Acme room", organizationName: "Acme", status: "accepted", assignmentTitle: "Totals", attemptId: "a-1" },
      { grantId: 2, organizationName: "Initech", status: "pending" },
      { grantId: "g3", title: "Old room", organizationName: "Acme", status: "completed", attemptId: "a-3" },
      { grantId: "g4", title: "Waiting room", organizationName: "Acme", status: "accepted", attemptId: "" },
    ],
  };

  it("lists only grants that are accepted or pending, in the order received, as text", () => {
    const rows = listed(decodeWorkrooms(answer));
    expect(rows.map((r) => r.grantId)).toEqual(["g1", "2", "g4"]);
    expect(rows[1]).toEqual({
      grantId: "2",
      title: "Workroom",
      organizationName: "Initech",
      status: "pending",
      assignmentTitle: null,
      attemptId: null,
    });
  });

  it.each([[null], [{}], [{ workrooms: "none" }]])("reads %o as no rows", (value) => {
    expect(decodeWorkrooms(value)).toEqual([]);
  });

  it("describes each row and what its grant still needs", () => {
    const [withAttempt, pending, , acceptedOnly] = decodeWorkrooms(answer);
    expect(rowMeta(withAttempt)).toBe("Acme · Totals · accepted");
    expect(rowMeta(pending)).toBe("Initech · pending");
    expect(rowNote(withAttempt)).toBeNull();
    expect(rowNote(pending)).toBe("Accept on the website first");
    expect(rowNote(acceptedOnly)).toBe("Use open code from the website");
  });
});

describe("failures", () => {
  it.each([
    [{ code: "platform_error", ref: "QUORIN-E1007", message: "platform error: list workrooms: down" }, "platform error: list workrooms: down (QUORIN-E1007)"],
    [new Error("Desktop did not receive an attempt id."), "Desktop did not receive an attempt id."],
    ["Command workroom_list not found", "Could not load Workrooms."],
    [{ code: "io" }, "Could not load Workrooms."],
  ])("%o shows as %s", (failure, text) => {
    expect(failureText(failure, "Could not load Workrooms.")).toBe(text);
  });

  it.each([
    [{ attemptId: "a-1" }, "a-1"],
    [{ attemptId: 42 }, "42"],
  ])("an open answer %o names the attempt %s", (answer, id) => {
    expect(openedAttemptId(answer)).toBe(id);
  });

  it.each([[{}], [{ attemptId: "" }], [null]])("an open answer %o without an attempt fails", (answer) => {
    expect(() => openedAttemptId(answer)).toThrow("Desktop did not receive an attempt id.");
  });
});
