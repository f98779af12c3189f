import { useCallback, useEffect, useRef, useState } from "react";
import { checkForUpdate, restartApp } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import { CHECK_EVERY_MS, failureMessage, FIRST_CHECK_MS, found, IDLE, installing, progressed, type PromptState } from "./logic";

// Looks for a signed update 8 s after it is shown and every 6 h after that, installs
// it on request with its progress, and restarts the app once it is in place.
export function useUpdatePrompt() {
  const [state, setState] = useState<PromptState>(IDLE);
  const [putOff, setPutOff] = useState<string | null>(null);
  const checking = useRef(false);
  const alive = useAlive();

  useEffect(() => {
    const check = async () => {
      if (checking.current) return;
      checking.current = true;
      try {
        const update = await checkForUpdate();
        if (update && alive.current) setState((s) => found(s, update));
      } catch {
        // A failed check shows nothing; the next one tries again.
      } finally {
        checking.current = false;
      }
    };
    const first = window.setTimeout(() => void check(), FIRST_CHECK_MS);
    // Counted from the moment the prompt is shown, like the first check.
    const every = window.setInterval(() => void check(), CHECK_EVERY_MS);
    return () => {
      window.clearTimeout(first);
      window.clearInterval(every);
    };
  }, [alive]);

  const install = useCallback(async () => {
    if (state.kind !== "available" && state.kind !== "failed") return;
    const { update } = state;
    setState(installing(update));
    try {
      await update.downloadAndInstall((event) => alive.current && setState((s) => progressed(s, event)));
      await restartApp();
    } catch (e) {
      if (alive.current) setState({ kind: "failed", update, message: failureMessage(e) });
    }
  }, [state, alive]);

  const later = useCallback(() => {
    if (state.kind !== "available" && state.kind !== "failed") return;
    setPutOff(state.update.version);
    if (state.kind === "failed") setState({ kind: "available", update: state.update });
  }, [state]);

  return { state, putOff, install, later };
}
