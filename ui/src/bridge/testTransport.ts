// A recording transport for the bridge's tests.
import type { EventMessage, Transport } from "./transport";

export type Call = { name: string; args: object };

export class FakeTransport implements Transport {
  calls: Call[] = [];
  answer: (call: Call) => Promise<unknown> = () => Promise.resolve(null);
  private deliver: ((m: EventMessage) => void) | undefined;
  private nextId = 1;

  call(name: string, args: object): Promise<unknown> {
    const call = { name, args };
    this.calls.push(call);
    if (name === "plugin:event|listen") return Promise.resolve(this.nextId++);
    if (name === "plugin:event|unlisten") return Promise.resolve(null);
    return this.answer(call);
  }

  connect(deliver: (m: EventMessage) => void): Promise<void> {
    this.deliver = deliver;
    return Promise.resolve();
  }

  emit(event: string, payload: unknown): void {
    this.deliver?.({ event, payload });
  }

  named(name: string): Call[] {
    return this.calls.filter((c) => c.name === name);
  }
}
