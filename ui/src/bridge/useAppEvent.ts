import { useEffect, useRef } from "react";
import { subscribeWhileShown, type EventHandler } from "./events";
import { onEvent } from "./invoke";

// Listens to an app event while the calling component is shown.
export function useAppEvent(event: string, handler: EventHandler): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => subscribeWhileShown(onEvent, event, (e) => latest.current(e)), [event]);
}
