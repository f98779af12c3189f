import { useCallback, useEffect, useRef, useState } from "react";
import { engClient, errorText, isAuthRequired } from "../../bridge";
import { serverClockOffset } from "../../shared/tasks";
import { useAlive } from "../../shared/useAlive";
import { decodeDetail, decodeLocal, type Detail } from "./detail";
import { stageOf, type Stage } from "./logic";

export const WORKING_POLL_MS = 20_000;
export const SUBMITTED_POLL_MS = 60_000;
export const CLOCK_MS = 1_000;

const POLLS: Partial<Record<Stage, number>> = { working: WORKING_POLL_MS, submitted: SUBMITTED_POLL_MS };

const UNREADABLE = "Quorin answered with a task this app cannot read.";

// One attempt's detail, as loads, polls and the panels' answers bring it.
export function useTaskPage(attemptId: string, onSignInExpired: () => void, onTimedWork: (timed: boolean) => void) {
  const [detail, setDetail] = useState<Detail | null>(null);
  const [offset, setOffset] = useState(0);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const alive = useAlive();
  // Answers about another attempt than the one now shown are dropped.
  const current = useRef(attemptId);
  const expired = useRef(onSignInExpired);
  const timed = useRef(onTimedWork);
  useEffect(() => {
    current.current = attemptId;
    expired.current = onSignInExpired;
    timed.current = onTimedWork;
  });

  const install = useCallback((raw: unknown): boolean => {
    const next = decodeDetail(raw);
    if (!next) return false;
    setDetail(next);
    setOffset(serverClockOffset(next.view.serverNow, Date.now()));
    setNow(Date.now());
    setLoadError(null);
    return true;
  }, []);

  const fail = useCallback((failure: unknown) => {
    if (isAuthRequired(failure)) expired.current();
    else setLoadError(errorText(failure));
  }, []);

  // Resolves once the load has settled either way.
  const load = useCallback((): Promise<void> => {
    const asked = attemptId;
    const stillWanted = () => alive.current && current.current === asked;
    return engClient.openAttempt(asked).then(
      (raw) => {
        if (stillWanted() && !install(raw)) setLoadError(UNREADABLE);
      },
      (failure: unknown) => {
        if (stillWanted()) fail(failure);
      },
    );
  }, [attemptId, alive, install, fail]);

  // The shell makes the page anew for another attempt; this is its first load.
  useEffect(() => {
    void load();
  }, [load]);

  const stage = detail ? stageOf(detail.view.attempt) : null;

  useEffect(() => {
    const period = stage ? POLLS[stage] : undefined;
    if (!period) return;
    const timer = window.setInterval(() => void load(), period);
    return () => window.clearInterval(timer);
  }, [stage, load]);

  useEffect(() => {
    if (stage !== "working") return;
    const timer = window.setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => window.clearInterval(timer);
  }, [stage]);

  useEffect(() => {
    if (stage) timed.current(stage === "working");
  }, [stage]);
  useEffect(() => () => timed.current(false), []);

  const installLocal = useCallback((raw: unknown) => {
    const local = decodeLocal(raw);
    setDetail((d) => (d ? { ...d, local } : d));
  }, []);

  return {
    detail,
    stage,
    // The platform's present time.
    now: now + offset,
    loadError,
    load,
    install,
    installLocal,
  };
}

export type TaskPageState = ReturnType<typeof useTaskPage>;
