import { useEffect, useMemo, useReducer, useRef } from "react";
import { errorText, isAuthRequired, lastCall, onSignInRefused, sessionClient, useAppEvent } from "../../bridge";
import { isRecord, text } from "../../shared/decode";
import { decodeReceipt } from "../../shared/receipt";
import type { Invitation, Summary } from "../../shared/session";
import { localStore } from "../../shared/storage";
import {
  checkAfterJoin,
  decodeGate,
  decodeSession,
  decodeSummary,
  INITIAL,
  routeAfterSignIn,
  storeSkipped,
  transition,
  type MachineDeps,
} from "./logic";

export const POLL_MS = 1_500;

// Drives the state machine with the native side's answers and sign-in events.
export function useAppMachine() {
  const [machine, dispatch] = useReducer(transition, INITIAL);
  const deps: MachineDeps = useMemo(() => ({ client: sessionClient, storage: localStore() }), []);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Start-up, once: a failure anywhere shows the sign-in screen without a text.
  useEffect(() => {
    let cancelled = false;
    void (async () => {
      try {
        const summary = decodeSummary(await sessionClient.authSession());
        if (cancelled) return;
        dispatch({ type: "signed-in", summary, since: lastCall() });
        if (!summary.signed_in) {
          dispatch({ type: "start-failed" });
          return;
        }
        const route = await routeAfterSignIn(deps, summary);
        if (!cancelled) dispatch({ type: "routed", route, from: "loading" });
      } catch {
        if (!cancelled) dispatch({ type: "start-failed" });
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [deps]);

  // Whatever screen made the call, a refused sign-in ends here.
  useEffect(() => onSignInRefused((call) => dispatch({ type: "refused", call })), []);

  const shown = useRef(machine.state);
  useEffect(() => {
    shown.current = machine.state;
  });

  useAppEvent("auth-changed", (e) => {
    const summary = decodeSummary(e.payload);
    if (!summary.signed_in) {
      dispatch({ type: "auth-changed-out", summary });
      return;
    }
    dispatch({ type: "signed-in", summary, since: lastCall() });
    const from = shown.current;
    routeAfterSignIn(deps, summary).then(
      (route) => alive.current && dispatch({ type: "routed", route, from }),
      () => {
        // The state stays; a waiting sign-in polls again.
      },
    );
  });

  useAppEvent("auth-error", (e) => {
    const message = isRecord(e.payload) ? text(e.payload.message) : null;
    dispatch({ type: "auth-error", message: message ?? "" });
  });

  // The browser sign-in poll runs only while the waiting form shows.
  const waiting = machine.state === "signin-waiting";
  useEffect(() => {
    if (!waiting) return;
    let stopped = false;
    const poll = async () => {
      try {
        const summary = decodeSummary(await sessionClient.authSession());
        if (stopped || !summary.signed_in) return;
        dispatch({ type: "signed-in", summary, since: lastCall() });
        const route = await routeAfterSignIn(deps, summary);
        if (!stopped) dispatch({ type: "routed", route, from: "signin-waiting" });
      } catch {
        // The next poll tries again.
      }
    };
    void poll();
    const timer = window.setInterval(() => void poll(), POLL_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [waiting, deps]);

  const summaryRef = useRef<Summary>(machine.summary);
  useEffect(() => {
    summaryRef.current = machine.summary;
  });

  const actions = useMemo(() => {
    const busy = (run: () => Promise<void>) => {
      dispatch({ type: "busy" });
      run()
        .catch((error: unknown) => alive.current && dispatch({ type: "failed", error }))
        .finally(() => alive.current && dispatch({ type: "settled" }));
    };
    const email = () => summaryRef.current.email;
    return {
      signInWithBrowser: () =>
        busy(async () => {
          await sessionClient.authSignIn();
          dispatch({ type: "waiting" });
        }),
      signInWithPassword: (address: string, password: string) =>
        busy(async () => {
          const summary = decodeSummary(await sessionClient.authSignInPassword(address, password));
          dispatch({ type: "signed-in", summary, since: lastCall() });
          const route = await routeAfterSignIn(deps, summary);
          if (alive.current) dispatch({ type: "routed", route, from: "signin" });
        }),
      openSignup: () => {
        dispatch({ type: "clear-error" });
        sessionClient.authOpenSignup().catch((error: unknown) => alive.current && dispatch({ type: "failed", error }));
      },
      setReturnLink: (value: string) => dispatch({ type: "return-link", text: value }),
      completeLink: (link: string) =>
        busy(async () => {
          await sessionClient.authCompleteLink(link);
          dispatch({ type: "link-sent" });
        }),
      cancelWaiting: () => dispatch({ type: "cancel-waiting" }),
      onboardingDone: () => dispatch({ type: "onboarded" }),
      onboardingSkip: () => {
        storeSkipped(deps.storage, email());
        dispatch({ type: "onboarded" });
      },
      // Resolves to the failure's text, or none when the invitation was joined or the
      // sign-in expired (the machine shows those itself).
      acceptInvitation: async (invitation: Invitation): Promise<string | null> => {
        dispatch({ type: "busy" });
        try {
          const session = decodeSession(
            await sessionClient.acceptInvitationById(invitation.id, invitation.organizationName, invitation.simulationTitle),
          );
          const joined = await checkAfterJoin(deps, session);
          if (alive.current) dispatch({ type: "joined", joined });
          return null;
        } catch (error) {
          if (alive.current) dispatch({ type: "join-failed", error });
          return isAuthRequired(error) ? null : errorText(error);
        } finally {
          if (alive.current) dispatch({ type: "settled" });
        }
      },
      setTimedTask: (timed: boolean) => dispatch({ type: "timed-task", timed }),
      continueSession: () => dispatch({ type: "continue" }),
      signInExpired: () => dispatch({ type: "expired" }),
      acceptConsent: () =>
        busy(async () => {
          await sessionClient.acceptConsent();
          dispatch({ type: "consent-accepted" });
        }),
      consentBack: () => dispatch({ type: "consent-back" }),
      checkVersionAgain: () =>
        busy(async () => {
          const gate = decodeGate(await sessionClient.checkClientVersion());
          if (alive.current) dispatch({ type: "gate", gate });
        }),
      checkLockAgain: () => {
        dispatch({ type: "busy" });
        sessionClient
          .recoveryStatus()
          .then(
            (verdict) => {
              if (isRecord(verdict) && verdict.kind === "locked") {
                if (alive.current) dispatch({ type: "still-locked", pid: typeof verdict.pid === "number" ? verdict.pid : null });
              } else {
                // The lock is gone: start the whole interface again.
                window.location.reload();
              }
            },
            () => {
              // Nothing changes; the candidate may check again.
            },
          )
          .finally(() => alive.current && dispatch({ type: "settled" }));
      },
      provisioningDone: (session: unknown) => dispatch({ type: "provisioned", session: decodeSession(session) }),
      provisioningBack: () => dispatch({ type: "provisioning-back" }),
      home: () => dispatch({ type: "home" }),
      workbenchSubmitted: (receipt: unknown) => dispatch({ type: "submitted", receipt: decodeReceipt(receipt) }),
      signOut: () => {
        sessionClient.authSignOut().then(
          () => alive.current && dispatch({ type: "signed-out" }),
          (error: unknown) => alive.current && dispatch({ type: "failed", error }),
        );
      },
    };
  }, [deps]);

  return { machine, actions };
}

export type MachineActions = ReturnType<typeof useAppMachine>["actions"];
