import { expect, it } from "vitest";
import { canCompleteLink, canLogIn } from "./logic";

it.each([
  ["an e-mail of exactly 4 characters", "a@bc", "pw", false, true],
  ["a 3-character e-mail", "a@b", "pw", false, false],
  ["spaces do not count", "  a@b  ", "pw", false, false],
  ["an empty password", "candidate@example.com", "", false, false],
  ["while busy", "candidate@example.com", "pw", true, false],
  ["a full e-mail and password", "candidate@example.com", "pw", false, true],
])("Log in with %s: %s", (_, email, password, busy, enabled) => {
  expect(canLogIn(email, password, busy)).toBe(enabled);
});

it.each([
  ["only spaces", "   ", false, false],
  ["a link with spaces around it", "  quorin://auth/callback?code=c&state=s  ", false, true],
  ["an empty field", "", false, false],
  ["while busy", "quorin://auth/callback", true, false],
])("Complete sign-in with %s: %s", (_, link, busy, enabled) => {
  expect(canCompleteLink(link, busy)).toBe(enabled);
});
