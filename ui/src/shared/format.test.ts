import { describe, expect, it } from "vitest";
import { dateTime, expiryText, longDateTime, mediumDateTime, shortDate, shortTime, urgency } from "./format";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const MIN = 60_000;
const HOUR = 60 * MIN;
const at = (offset: number) => new Date(NOW + offset).toISOString();

describe("expiryText", () => {
  it.each([
    ["a past time", at(-MIN), "Expired"],
    ["now", at(0), "Expired"],
    ["an unreadable time", "not a time", "Expired"],
    ["an empty text", "", "Expired"],
    ["1 ms ahead", at(1), "Expires within the hour"],
    ["59 minutes ahead", at(59 * MIN), "Expires within the hour"],
    ["60 minutes ahead", at(60 * MIN), "Expires in 1 hour"],
    ["119 minutes ahead", at(119 * MIN), "Expires in 1 hour"],
    ["2 hours ahead", at(2 * HOUR), "Expires in 2 hours"],
    ["23 h 59 min ahead", at(24 * HOUR - MIN), "Expires in 23 hours"],
    ["24 hours ahead", at(24 * HOUR), "Expires tomorrow"],
    ["47 h 59 min ahead", at(48 * HOUR - MIN), "Expires tomorrow"],
    ["48 hours ahead", at(48 * HOUR), "Expires in 2 days"],
    ["29 days ahead", at(29 * 24 * HOUR), "Expires in 29 days"],
    ["30 days ahead", at(30 * 24 * HOUR), "Expires Apr 9, 2026"],
  ])("%s reads %s", (_, time, text) => {
    expect(expiryText(time, NOW, "en-US")).toBe(text);
  });
});

describe("urgency", () => {
  it.each([
    [at(-HOUR), "normal"],
    [at(0), "normal"],
    [at(1), "soon"],
    [at(48 * HOUR - 1), "soon"],
    [at(48 * HOUR), "normal"],
    ["garbage", "normal"],
  ])("%s is %s", (time, expected) => {
    expect(urgency(time, NOW)).toBe(expected);
  });
});

describe("dates", () => {
  // The test run pins the time zone to UTC.
  it.each([
    ["shortDate", shortDate, "2026-03-10T12:05:00Z", "Mar 10, 2026"],
    ["shortDate", shortDate, "nonsense", ""],
    ["dateTime", dateTime, "2026-03-10T09:05:00Z", "Mar 10, 2026, 9:05 AM"],
    ["dateTime", dateTime, "", ""],
    ["longDateTime", longDateTime, "2026-03-10T09:05:07+00:00", "March 10, 2026 at 9:05:07 AM UTC"],
    ["longDateTime", longDateTime, "never", ""],
    ["shortTime", shortTime, "2026-03-10T09:05:00Z", "09:05 AM"],
    ["shortTime", shortTime, "later", ""],
    ["mediumDateTime", mediumDateTime, "2026-03-10T09:05:00Z", "Mar 10, 2026, 9:05 AM"],
    ["mediumDateTime", mediumDateTime, "soon", ""],
  ])("%s of %s gives %s", (_, format, time, text) => {
    expect(format(time, "en-US")).toBe(text);
  });
});
