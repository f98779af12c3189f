// The two ways the page reaches the native side: the window's message handler in the
// app, and HTTP under the dev bridge. Only this folder touches either.

export type EventMessage = { event: string; payload: unknown };

export type Transport = {
  // Resolves with the command's result; rejects with the native side's value untouched
  // (the error body object, or the shell's plain text).
  call(name: string, args: object): Promise<unknown>;
  // Starts the delivery of app events; resolves once they flow.
  connect(deliver: (message: EventMessage) => void): Promise<void>;
};

// The name under which the shell finds the page's event receiver.
export const RECEIVER = "__quorinBridge";

type MessageHandler = { postMessage(message: unknown): Promise<unknown> };
type WebkitWindow = { webkit?: { messageHandlers?: { quorin?: MessageHandler } } };

// What the shell answers each call with.
type Envelope = { ok: unknown } | { err: unknown } | { raw: Uint8Array };

export function messageHandler(target: object): MessageHandler | undefined {
  return (target as WebkitWindow).webkit?.messageHandlers?.quorin;
}

export function webkitTransport(handler: MessageHandler, target: object): Transport {
  return {
    async call(name, args) {
      const envelope = (await handler.postMessage({ cmd: name, args })) as Envelope;
      if ("err" in envelope) throw envelope.err;
      if ("raw" in envelope) return envelope.raw;
      return envelope.ok;
    },
    connect(deliver) {
      if (!(RECEIVER in target)) {
        Object.defineProperty(target, RECEIVER, { value: Object.freeze({ deliver }) });
      }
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

// The app's window has the message handler; anything else is the dev bridge.
export function pickTransport(target: Window): Transport {
  const handler = messageHandler(target);
  if (handler) return webkitTransport(handler, target);
  return httpTransport(target.location.origin, {
    fetch: (...a) => target.fetch(...a),
    openEvents: (url) => new EventSource(url),
  });
}
