import type { CommandArgs, CommandName, FacilityArgs } from "./commands";
import { isAuthRequired } from "./errors";
import { createEvents, type OnEvent } from "./events";
import { pickTransport, type Transport } from "./transport";

let transport: Transport | undefined;
let events: { onEvent: OnEvent } | undefined;

// Every call is numbered as it starts, so that a refusal can be told from one that
// belongs to an earlier sign-in.
let calls = 0;
type Refused = (call: number) => void;
const refusedListeners = new Set<Refused>();

// The number of the last call started so far.
export function lastCall(): number {
  return calls;
}

// Hears every call the native side rejects with "auth_required", with the call's
// number; the screens' own handling of the rejection goes on unchanged.
export function onSignInRefused(listener: Refused): () => void {
  refusedListeners.add(listener);
  return () => {
    refusedListeners.delete(listener);
  };
}

function call(name: string, args: object): Promise<unknown> {
  const number = ++calls;
  return current()
    .call(name, args)
    .catch((error: unknown) => {
      if (isAuthRequired(error)) for (const listener of [...refusedListeners]) listener(number);
      throw error;
    });
}

function current(): Transport {
  transport ??= pickTransport(window);
  return transport;
}

// Replaces the transport (tests only).
export function useTransport(t: Transport): void {
  transport = t;
  events = undefined;
}

export function invoke<N extends CommandName>(name: N, args: CommandArgs[N]): Promise<unknown> {
  return call(name, args);
}

export function invokeFacility<N extends keyof FacilityArgs>(
  name: N,
  args: FacilityArgs[N],
): Promise<unknown> {
  return call(name, args);
}

export const onEvent: OnEvent = (event, handler) => {
  events ??= createEvents(current());
  return events.onEvent(event, handler);
};
