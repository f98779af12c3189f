import { useCallback, useEffect, useRef, useState } from "react";
import { authoredClient, errorText, isAuthRequired } from "../../bridge";
import { serverClockOffset } from "../../shared/tasks";
import { decodeFrozen, type Frozen } from "./handoff";
import { decodeLocal, type AuthoredLocal } from "./setup";
import { decodeView, stageOf, type AuthoredView, type Stage } from "./view";

export type AuthoredPageState = {
  view: AuthoredView | null;
  stage: Stage | null;
  local: AuthoredLocal | null;
  frozen: Frozen | null;
  // The platform's present time in ms, ticking each second while the timer runs.
  serverNow: number;
  refreshError: string | null;
  firstLoad: boolean;
  loadView(): void;
  loadLocal(): void;
  takeView(value: unknown): void;
  takeLocal(local: AuthoredLocal): void;
};

const WORKING_POLL_MS = 30_000;
const SUBMITTED_POLL_MS = 60_000;

// The page of one authored attempt: its view with the platform's clock, the folder on
// this computer, the sealed submission, and the polls of the stage.
export function useAuthoredPage(
  attemptId: string,
  onAuthExpired: () => void,
  onTimedChange: (timed: boolean) => void,
): AuthoredPageState {
  const [view, setView] = useState<AuthoredView | null>(null);
  const [local, setLocal] = useState<AuthoredLocal | null>(null);
  const [frozen, setFrozen] = useState<Frozen | null>(null);
  const [offset, setOffset] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  const [refreshError, setRefreshError] = useState<string | null>(null);
  const [firstLoad, setFirstLoad] = useState(true);
  const shown = useRef(true);
  const callbacks = useRef({ onAuthExpired, onTimedChange });
  useEffect(() => {
    callbacks.current = { onAuthExpired, onTimedChange };
  });

  const takeView = useCallback((value: unknown) => {
    if (!shown.current) return;
    const next = decodeView(value);
    const at = Date.now();
    setView(next);
    setOffset(serverClockOffset(next.serverNow, at));
    setNow(at);
    setRefreshError(null);
  }, []);

  const loadView = useCallback(() => {
    authoredClient.view(attemptId).then(takeView, (e: unknown) => {
      if (!shown.current) return;
      if (isAuthRequired(e)) callbacks.current.onAuthExpired();
      else setRefreshError(errorText(e));
    }).finally(() => {
      if (shown.current) setFirstLoad(false);
    });
  }, [attemptId, takeView]);

  const takeLocal = useCallback((next: AuthoredLocal) => {
    if (shown.current) setLocal(next);
  }, []);

  const loadLocal = useCallback(() => {
    authoredClient.local(attemptId).then(
      (value) => takeLocal(decodeLocal(value)),
      (e: unknown) => {
        if (shown.current) setRefreshError(errorText(e));
      },
    );
  }, [attemptId, takeLocal]);

  const loadFrozen = useCallback(() => {
    authoredClient.frozen(attemptId).then(
      (value) => {
        if (shown.current) setFrozen(decodeFrozen(value));
      },
      () => {},
    );
  }, [attemptId]);

  useEffect(() => {
    shown.current = true;
    loadView();
    loadLocal();
    loadFrozen();
    return () => {
      shown.current = false;
    };
  }, [loadView, loadLocal, loadFrozen]);

  const stage = view ? stageOf(view.attempt) : null;

  useEffect(() => {
    const period = stage === "working" ? WORKING_POLL_MS : stage === "submitted" ? SUBMITTED_POLL_MS : 0;
    if (period === 0) return;
    const timer = window.setInterval(loadView, period);
    return () => window.clearInterval(timer);
  }, [stage, loadView]);

  useEffect(() => {
    if (stage !== "working") return;
    const timer = window.setInterval(() => setNow(Date.now()), 1_000);
    return () => window.clearInterval(timer);
  }, [stage]);

  useEffect(() => {
    if (stage === "submitted") loadFrozen();
  }, [stage, loadFrozen]);

  useEffect(() => {
    callbacks.current.onTimedChange(stage === "working");
  }, [stage]);
  useEffect(() => () => callbacks.current.onTimedChange(false), []);

  return {
    view,
    stage,
    local,
    frozen,
    serverNow: now + offset,
    refreshError,
    firstLoad,
    loadView,
    loadLocal,
    takeView,
    takeLocal,
  };
}
