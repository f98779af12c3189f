import { useEffect, useState, useSyncExternalStore } from "react";
import { engClient } from "../../bridge";
import type { ServerDraft } from "./detail";
import { DraftsEngine } from "./drafts";

// The handoff drafts of one opening of the working view; the server copies are read
// once, when it opens.
export function useDrafts(attemptId: string, fields: string[], server: Record<string, ServerDraft>) {
  const [engine] = useState(() => new DraftsEngine(engClient, attemptId, fields, server));
  const snapshot = useSyncExternalStore(
    (changed) => engine.subscribe(changed),
    () => engine.snapshot(),
  );
  useEffect(() => {
    engine.start();
    return () => engine.close();
  }, [engine]);
  return {
    ...snapshot,
    answers: engine.answers(),
    change: (field: string, body: string) => engine.change(field, body),
    keepMine: (field: string) => engine.keepMine(field),
    useTheirs: (field: string) => engine.useTheirs(field),
    sendAgain: (field: string) => engine.sendAgain(field),
  };
}

export type Drafts = ReturnType<typeof useDrafts>;
