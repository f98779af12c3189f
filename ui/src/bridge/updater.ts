// The shell's signed self-update and its restart.
import { whileListening } from "./events";
import { invokeFacility, onEvent } from "./invoke";

export const UPDATE_PROGRESS = "updater://progress";

export type UpdateEvent =
  | { event: "Started"; contentLength?: number | null }
  | { event: "Progress"; chunkLength: number }
  | { event: "Finished" };

export type Update = {
  version: string;
  currentVersion: string;
  notes: string | null;
  date: string | null;
  // Downloads, verifies and installs the update; settles when it is in place.
  downloadAndInstall(onProgress: (event: UpdateEvent) => void): Promise<void>;
  close(): Promise<void>;
};

function decodeEvent(payload: unknown): UpdateEvent | null {
  if (payload === null || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (p.event === "Started") return { event: "Started", contentLength: typeof p.contentLength === "number" ? p.contentLength : null };
  if (p.event === "Progress" && typeof p.chunkLength === "number") return { event: "Progress", chunkLength: p.chunkLength };
  if (p.event === "Finished") return { event: "Finished" };
  return null;
}

const textOrNull = (v: unknown) => (typeof v === "string" ? v : null);

// The newer release the feed offers, or null when there is none.
export async function checkForUpdate(): Promise<Update | null> {
  const found = (await invokeFacility("plugin:updater|check", {})) as Record<string, unknown> | null;
  if (found === null || typeof found !== "object" || typeof found.version !== "string") return null;
  const version = found.version;
  return {
    version,
    currentVersion: textOrNull(found.currentVersion) ?? "",
    notes: textOrNull(found.notes),
    date: textOrNull(found.date),
    downloadAndInstall: async (onProgress) => {
      await whileListening(
        onEvent,
        UPDATE_PROGRESS,
        (e) => {
          const event = decodeEvent(e.payload);
          if (event) onProgress(event);
        },
        () => invokeFacility("plugin:updater|download_and_install", { version }),
      );
    },
    // The shell keeps nothing per found update.
    close: async () => {},
  };
}

export function restartApp(): Promise<unknown> {
  return invokeFacility("plugin:process|restart", {});
}
