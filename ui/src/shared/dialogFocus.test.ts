import { expect, it } from "vitest";
import { cycledIndex } from "./dialogFocus";

it.each([
  ["Tab on the last wraps to the first", 3, 2, false, 0],
  ["Shift+Tab on the first wraps to the last", 3, 0, true, 2],
  ["Tab moves on", 3, 0, false, 1],
  ["Shift+Tab moves back", 3, 2, true, 1],
  ["Tab from outside goes to the first", 3, -1, false, 0],
  ["Shift+Tab from outside goes to the last", 3, -1, true, 2],
  ["nothing focusable", 0, -1, false, -1],
])("%s", (_, count, current, backwards, expected) => {
  expect(cycledIndex(count, current, backwards)).toBe(expected);
});
