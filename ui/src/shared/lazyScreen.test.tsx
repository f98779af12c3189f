import { act, cleanup, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { lazyScreen } from "./lazyScreen";

afterEach(cleanup);

function Hello({ name }: { name: string }) {
  return <p>Hello {name}</p>;
}

const shown = (ui: React.ReactNode) => render(<Suspense fallback={<p>waiting</p>}>{ui}</Suspense>);

it("shows the fallback until the code is in, then the screen", async () => {
  const { Screen } = lazyScreen(() => Promise.resolve(Hello));
  shown(<Screen name="Ada" />);
  expect(screen.getByText("waiting")).toBeTruthy();
  expect(await screen.findByText("Hello Ada")).toBeTruthy();
});

it("renders a preloaded screen in the same turn, without the fallback", async () => {
  const load = vi.fn(() => Promise.resolve(Hello));
  const { Screen, preload } = lazyScreen(load);
  await act(preload);
  shown(<Screen name="Ada" />);
  expect(screen.queryByText("waiting")).toBeNull();
  expect(screen.getByText("Hello Ada")).toBeTruthy();
  await preload();
  expect(load).toHaveBeenCalledTimes(1);
});

it("loads again after a failed load", async () => {
  const load = vi.fn<() => Promise<typeof Hello>>().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(Hello);
  const { Screen, preload, isLoaded } = lazyScreen(load);
  await expect(preload()).rejects.toThrow("offline");
  expect(isLoaded()).toBe(false);
  await act(preload);
  expect(isLoaded()).toBe(true);
  shown(<Screen name="Ada" />);
  expect(screen.getByText("Hello Ada")).toBeTruthy();
  expect(load).toHaveBeenCalledTimes(2);
});
