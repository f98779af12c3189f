import { describe, expect, it, vi } from "vitest";
import { httpTransport, pickTransport, RECEIVER, webkitTransport, type EventSourceLike } from "./transport";

function handler(answer: unknown) {
  return { postMessage: vi.fn(() => Promise.resolve(answer)) };
}

describe("the window's message handler", () => {
  it("sends the name and arguments and unwraps the answer", async () => {
    const h = handler({ ok: { name: "Quorin" } });
    const t = webkitTransport(h, {});
    await expect(t.call("settings_info", {})).resolves.toEqual({ name: "Quorin" });
    expect(h.postMessage).toHaveBeenCalledWith({ cmd: "settings_info", args: {} });
    await expect(webkitTransport(handler({ ok: null }), {}).call("auth_sign_out", {})).resolves.toBeNull();
  });

  it.each([
    [{ code: "already_submitted", ref: "QUORIN-E1002", message: "already submitted" }],
    ["Command plugin:window|set_size not allowed by ACL"],
    ["invalid args `attemptId` for command `eng_start`: command eng_start missing required key attemptId"],
  ])("rejects with the native value %j untouched", async (value) => {
    await expect(webkitTransport(handler({ err: value }), {}).call("eng_start", {})).rejects.toEqual(value);
  });

  it("answers raw bytes as they came", async () => {
    const bytes = new Uint8Array([0, 1, 255]);
    await expect(webkitTransport(handler({ raw: bytes }), {}).call("collect_read", {})).resolves.toBe(bytes);
  });

  it("gives the shell one frozen receiver for app events", async () => {
    const target: Record<string, unknown> = {};
    const seen: unknown[] = [];
    const t = webkitTransport(handler({ ok: null }), target);
    await t.connect((m) => seen.push(m));
    await t.connect(() => seen.push("second"));
    const receiver = target[RECEIVER] as { deliver(m: unknown): void };
    receiver.deliver({ event: "auth-changed", payload: { signed_in: true } });
    expect(seen).toEqual([{ event: "auth-changed", payload: { signed_in: true } }]);
    expect(Object.isFrozen(receiver)).toBe(true);
  });
});

function response(status: number, type: string, body: BodyInit): Response {
  return new Response(body, { status, headers: { "Content-Type": type } });
}

function http(res: Response, events?: EventSourceLike) {
  const fetch = vi.fn(() => Promise.resolve(res));
  const t = httpTransport("http://127.0.0.1:4000", {
    fetch: fetch as unknown as typeof globalThis.fetch,
    openEvents: () => events ?? fakeSource(),
  });
  return { t, fetch };
}

function fakeSource(): EventSourceLike {
  return { onopen: null, onmessage: null, onerror: null, close: vi.fn() } as EventSourceLike;
}

describe("the dev bridge's HTTP routes", () => {
  it("posts the arguments to the command's route", async () => {
    const { t, fetch } = http(response(200, "application/json", '{"id":"a"}'));
    await expect(t.call("plugin:event|listen", { event: "auth-changed" })).resolves.toEqual({ id: "a" });
    expect(fetch).toHaveBeenCalledWith("http://127.0.0.1:4000/ipc/plugin%3Aevent%7Clisten", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: '{"event":"auth-changed"}',
    });
  });

  it("answers octet streams as bytes", async () => {
    const { t } = http(response(200, "application/octet-stream", new Uint8Array([7, 8, 9])));
    const bytes = await t.call("collect_read", {});
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...(bytes as Uint8Array)]).toEqual([7, 8, 9]);
  });

  it("rejects with the error body object, or with the shell's plain text", async () => {
    const body = { code: "not_found", ref: "QUORIN-E1005", message: "engineering task: not found" };
    await expect(http(response(400, "application/json", JSON.stringify(body))).t.call("eng_open_attempt", {})).rejects.toEqual(body);
    await expect(
      http(response(400, "text/plain; charset=utf-8", "Command nope_nope not found")).t.call("nope_nope", {}),
    ).rejects.toBe("Command nope_nope not found");
  });

  it("receives app events once the stream is open", async () => {
    const source = fakeSource();
    const { t } = http(response(200, "application/json", "null"), source);
    const seen: unknown[] = [];
    const connected = t.connect((m) => seen.push(m));
    source.onopen?.call(source as EventSource, new Event("open"));
    await connected;
    source.onmessage?.call(source as EventSource, new MessageEvent("message", { data: '{"event":"sync-changed","payload":1}' }));
    expect(seen).toEqual([{ event: "sync-changed", payload: 1 }]);
  });

  it("fails to connect when the stream never opens", async () => {
    const source = fakeSource();
    const { t } = http(response(200, "application/json", "null"), source);
    const connected = t.connect(() => {});
    source.onerror?.call(source as EventSource, new Event("error"));
    await expect(connected).rejects.toThrow("Could not receive app events");
    expect(source.close).toHaveBeenCalled();
  });
});

describe("picking the transport", () => {
  it("uses the message handler inside the app and HTTP elsewhere", async () => {
    const h = handler({ ok: "window" });
    const inApp = { webkit: { messageHandlers: { quorin: h } } } as unknown as Window;
    await expect(pickTransport(inApp).call("settings_info", {})).resolves.toBe("window");

    const fetch = vi.fn(() => Promise.resolve(response(200, "application/json", '"http"')));
    const browser = { location: { origin: "http://127.0.0.1:4000" }, fetch } as unknown as Window;
    await expect(pickTransport(browser).call("settings_info", {})).resolves.toBe("http");
    expect(fetch).toHaveBeenCalledWith("http://127.0.0.1:4000/ipc/settings_info", expect.anything());
  });
});
