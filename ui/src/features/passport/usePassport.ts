import { useCallback, useEffect, useState } from "react";
import { errorText, profileClient, projectsClient } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import { decodeOverview, type Overview } from "./logic";

export type WebTarget = "applications" | "share" | "profile";

type State = { overview: Overview | null; loaded: boolean; error: string | null };

// The overview, loaded each time the screen is shown, and the website buttons.
export function usePassport() {
  const [state, setState] = useState<State>({ overview: null, loaded: false, error: null });
  const [webError, setWebError] = useState<string | null>(null);
  const alive = useAlive();

  const load = useCallback(() => {
    profileClient.overview().then(
      (value) => {
        if (alive.current) setState({ overview: decodeOverview(value), loaded: true, error: null });
      },
      (e: unknown) => {
        if (alive.current) setState((s) => ({ ...s, loaded: true, error: errorText(e) }));
      },
    );
  }, [alive]);

  useEffect(load, [load]);

  const retry = () => {
    setState((s) => ({ ...s, loaded: false, error: null }));
    load();
  };

  const openWeb = (target: WebTarget) => {
    setWebError(null);
    projectsClient.openWeb(target, null).catch((e: unknown) => {
      if (alive.current) setWebError(errorText(e));
    });
  };

  return { ...state, retry, webError, openWeb };
}
