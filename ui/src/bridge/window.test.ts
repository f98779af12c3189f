import { beforeEach, describe, expect, it, vi } from "vitest";
import { useTransport } from "./invoke";
import { FakeTransport } from "./testTransport";
import { CLOSE_REQUESTED, closeWindow, destroyWindow, onCloseRequested } from "./window";

let t: FakeTransport;
beforeEach(() => {
  t = new FakeTransport();
  useTransport(t);
});

describe("close requests", () => {
  it("close the window once the handler lets them through", async () => {
    const handler = vi.fn();
    await onCloseRequested(handler);
    expect(t.named("plugin:event|listen")[0].args).toEqual({ event: CLOSE_REQUESTED });
    t.emit(CLOSE_REQUESTED, null);
    await vi.waitFor(() => expect(t.named("plugin:window|destroy")).toHaveLength(1));
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("keep the window when the handler holds them", async () => {
    let finish: () => void = () => {};
    await onCloseRequested(
      (request) =>
        new Promise<void>((resolve) => {
          request.preventDefault();
          finish = resolve;
        }),
    );
    t.emit(CLOSE_REQUESTED, null);
    finish();
    await new Promise((r) => setTimeout(r, 0));
    expect(t.named("plugin:window|destroy")).toHaveLength(0);
  });

  it("ask the shell to close or destroy the window", async () => {
    await closeWindow();
    await destroyWindow();
    expect(t.calls.map((c) => c.name)).toEqual(["plugin:window|close", "plugin:window|destroy"]);
  });
});
