import { useCallback, useEffect, useRef, useState } from "react";
import { collectClient, errorText, projectsClient } from "../../bridge";
import { decodeFolder, type ConnectedFolder } from "../../shared/projects";
import { useAlive } from "../../shared/useAlive";
import { runAnalysis, type RunFailure, type RunSuccess, type Step } from "./analysisRun";
import { CollectAborted, type Collection, type CollectProgress } from "./collector";
import { toggleExclusion } from "./reviewLogic";
import { collectShared } from "./sharedCollection";

export type ReviewPhase =
  | { phase: "collecting"; progress: CollectProgress | null }
  | { phase: "collect_error"; message: string }
  | { phase: "ready"; collection: Collection }
  | { phase: "analyzing"; collection: Collection; step: Step }
  | { phase: "failed"; collection: Collection; result: RunFailure }
  | { phase: "done"; collection: Collection; result: RunSuccess };

const analysisClient = {
  uploadPreview: projectsClient.uploadPreview,
  uploadSave: projectsClient.uploadSave,
  reportVersions: projectsClient.reportVersions,
};

// The review panel's state: the collection under review, the user's exclusions and
// project name, the overrides confirmation and the analysis run.
export function useReviewPanel(folder: ConnectedFolder, onFinished: () => void) {
  const alive = useAlive();
  const [phase, setPhase] = useState<ReviewPhase>({ phase: "collecting", progress: null });
  const [exclusions, setExclusionList] = useState<string[]>(folder.exclusions);
  const [name, setName] = useState(folder.name);
  const [confirmed, setConfirmed] = useState(false);
  const [inlineError, setInlineError] = useState<string | null>(null);
  // Only the latest collection may land; an earlier one still in flight is dropped.
  const run = useRef(0);
  const finished = useRef(onFinished);
  useEffect(() => {
    finished.current = onFinished;
  });

  // The reading under way; it stops when another starts or the panel goes away.
  const reading = useRef<AbortController | null>(null);

  const linkId = folder.id;
  const collect = useCallback(
    (list: string[]) => {
      const mine = ++run.current;
      reading.current?.abort();
      const stop = new AbortController();
      reading.current = stop;
      setPhase({ phase: "collecting", progress: null });
      setConfirmed(false);
      const current = () => alive.current && run.current === mine;
      collectShared(collectClient, linkId, list, {
        signal: stop.signal,
        onProgress: (progress) => {
          if (current()) setPhase({ phase: "collecting", progress });
        },
      }).then(
        (collection) => {
          if (current()) setPhase({ phase: "ready", collection });
        },
        (e: unknown) => {
          if (current() && !(e instanceof CollectAborted)) setPhase({ phase: "collect_error", message: errorText(e) });
        },
      );
    },
    [alive, linkId],
  );

  const initial = useRef(folder.exclusions);
  useEffect(() => {
    collect(initial.current);
    return () => reading.current?.abort();
  }, [collect]);

  const locked = phase.phase === "analyzing" || phase.phase === "done";

  const toggle = (entry: string) => {
    if (locked) return;
    const next = toggleExclusion(exclusions, entry);
    setInlineError(null);
    projectsClient.setExclusions(linkId, next).then(
      () => {
        if (!alive.current) return;
        setExclusionList(next);
        collect(next);
      },
      (e: unknown) => {
        if (alive.current) setInlineError(errorText(e));
      },
    );
  };

  const analyze = async () => {
    if (phase.phase !== "ready" && phase.phase !== "failed") return;
    const { collection } = phase;
    setInlineError(null);
    let uploadName = folder.name;
    const trimmed = name.trim();
    if (!folder.lastUpload && trimmed !== folder.name) {
      try {
        uploadName = decodeFolder(await projectsClient.rename(linkId, trimmed))?.name ?? trimmed;
      } catch (e) {
        if (alive.current) setInlineError(errorText(e));
        return;
      }
    }
    if (!alive.current) return;
    setPhase({ phase: "analyzing", collection, step: "check" });
    const result = await runAnalysis(analysisClient, linkId, uploadName, collection.manifest, (step) => {
      if (alive.current) setPhase({ phase: "analyzing", collection, step });
    });
    // The folder's record changed either way; the app's lists hear of it even when the
    // candidate has left the panel.
    finished.current();
    if (!alive.current) return;
    setPhase(result.ok ? { phase: "done", collection, result } : { phase: "failed", collection, result });
  };

  return {
    phase,
    exclusions,
    name,
    setName,
    confirmed,
    setConfirmed,
    inlineError,
    locked,
    collectAgain: () => collect(exclusions),
    toggle,
    analyze: () => void analyze(),
  };
}
