// The one way to the native side.
export { invoke, lastCall, onEvent, onSignInRefused } from "./invoke";
export { isTopWindow } from "./transport";
export { errorCode, errorText, isAuthRequired } from "./errors";
export { subscribeWhileShown, whileListening, forAttempt } from "./events";
export type { AppEvent, EventHandler, Unlisten } from "./events";
export { useAppEvent } from "./useAppEvent";
export * from "./clients";
export type { FrontendEvent, WriteRequest } from "./commands";
export { checkForUpdate, restartApp, UPDATE_PROGRESS } from "./updater";
export type { Update, UpdateEvent } from "./updater";

// The shell's window interface (close requests, closing), loaded on first use.
export const loadWindowInterface = () => import("./window");
