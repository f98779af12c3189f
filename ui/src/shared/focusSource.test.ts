import { afterEach, beforeEach, expect, it } from "vitest";
import { trackFocusSource } from "./focusSource";

let stop: () => void;
let field: HTMLInputElement;
let other: HTMLInputElement;

beforeEach(() => {
  delete document.documentElement.dataset.focusSource;
  field = document.body.appendChild(document.createElement("input"));
  other = document.body.appendChild(document.createElement("input"));
  stop = trackFocusSource();
});

afterEach(() => {
  stop();
  field.remove();
  other.remove();
});

const source = () => document.documentElement.dataset.focusSource;
const key = (init: KeyboardEventInit = { key: "Tab" }) => document.dispatchEvent(new KeyboardEvent("keydown", init));
const press = () => document.dispatchEvent(new MouseEvent("mousedown"));

it("counts a focus before any input as not by keyboard", () => {
  field.focus();
  expect(source()).toBe("pointer");
});

it.each([
  ["a key", () => key(), "keyboard"],
  ["a key with Control", () => key({ key: "Enter", ctrlKey: true }), "pointer"],
  ["a press", () => press(), "pointer"],
  ["a key, then a press", () => (key(), press()), "pointer"],
])("after %s the focus counts as %s", (_, input, expected) => {
  input();
  other.focus();
  expect(source()).toBe(expected);
});

it("ends the ring of a keyboard-focused field that is then pressed", () => {
  key();
  field.focus();
  expect(source()).toBe("keyboard");
  press();
  expect(source()).toBe("pointer");
});
