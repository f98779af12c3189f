import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cycledIndex, focusOrigin, trackDroppedFocus } from "./dialogFocus";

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

describe("focusOrigin", () => {
  let stop: () => void;
  let opener: HTMLButtonElement;
  let other: HTMLButtonElement;
  beforeEach(() => {
    opener = document.body.appendChild(document.createElement("button"));
    other = document.body.appendChild(document.createElement("button"));
    stop = trackDroppedFocus();
  });
  afterEach(() => {
    stop();
    opener.remove();
    other.remove();
  });

  it.each([
    ["the focused element", () => {}, "opener"],
    // The folder picker's button, disabled while the picker is open, left its dialog with nothing to go back to.
    ["a control that lost the focus by being disabled", () => ((opener.disabled = true), opener.blur()), "opener"],
    ["nothing after a press beside the control", () => opener.blur(), null],
    ["the element focus moved to", () => other.focus(), "other"],
    ["nothing once the disabled control is gone", () => ((opener.disabled = true), opener.blur(), opener.remove()), null],
  ])("is %s", (_, step, expected) => {
    opener.focus();
    step();
    const origin = focusOrigin();
    expect(origin === null ? null : origin === opener ? "opener" : origin === other ? "other" : "?").toBe(expected);
  });
});
