import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { SCREEN_LOADING_DELAY_MS, ScreenLoading } from "./ScreenLoading";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it.each([
  ["window", "MAIN"],
  ["page", "DIV"],
] as const)("a %s load shows nothing until its delay, then the status", async (frame, host) => {
  const view = render(<ScreenLoading frame={frame} />);
  await act(async () => vi.advanceTimersByTimeAsync(SCREEN_LOADING_DELAY_MS - 1));
  expect(view.container.innerHTML).toBe("");

  await act(async () => vi.advanceTimersByTimeAsync(1));
  const status = screen.getByRole("status");
  expect(status.textContent).toBe(" Loading…");
  expect(status.parentElement!.tagName).toBe(host);
});
