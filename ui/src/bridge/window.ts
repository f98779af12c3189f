// The shell's window facilities: closing, and deciding on close requests.
import { invokeFacility, onEvent } from "./invoke";
import type { Unlisten } from "./events";

export const CLOSE_REQUESTED = "window://close-requested";

export type CloseRequest = { preventDefault(): void };

// While a handler is installed, every close request (the close button, or closeWindow)
// is held back and handed to it; unless it calls preventDefault the window then closes.
export function onCloseRequested(
  handler: (request: CloseRequest) => void | Promise<void>,
): Promise<Unlisten> {
  return onEvent(CLOSE_REQUESTED, () => {
    let prevented = false;
    void (async () => {
      await handler({ preventDefault: () => (prevented = true) });
      if (!prevented) await destroyWindow();
    })();
  });
}

export function closeWindow(): Promise<unknown> {
  return invokeFacility("plugin:window|close", {});
}

export function destroyWindow(): Promise<unknown> {
  return invokeFacility("plugin:window|destroy", {});
}
