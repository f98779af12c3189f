// The two ways the page reaches the native side: the shell's bridge script, through
// messages to the page's own window, in the app; HTTP under the dev bridge. Only this
// folder touches either.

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
// The key under which calls, answers and app events travel between the page and the
// shell's bridge script, both posted to the page's own window.
export const CHANNEL = "quorin-bridge";

// What the bridge script posts back: an answer to call `id` (JSON text, or raw bytes),
// or an app event (JSON text).
type ShellMessage =
  | { [CHANNEL]: "answer"; id: number; ok: string }
  | { [CHANNEL]: "answer"; id: number; err: string }
  | { [CHANNEL]: "answer"; id: number; raw: Uint8Array }
  | { [CHANNEL]: "event"; event: string };

type Pending = { resolve(value: unknown): void; reject(reason: unknown): void };

export type ShellWindow = Pick<Window, "addEventListener" | "postMessage"> & { location: { origin: string } };

export function shellTransport(target: ShellWindow): Transport {
  const pending = new Map<number, Pending>();
  let nextId = 1;
  let deliver: ((message: EventMessage) => void) | undefined;
  target.addEventListener("message", (e: MessageEvent) => {
    // Only the bridge script posts from this window itself; frames post from their own.
    if (e.source !== target || e.data === null || typeof e.data !== "object") return;
    const message = e.data as ShellMessage;
    if (message[CHANNEL] === "event") {
      deliver?.(JSON.parse(message.event) as EventMessage);
      return;
    }
    if (message[CHANNEL] !== "answer") return;
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if ("raw" in message) call.resolve(message.raw);
    else if ("ok" in message) call.resolve(JSON.parse(message.ok));
    else call.reject(JSON.parse(message.err));
  });
  return {
    call(name, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          target.postMessage({ [CHANNEL]: "call", id, cmd: name, args: JSON.stringify(args) }, target.location.origin);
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

// Whether the page is the window's own, not a copy inside a frame.
export function isTopWindow(target: Pick<Window, "top">): boolean {
  return target.top === target;
}

// A copy of the page inside a frame reaches nothing: only the window's own page may
// drive the native side.
const framed: Transport = {
  call: () => Promise.reject(new Error("Quorin runs only in its own window.")),
  connect: () => Promise.reject(new Error("Quorin runs only in its own window.")),
};

// The app's window has the shell's bridge script; anything else is the dev bridge.
export function pickTransport(target: Window): Transport {
  if (!isTopWindow(target)) return framed;
  if (target.document?.documentElement?.hasAttribute(SHELL_MARK)) return shellTransport(target);
  return httpTransport(target.location.origin, {
    fetch: (...a) => target.fetch(...a),
    openEvents: (url) => new EventSource(url),
  });
}
