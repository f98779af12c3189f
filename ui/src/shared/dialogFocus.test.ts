import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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

const press = (type: string) => document.body.dispatchEvent(new Event(type, { bubbles: true }));

// As the browser does it: the control is disabled, then loses the focus to nothing. The
// test's own DOM keeps the focus on a disabled control, so it is disabled as it leaves.
function disable(control: HTMLButtonElement) {
  window.addEventListener("focusout", () => (control.disabled = true), { capture: true, once: true });
  control.blur();
}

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
    ["a control that lost the focus by being disabled", () => disable(opener), "opener"],
    ["nothing after a press beside the control", () => opener.blur(), null],
    ["the element focus moved to", () => other.focus(), "other"],
    ["nothing once the disabled control is gone", () => (disable(opener), opener.remove()), null],
    // A cancelled folder picker, then a press elsewhere, used to leave the next dialog
    // opened from the keyboard returning to the picker's button.
    ["nothing after a pointer press once the control dropped the focus", () => (disable(opener), press("pointerdown")), null],
    ["nothing after a key press once the control dropped the focus", () => (disable(opener), press("keydown")), null],
  ])("is %s", (_, step, expected) => {
    opener.focus();
    step();
    const origin = focusOrigin();
    expect(origin === null ? null : origin === opener ? "opener" : origin === other ? "other" : "?").toBe(expected);
  });

  // The work ending with nothing opened used to leave the control remembered until the
  // focus next moved.
  it("gives the focus back to a control whose work ended with the focus nowhere, and then forgets it", async () => {
    opener.focus();
    disable(opener);
    expect(document.activeElement).toBe(document.body);
    expect(focusOrigin()).toBe(opener);
    opener.disabled = false;
    await vi.waitFor(() => expect(document.activeElement).toBe(opener));
    opener.blur();
    expect(focusOrigin()).toBeNull();
  });

  it("leaves the focus where it went when the control's work ends", async () => {
    opener.focus();
    disable(opener);
    other.focus();
    opener.disabled = false;
    // A later change of the same attribute shows the first one was seen.
    opener.disabled = true;
    opener.disabled = false;
    await Promise.resolve();
    expect(document.activeElement).toBe(other);
  });
});
