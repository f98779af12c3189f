import type { CommandArgs, CommandName, FacilityArgs } from "./commands";
import { createEvents, type OnEvent } from "./events";
import { pickTransport, type Transport } from "./transport";

let transport: Transport | undefined;
let events: { onEvent: OnEvent } | undefined;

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
  return current().call(name, args);
}

export function invokeFacility<N extends keyof FacilityArgs>(
  name: N,
  args: FacilityArgs[N],
): Promise<unknown> {
  return current().call(name, args);
}

export const onEvent: OnEvent = (event, handler) => {
  events ??= createEvents(current());
  return events.onEvent(event, handler);
};
