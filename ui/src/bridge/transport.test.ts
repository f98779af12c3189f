import { describe, expect, it, vi } from "vitest";
import { CHANNEL, httpTransport, pickTransport, shellTransport, SHELL_MARK, type EventSourceLike } from "./transport";

type Sent = { [CHANNEL]: "call"; id: number; cmd: string; args: string };

// The page's own window, with the bridge script's side played by the test: each call is
// answered by `answer`, given what was sent. `push` posts as the script does, or from
// another window (a frame inside the page).
function shellWindow(answer: (sent: Sent) => object | undefined) {
  const sent: Sent[] = [];
  const listeners: ((e: MessageEvent) => void)[] = [];
  const target = {
    location: { origin: "quorin-app://localhost" },
    addEventListener: (_: string, l: (e: MessageEvent) => void) => listeners.push(l),
    postMessage: vi.fn((message: Sent, origin: string) => {
      expect(origin).toBe("quorin-app://localhost");
      structuredClone(message);
      sent.push(message);
      const reply = answer(message);
      if (reply) queueMicrotask(() => push({ [CHANNEL]: "answer", id: message.id, ...reply }));
    }),
  };
  const push = (data: unknown, source: unknown = target) => {
    for (const l of listeners) l({ data, source } as MessageEvent);
  };
  return { push, sent, transport: shellTransport(target as unknown as Window) };
}

describe("the shell's bridge script, through the page's own window", () => {
  it("sends the name and the arguments as JSON text and parses the answer", async () => {
    const { transport, sent } = shellWindow((m) => ({ ok: m.cmd === "settings_info" ? '{"name":"Quorin"}' : "null" }));
    await expect(transport.call("settings_info", {})).resolves.toEqual({ name: "Quorin" });
    await expect(transport.call("auth_sign_out", { all: true })).resolves.toBeNull();
    expect(sent).toEqual([
      { [CHANNEL]: "call", id: 1, cmd: "settings_info", args: "{}" },
      { [CHANNEL]: "call", id: 2, cmd: "auth_sign_out", args: '{"all":true}' },
    ]);
  });

  it("matches each answer to its call, whatever their order, and takes none from another window", async () => {
    const { push, transport } = shellWindow(() => undefined);
    const first = transport.call("a", {});
    const second = transport.call("b", {});
    const frame = {};
    push({ [CHANNEL]: "answer", id: 1, ok: '"from a frame"' }, frame);
    push({ [CHANNEL]: "call", id: 2, cmd: "a", args: "{}" });
    push({ [CHANNEL]: "answer", id: 2, ok: '"second"' });
    push({ [CHANNEL]: "answer", id: 7, ok: '"nobody asked"' });
    push({ [CHANNEL]: "answer", id: 1, ok: '"first"' });
    await expect(first).resolves.toBe("first");
    await expect(second).resolves.toBe("second");
  });

  it.each([
    [{ code: "already_submitted", ref: "QUORIN-E1002", message: "already submitted" }],
    ["Command plugin:window|set_size not allowed by ACL"],
    ["invalid args `attemptId` for command `eng_start`: command eng_start missing required key attemptId"],
  ])("rejects with the native value %j untouched", async (value) => {
    const { transport } = shellWindow(() => ({ err: JSON.stringify(value) }));
    await expect(transport.call("eng_start", {})).rejects.toEqual(value);
  });

  it("answers raw bytes as they came", async () => {
    const bytes = new Uint8Array([0, 1, 255]);
    const { transport } = shellWindow(() => ({ raw: bytes }));
    await expect(transport.call("collect_read", {})).resolves.toBe(bytes);
  });

  it.each([
    ["a cycle", () => {
      const a: Record<string, unknown> = {};
      a.self = a;
      return a;
    }],
    ["a big integer", () => ({ n: 1n })],
  ])("refuses arguments holding %s at once, without sending them", async (_, args) => {
    const { transport, sent } = shellWindow(() => ({ ok: "null" }));
    await expect(transport.call("settings_info", args())).rejects.toBeInstanceOf(TypeError);
    expect(sent).toEqual([]);
  });

  it("hands app events to the first receiver only", async () => {
    const { push, transport } = shellWindow(() => ({ ok: "null" }));
    const seen: unknown[] = [];
    push({ [CHANNEL]: "event", event: '{"event":"early","payload":null}' });
    await transport.connect((m) => seen.push(m));
    await transport.connect(() => seen.push("second"));
    push({ [CHANNEL]: "event", event: '{"event":"forged","payload":null}' }, {});
    push({ [CHANNEL]: "event", event: '{"event":"auth-changed","payload":{"signed_in":true}}' });
    expect(seen).toEqual([{ event: "auth-changed", payload: { signed_in: true } }]);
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
  it("posts to the bridge script inside the app and uses HTTP elsewhere", async () => {
    const root = document.createElement("html");
    root.setAttribute(SHELL_MARK, "");
    const listeners: ((e: MessageEvent) => void)[] = [];
    const inApp = {
      get top() {
        return inApp;
      },
      document: { documentElement: root },
      location: { origin: "quorin-app://localhost" },
      addEventListener: (_: string, l: (e: MessageEvent) => void) => listeners.push(l),
      postMessage: (message: Sent) => {
        const data = { [CHANNEL]: "answer", id: message.id, ok: '"window"' };
        queueMicrotask(() => listeners.forEach((l) => l({ data, source: inApp } as unknown as MessageEvent)));
      },
    };
    await expect(pickTransport(inApp as unknown as Window).call("settings_info", {})).resolves.toBe("window");

    const fetch = vi.fn(() => Promise.resolve(response(200, "application/json", '"http"')));
    const browser = {
      document: { documentElement: document.createElement("html") },
      location: { origin: "http://127.0.0.1:4000" },
      fetch,
    } as unknown as Window & { top: unknown };
    browser.top = browser;
    await expect(pickTransport(browser).call("settings_info", {})).resolves.toBe("http");
    expect(fetch).toHaveBeenCalledWith("http://127.0.0.1:4000/ipc/settings_info", expect.anything());
  });

  // The page framed by itself used to run and call commands like the window's own.
  it("reaches nothing from a copy of the page inside a frame", async () => {
    const root = document.createElement("html");
    root.setAttribute(SHELL_MARK, "");
    const postMessage = vi.fn();
    const fetch = vi.fn();
    for (const mark of [root, document.createElement("html")]) {
      const framed = {
        top: {},
        document: { documentElement: mark },
        location: { origin: "quorin-app://localhost" },
        addEventListener: vi.fn(),
        postMessage,
        fetch,
      } as unknown as Window;
      const transport = pickTransport(framed);
      await expect(transport.call("settings_info", {})).rejects.toThrow("Quorin runs only in its own window.");
      await expect(transport.connect(() => {})).rejects.toThrow("Quorin runs only in its own window.");
    }
    expect(postMessage).not.toHaveBeenCalled();
    expect(fetch).not.toHaveBeenCalled();
  });
});
