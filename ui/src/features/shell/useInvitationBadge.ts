import { useCallback, useEffect, useState } from "react";
import { engClient, sessionClient } from "../../bridge";
import { invitationCount, type OpenAttempt } from "./logic";
import { useAlive } from "../../shared/useAlive";

export const BADGE_MS = 30_000;

const settled = (call: () => Promise<unknown>, fallback: unknown) => call().catch(() => fallback);

// The number of open invitations of both kinds; unknown until the first count.
export function useInvitationBadge(onSimulations: boolean, attempt: OpenAttempt | null): number | null {
  const [count, setCount] = useState<number | null>(null);
  const alive = useAlive();
  const recount = useCallback(() => {
    void Promise.all([settled(sessionClient.listInvitations, []), settled(engClient.listTasks, null)]).then(
      ([simulation, tasks]) => alive.current && setCount(invitationCount(simulation, tasks)),
    );
  }, [alive]);

  useEffect(() => {
    recount();
    const timer = window.setInterval(recount, BADGE_MS);
    return () => window.clearInterval(timer);
  }, [recount]);

  // Entering Simulations and opening an attempt count again; every opening is a new
  // record, so opening the attempt that is already open counts too.
  useEffect(() => {
    if (onSimulations) recount();
  }, [onSimulations, recount]);
  useEffect(() => {
    if (attempt) recount();
  }, [attempt, recount]);

  return count;
}
