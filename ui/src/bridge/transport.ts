// The two ways the page reaches the native side: the shell's bridge script, through a
// message port, in the app; HTTP under the dev bridge. Only this folder touches either.

export type EventMessage = { event: string; payload: unknown };

export type Transport = {
  // Resolves with the command's result; rejects with the native side's value untouched
  // (the error body object, or the shell's plain text).
  call(name: string, args: object): Promise<unknown>;
  // Starts the delivery of app events; resolves once they flow.
  connect(deliver: (message: EventMessage) => void): Promise<void>;
};

// What the shell's bridge script marks the page's root element with in the app's window.
export const SHELL_MARK = "data-quorin-bridge";
// The message that hands the bridge script the page's end of a message port.
export const CONNECT = "quorin-bridge:connect";

// What comes back through the port: an answer to call `id` (JSON text, or raw bytes),
// or an app event (JSON text).
type PortMessage =
  | { id: number; ok: string }
  | { id: number; err: string }
  | { id: number; raw: Uint8Array }
  | { event: string };

type Pending = { resolve(value: unknown): void; reject(reason: unknown): void };

// Hands the shell's bridge script one end of a new channel; the window is the page's
// own, so the script takes the port for the page.
export function connectShell(target: Window): MessagePort | undefined {
  if (!target.document?.documentElement?.hasAttribute(SHELL_MARK)) return undefined;
  const channel = new MessageChannel();
  target.postMessage({ [CONNECT]: true }, target.location.origin, [channel.port2]);
  return channel.port1;
}

export function portTransport(port: MessagePort): Transport {
  const pending = new Map<number, Pending>();
  let nextId = 1;
  let deliver: ((message: EventMessage) => void) | undefined;
  port.onmessage = (e: MessageEvent) => {
    const message = e.data as PortMessage;
    if ("event" in message) {
      deliver?.(JSON.parse(message.event) as EventMessage);
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if ("raw" in message) call.resolve(message.raw);
    else if ("ok" in message) call.resolve(JSON.parse(message.ok));
    else call.reject(JSON.parse(message.err));
  };
  return {
    call(name, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          port.postMessage({ id, cmd: name, args: JSON.stringify(args) });
        } catch (e) {
          pending.delete(id);
          reject(e);
        }
      });
    },
    connect(d) {
      deliver ??= d;
      return Promise.resolve();
    },
  };
}

export type EventSourceLike = Pick<EventSource, "onopen" | "onmessage" | "onerror" | "close">;

export type HttpDeps = {
  fetch: typeof fetch;
  openEvents: (url: string) => EventSourceLike;
};

export function httpTransport(base: string, deps: HttpDeps): Transport {
  return {
    async call(name, args) {
      const response = await deps.fetch(`${base}/ipc/${encodeURIComponent(name)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      const type = response.headers.get("Content-Type") ?? "";
      if (response.ok) {
        if (type.startsWith("application/octet-stream")) {
          return new Uint8Array(await response.arrayBuffer());
        }
        return response.json();
      }
      if (type.startsWith("application/json")) throw await response.json();
      throw await response.text();
    },
    connect(deliver) {
      return new Promise((resolve, reject) => {
        const source = deps.openEvents(`${base}/events`);
        let open = false;
        source.onopen = () => {
          open = true;
          resolve();
        };
        source.onmessage = (e) => deliver(JSON.parse(String(e.data)) as EventMessage);
        source.onerror = () => {
          // After the first open the stream reconnects by itself.
          if (!open) {
            source.close();
            reject(new Error("Could not receive app events from the dev bridge."));
          }
        };
      });
    },
  };
}

// The app's window has the shell's bridge script; anything else is the dev bridge.
export function pickTransport(target: Window): Transport {
  const port = connectShell(target);
  if (port) return portTransport(port);
  return httpTransport(target.location.origin, {
    fetch: (...a) => target.fetch(...a),
    openEvents: (url) => new EventSource(url),
  });
}
