import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { PANE_WIDTH_KEY } from "./layout";
import { SplitLayout } from "./SplitLayout";

beforeEach(() => {
  localStorage.clear();
  // A layout 1,000 px wide: panels from 320 to 600 px.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ width: 1000, right: 1000 } as DOMRect);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const panel = { name: "Evidence panel" as const, id: "evidence:f1", content: <p>evidence</p> };

it.each([
  ["ArrowLeft", "482"],
  ["ArrowRight", "418"],
  ["Home", "600"],
  ["End", "320"],
])("%s on the handle shows and stores the new width at once", (key, stored) => {
  render(<SplitLayout panel={panel}>main</SplitLayout>);
  const handle = screen.getByRole("separator", { name: "Resize evidence panel" });
  expect(handle.getAttribute("aria-valuenow")).toBe("450");
  expect(handle.getAttribute("aria-valuemax")).toBe("600");
  fireEvent.keyDown(handle, { key });
  expect(handle.getAttribute("aria-valuenow")).toBe(stored);
  expect(screen.getByRole("complementary", { name: "Evidence panel" }).style.width).toBe(`${stored}px`);
  expect(localStorage.getItem(PANE_WIDTH_KEY)).toBe(stored);
});

it("opens at the stored width, and a key it does not take stores nothing", () => {
  localStorage.setItem(PANE_WIDTH_KEY, "700");
  render(<SplitLayout panel={panel}>main</SplitLayout>);
  const handle = screen.getByRole("separator");
  // Kept as chosen, shown within the layout's limit.
  expect(handle.getAttribute("aria-valuenow")).toBe("600");
  localStorage.removeItem(PANE_WIDTH_KEY);
  fireEvent.keyDown(handle, { key: "a" });
  expect(localStorage.getItem(PANE_WIDTH_KEY)).toBeNull();
});

it("stores the dragged width when the pointer is released", () => {
  render(<SplitLayout panel={panel}>main</SplitLayout>);
  const handle = screen.getByRole("separator");
  // jsdom has no PointerEvent: a mouse event of the pointer's type carries the position.
  const pointer = (type: string, clientX: number) => fireEvent(handle, new MouseEvent(type, { bubbles: true, clientX }));
  pointer("pointerdown", 550);
  pointer("pointermove", 500);
  expect(handle.getAttribute("aria-valuenow")).toBe("500");
  expect(localStorage.getItem(PANE_WIDTH_KEY)).toBeNull();
  pointer("pointerup", 500);
  expect(localStorage.getItem(PANE_WIDTH_KEY)).toBe("500");
});

it("shows no handle without a panel", () => {
  render(<SplitLayout panel={null}>main</SplitLayout>);
  expect(screen.queryByRole("separator")).toBeNull();
});

it("takes the focus for each panel shown and gives it back to the control that opened it last", () => {
  // Enter on a finding opened its evidence but left the focus on the finding's row.
  const layout = (shown: typeof panel | null) => (
    <SplitLayout panel={shown}>
      <button type="button">first finding</button>
      <button type="button">second finding</button>
    </SplitLayout>
  );
  const view = render(layout(null));
  const [first, second] = screen.getAllByRole("button");
  first.focus();
  view.rerender(layout(panel));
  const aside = screen.getByRole("complementary", { name: "Evidence panel" });
  expect(document.activeElement).toBe(aside);
  second.focus();
  view.rerender(layout({ ...panel, id: "evidence:f2" }));
  expect(document.activeElement).toBe(aside);
  view.rerender(layout(null));
  expect(document.activeElement).toBe(second);
});

it("leaves the focus where it is when the panel shown is only refreshed", () => {
  const view = render(<SplitLayout panel={panel}>main</SplitLayout>);
  const handle = screen.getByRole("separator");
  handle.focus();
  view.rerender(<SplitLayout panel={{ ...panel, content: <p>refreshed</p> }}>main</SplitLayout>);
  expect(document.activeElement).toBe(handle);
});
