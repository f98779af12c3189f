import { useCallback, useEffect, useState } from "react";
import { captureClient, errorText } from "../../bridge";
import { decodeCaptureList, parseSessionCards, type CaptureSessionRow, type ParsedCards } from "../../shared/capture";
import { useAlive } from "../../shared/useAlive";

type State = { rows: CaptureSessionRow[] | null; cliStateRoot: string | null; error: string | null; loading: boolean };

// The capture sessions on this computer, read when the page opens and on Refresh; rows
// already shown stay while a refresh runs or fails.
export function useAgentSessions() {
  const [state, setState] = useState<State>({ rows: null, cliStateRoot: null, error: null, loading: true });
  const alive = useAlive();

  const load = useCallback(() => {
    captureClient.listSessions().then(
      (value) => {
        if (!alive.current) return;
        const list = decodeCaptureList(value);
        setState({ rows: list.sessions, cliStateRoot: list.cliStateRoot, error: null, loading: false });
      },
      (e: unknown) => {
        if (alive.current) setState((s) => ({ ...s, error: errorText(e), loading: false }));
      },
    );
  }, [alive]);

  useEffect(load, [load]);

  const refresh = () => {
    setState((s) => ({ ...s, loading: true, error: null }));
    load();
  };

  return { ...state, refresh };
}

export type CardsState = { status: "loading" } | { status: "error"; message: string } | { status: "ready"; cards: ParsedCards };

export const NO_CARDS = "Quorin's answer had no session cards.";

// The platform's cards of one session, loaded each time the panel appears.
export function useSessionCards(serverSessionId: string) {
  const [state, setState] = useState<CardsState>({ status: "loading" });
  const alive = useAlive();

  const load = useCallback(() => {
    captureClient.sessionCards(serverSessionId).then(
      (value) => {
        if (!alive.current) return;
        const cards = parseSessionCards(value);
        setState(cards ? { status: "ready", cards } : { status: "error", message: NO_CARDS });
      },
      (e: unknown) => {
        if (alive.current) setState({ status: "error", message: errorText(e) });
      },
    );
  }, [serverSessionId, alive]);

  useEffect(load, [load]);

  const retry = () => {
    setState({ status: "loading" });
    load();
  };

  return { state, retry };
}
