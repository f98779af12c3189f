import { useCallback, useEffect, useRef, useState } from "react";
import { collectClient, errorText, projectsClient } from "../../bridge";
import type { ConnectedFolder } from "../../shared/projects";
import { useAlive } from "../../shared/useAlive";
import { checkKey, checkRecord, mayStartCheck, type BaselineState, type DoneCheck } from "./changeCheck";
import { CollectAborted } from "./collector";
import { collectShared } from "./sharedCollection";
import { changeSummary, isoMillis } from "./manifest";

export type CheckState =
  | { state: "idle" }
  | { state: "checking" }
  | ({ state: "done" } & DoneCheck)
  | { state: "error"; message: string };

// The change check of a connected folder against its last upload: one at a time,
// forced when what it compares changes, otherwise at most once a minute on focus.
export function useChangeCheck(
  folder: ConnectedFolder | null,
  baseline: BaselineState,
  panelOpen: boolean,
  reload: () => void,
  now: () => number = Date.now,
) {
  const alive = useAlive();
  const [check, setCheck] = useState<CheckState>({ state: "idle" });
  const running = useRef(false);
  const lastStart = useRef<number | null>(null);
  // Stops the check's reading when the page goes away.
  const stop = useRef(new AbortController());
  useEffect(() => {
    const own = new AbortController();
    stop.current = own;
    return () => {
      own.abort();
      running.current = false;
    };
  }, []);
  // The latest inputs, read when a check is asked for; only `checkKey` decides when one is forced.
  const latest = useRef({ folder, baseline, panelOpen, reload, now });
  useEffect(() => {
    latest.current = { folder, baseline, panelOpen, reload, now };
  });

  const request = useCallback(
    (forced: boolean) => {
      const { folder: f, baseline: b, panelOpen: open, now } = latest.current;
      if (!f || open) return;
      const started = now();
      if (!mayStartCheck({ folderExists: f.folderExists, baseline: b, running: running.current, forced, lastStart: lastStart.current, now: started })) return;
      running.current = true;
      lastStart.current = started;
      setCheck({ state: "checking" });
      const signal = stop.current.signal;
      collectShared(collectClient, f.id, f.exclusions, { signal })
        .then(async (collection) => {
          const files = collection.manifest.files;
          const changes = b !== "unknown" && b ? changeSummary(b.files, files) : null;
          const digest = collection.manifest.digest.value;
          if (alive.current) setCheck({ state: "done", at: now(), digest, changes });
          if (!f.lastUpload) return;
          const record = checkRecord(isoMillis(now()), digest, changes, f.lastUpload.digest);
          try {
            await projectsClient.saveCheck(f.id, record);
          } catch {
            // The check is shown either way; its record only feeds the row status.
          }
          if (alive.current) latest.current.reload();
        })
        .catch((e: unknown) => {
          if (alive.current && !(e instanceof CollectAborted)) setCheck({ state: "error", message: errorText(e) });
        })
        .finally(() => {
          // A stopped check was let go of when its page went away.
          if (!signal.aborted) running.current = false;
        });
    },
    [alive],
  );

  const key = folder ? checkKey(folder, baseline) : null;
  useEffect(() => {
    if (key !== null && !panelOpen) request(true);
  }, [key, panelOpen, request]);

  useEffect(() => {
    const onFocus = () => request(false);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [request]);

  return { check, checkAgain: () => request(true) };
}
