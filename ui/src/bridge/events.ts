import type { EventMessage, Transport } from "./transport";

export type AppEvent = { event: string; id: number; payload: unknown };
export type EventHandler = (event: AppEvent) => void;
export type Unlisten = () => void;
export type OnEvent = (event: string, handler: EventHandler) => Promise<Unlisten>;

type Listener = { event: string; handler: EventHandler; id: number };

// App-event subscription over one transport. A handler is in place before the shell
// confirms the subscription, so nothing sent after the confirmation is missed.
export function createEvents(transport: Transport): { onEvent: OnEvent } {
  const listeners = new Map<number, Listener>();
  let nextKey = 1;
  let connected: Promise<void> | undefined;

  const deliver = (message: EventMessage) => {
    for (const listener of [...listeners.values()]) {
      if (listener.event !== message.event) continue;
      try {
        listener.handler({ event: message.event, id: listener.id, payload: message.payload });
      } catch (e) {
        console.error(e);
      }
    }
  };

  const onEvent: OnEvent = async (event, handler) => {
    connected ??= transport.connect(deliver).catch((e: unknown) => {
      connected = undefined;
      throw e;
    });
    await connected;
    const key = nextKey++;
    const listener: Listener = { event, handler, id: 0 };
    listeners.set(key, listener);
    try {
      listener.id = (await transport.call("plugin:event|listen", { event })) as number;
    } catch (e) {
      listeners.delete(key);
      throw e;
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      listeners.delete(key);
      transport.call("plugin:event|unlisten", { event, eventId: listener.id }).catch(() => {});
    };
  };

  return { onEvent };
}

// A view's subscription: call the returned function when the view goes away. If it
// goes away before the subscription is confirmed, it ends as soon as it is.
export function subscribeWhileShown(
  onEvent: OnEvent,
  event: string,
  handler: EventHandler,
): () => void {
  let stopped = false;
  let unlisten: Unlisten | undefined;
  onEvent(event, (e) => {
    if (!stopped) handler(e);
  }).then(
    (u) => {
      if (stopped) u();
      else unlisten = u;
    },
    (e: unknown) => console.error(e),
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

// An operation whose progress arrives as events: subscribes, waits for the
// confirmation, runs, and unsubscribes when the run settles either way.
export async function whileListening<T>(
  onEvent: OnEvent,
  event: string,
  handler: EventHandler,
  run: () => Promise<T>,
): Promise<T> {
  const unlisten = await onEvent(event, handler);
  try {
    return await run();
  } finally {
    unlisten();
  }
}

// Passes on only the events whose payload names this attempt.
export function forAttempt(attemptId: string, handler: EventHandler): EventHandler {
  return (e) => {
    const payload = e.payload as { attempt_id?: unknown } | null;
    if (payload !== null && typeof payload === "object" && payload.attempt_id === attemptId) {
      handler(e);
    }
  };
}
