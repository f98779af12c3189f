// The one way to the native side.
export { invoke, onEvent } from "./invoke";
export { errorCode, errorText, isAuthRequired } from "./errors";
export { subscribeWhileShown, whileListening, forAttempt } from "./events";
export type { AppEvent, EventHandler, Unlisten } from "./events";
export { useAppEvent } from "./useAppEvent";
export * from "./clients";
