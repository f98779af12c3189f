// One collection of a folder at a time: the detail page's change check and the review
// ask for the same files, and a second ask while one runs joins it instead of reading
// the folder again. The reading stops once everyone who asked has gone.
import { CollectAborted, collectProject, type CollectClient, type Collection, type CollectProgress } from "./collector";

type Running = {
  done: Promise<Collection>;
  stop: AbortController;
  askers: number;
  listeners: Set<(p: CollectProgress) => void>;
  last: CollectProgress | null;
};

const running = new Map<string, Running>();
let unsettled = 0;

// How many collections have not ended yet, stopped ones included (tests wait on it).
export const collectionsUnderWay = () => unsettled;

const keyOf = (linkId: string, exclusions: readonly string[]) => JSON.stringify([linkId, [...exclusions].sort()]);

export type SharedOptions = { signal?: AbortSignal; onProgress?: (p: CollectProgress) => void };

export function collectShared(
  client: CollectClient,
  linkId: string,
  exclusions: readonly string[],
  { signal, onProgress }: SharedOptions = {},
): Promise<Collection> {
  if (signal?.aborted) return Promise.reject(new CollectAborted());
  const key = keyOf(linkId, exclusions);
  let run = running.get(key);
  if (!run) {
    const stop = new AbortController();
    const fresh: Running = { done: Promise.resolve(null as never), stop, askers: 0, listeners: new Set(), last: null };
    unsettled++;
    fresh.done = collectProject(client, linkId, exclusions, Date.now, {
      signal: stop.signal,
      onProgress: (p) => {
        fresh.last = p;
        for (const l of fresh.listeners) l(p);
      },
    }).finally(() => {
      unsettled--;
      if (running.get(key) === fresh) running.delete(key);
    });
    // Whoever asked sees the failure; this only keeps an unwatched one from being reported.
    fresh.done.catch(() => {});
    running.set(key, fresh);
    run = fresh;
  }
  const joined = run;
  joined.askers++;
  if (onProgress) {
    joined.listeners.add(onProgress);
    if (joined.last) onProgress(joined.last);
  }
  return new Promise<Collection>((resolve, reject) => {
    const leave = () => {
      if (onProgress) joined.listeners.delete(onProgress);
      joined.askers--;
    };
    const onAbort = () => {
      leave();
      if (joined.askers === 0) {
        joined.stop.abort();
        if (running.get(key) === joined) running.delete(key);
      }
      reject(new CollectAborted());
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    joined.done.then(
      (c) => {
        signal?.removeEventListener("abort", onAbort);
        leave();
        resolve(c);
      },
      (e: unknown) => {
        signal?.removeEventListener("abort", onAbort);
        leave();
        reject(e);
      },
    );
  });
}
