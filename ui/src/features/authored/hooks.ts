// The workspace's long-lived states, made once per page and shared by its regions.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { Backup } from "./backup";
import { disposeEditorModel } from "./editorLoader";
import { modelPath } from "./files";
import { FileState } from "./fileState";
import { HandoffAnswers } from "./handoffAnswers";
import type { WorkspaceOperations } from "./operations";

type Engine = { start(): () => void; subscribe(listener: () => void): () => void };

// One engine for the caller's life (the page is made anew for another attempt),
// running while the caller is shown.
function useEngine<E extends Engine, S>(make: () => E, snapshot: (e: E) => S): [E, S] {
  const [engine] = useState(make);
  useEffect(() => engine.start(), [engine]);
  const state = useSyncExternalStore(engine.subscribe, () => snapshot(engine));
  return [engine, state];
}

export function useFileState(ops: WorkspaceOperations, attemptId: string) {
  return useEngine(
    () => new FileState(ops, attemptId, (path) => disposeEditorModel(modelPath(attemptId, path))),
    (e) => e.snapshot(),
  );
}

export function useBackup(ops: WorkspaceOperations, attemptId: string, onMissing: () => void) {
  const missingRef = useRef(onMissing);
  useEffect(() => {
    missingRef.current = onMissing;
  });
  return useEngine(
    () => new Backup(ops, attemptId, () => missingRef.current()),
    (e) => e.snapshot(),
  );
}

export function useHandoffAnswers(ops: WorkspaceOperations, attemptId: string) {
  return useEngine(
    () => new HandoffAnswers(ops, attemptId),
    (e) => e.snapshot(),
  );
}
