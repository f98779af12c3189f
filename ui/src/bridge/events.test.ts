import { describe, expect, it, vi } from "vitest";
import { createEvents, forAttempt, subscribeWhileShown, whileListening, type AppEvent } from "./events";
import { FakeTransport } from "./testTransport";

describe("app events", () => {
  it("subscribes through the shell and delivers only the named event", async () => {
    const t = new FakeTransport();
    const { onEvent } = createEvents(t);
    const seen: AppEvent[] = [];
    const unlisten = await onEvent("auth-changed", (e) => seen.push(e));
    expect(t.named("plugin:event|listen")).toEqual([{ name: "plugin:event|listen", args: { event: "auth-changed" } }]);

    t.emit("sync-changed", { phase: "idle" });
    t.emit("auth-changed", { signed_in: true, email: "a@b.c", expires_at: null });
    expect(seen).toEqual([
      { event: "auth-changed", id: 1, payload: { signed_in: true, email: "a@b.c", expires_at: null } },
    ]);

    unlisten();
    unlisten();
    t.emit("auth-changed", { signed_in: false });
    expect(seen).toHaveLength(1);
    expect(t.named("plugin:event|unlisten")).toEqual([
      { name: "plugin:event|unlisten", args: { event: "auth-changed", eventId: 1 } },
    ]);
  });

  it("misses nothing sent while the subscription is being confirmed", async () => {
    const t = new FakeTransport();
    let confirm: (id: unknown) => void = () => {};
    t.call = (name, args) => {
      t.calls.push({ name, args });
      return new Promise((resolve) => (confirm = resolve));
    };
    const { onEvent } = createEvents(t);
    const seen: unknown[] = [];
    const pending = onEvent("provision-progress", (e) => seen.push(e.payload));
    await vi.waitFor(() => expect(t.calls).toHaveLength(1));
    t.emit("provision-progress", { step: "fetch", state: "started" });
    confirm(9);
    await pending;
    expect(seen).toEqual([{ step: "fetch", state: "started" }]);
  });

  it("drops a handler whose subscription the shell refused", async () => {
    const t = new FakeTransport();
    t.call = (name, args) => {
      t.calls.push({ name, args });
      return Promise.reject("Command plugin:event|listen not allowed by ACL");
    };
    const { onEvent } = createEvents(t);
    const handler = vi.fn();
    await expect(onEvent("auth-changed", handler)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    t.emit("auth-changed", null);
    expect(handler).not.toHaveBeenCalled();
  });

  it("keeps delivering when one handler throws", async () => {
    const t = new FakeTransport();
    const { onEvent } = createEvents(t);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    await onEvent("sync-changed", () => {
      throw new Error("broken view");
    });
    await onEvent("sync-changed", after);
    t.emit("sync-changed", {});
    expect(after).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });
});

describe("a view's subscription", () => {
  it("ends as soon as the handle arrives when the view went away first", async () => {
    const t = new FakeTransport();
    const { onEvent } = createEvents(t);
    const handler = vi.fn();
    const stop = subscribeWhileShown(onEvent, "assignment-link", handler);
    stop();
    await vi.waitFor(() => expect(t.named("plugin:event|unlisten")).toHaveLength(1));
    t.emit("assignment-link", "id");
    expect(handler).not.toHaveBeenCalled();
  });

  it("delivers while shown and ends when stopped", async () => {
    const t = new FakeTransport();
    const { onEvent } = createEvents(t);
    const handler = vi.fn();
    const stop = subscribeWhileShown(onEvent, "assignment-link", handler);
    await vi.waitFor(() => expect(t.named("plugin:event|listen")).toHaveLength(1));
    await Promise.resolve();
    t.emit("assignment-link", "id");
    expect(handler).toHaveBeenCalledTimes(1);
    stop();
    t.emit("assignment-link", "id");
    expect(handler).toHaveBeenCalledTimes(1);
    expect(t.named("plugin:event|unlisten")).toHaveLength(1);
  });
});

describe("an operation with progress events", () => {
  it("invokes only after the subscription is confirmed and ends it when the call settles", async () => {
    for (const outcome of ["resolve", "reject"] as const) {
      const t = new FakeTransport();
      const { onEvent } = createEvents(t);
      const order: string[] = [];
      const run = () => {
        order.push(`run after ${t.named("plugin:event|listen").length} listen`);
        return outcome === "resolve" ? Promise.resolve("done") : Promise.reject({ code: "platform_error" });
      };
      const result = whileListening(onEvent, "eng-upload-progress", () => {}, run);
      if (outcome === "resolve") await expect(result).resolves.toBe("done");
      else await expect(result).rejects.toEqual({ code: "platform_error" });
      expect(order).toEqual(["run after 1 listen"]);
      expect(t.named("plugin:event|unlisten")).toHaveLength(1);
    }
  });

  it("ignores the progress of another attempt", () => {
    const handler = vi.fn();
    const filtered = forAttempt("a-1", handler);
    filtered({ event: "eng-upload-progress", id: 1, payload: { attempt_id: "a-2", phase: "uploading" } });
    filtered({ event: "eng-upload-progress", id: 1, payload: null });
    filtered({ event: "eng-upload-progress", id: 1, payload: { attempt_id: "a-1", phase: "packaging" } });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler.mock.calls[0][0].payload).toEqual({ attempt_id: "a-1", phase: "packaging" });
  });
});
