// Loads the code editor for a host on first use: its module, then its initialisation.
// Hosts show their loading text meanwhile, and the failure with a retry.
import { useCallback, useEffect, useState } from "react";
import type * as CodeEditorModule from "./CodeEditor";

export type EditorModule = typeof CodeEditorModule;

export type EditorLoad =
  | { status: "loading" }
  | { status: "ready"; editor: EditorModule }
  | { status: "failed"; error: unknown };

type Loader = () => Promise<EditorModule>;

const loadModule: Loader = () => import("./CodeEditor");

// The one load of the page; a failed one is forgotten so that a retry starts afresh.
let pending: Promise<EditorModule> | null = null;

export function loadEditor(load: Loader = loadModule): Promise<EditorModule> {
  pending ??= (async () => {
    const module = await load();
    await module.initEditor();
    return module;
  })().catch((e: unknown) => {
    pending = null;
    throw e;
  });
  return pending;
}

// The loaded editor module, if any: for hosts that must reach kept models.
export function loadedEditor(): Promise<EditorModule> | null {
  return pending;
}

export function useCodeEditor(load: Loader = loadModule): { load: EditorLoad; retry: () => void } {
  const [state, setState] = useState<EditorLoad>({ status: "loading" });
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let cancelled = false;
    loadEditor(load).then(
      (editor) => !cancelled && setState({ status: "ready", editor }),
      (error: unknown) => !cancelled && setState({ status: "failed", error }),
    );
    return () => {
      cancelled = true;
    };
  }, [attempt, load]);
  const retry = useCallback(() => {
    setState({ status: "loading" });
    setAttempt((n) => n + 1);
  }, []);
  return { load: state, retry };
}
