import { Suspense, useCallback, useEffect, useState } from "react";
import { SignInScreen } from "../signin/SignInScreen";
import type { Nav } from "../shell/logic";
import { lazyScreen } from "../../shared/lazyScreen";
import { ScreenLoading } from "../../shared/ScreenLoading";
import { onboardingKey, screensAhead, shownScreen, updatePromptHeld, versionText, type LazyScreen, type Machine } from "./logic";
import { BootScreen, ConsentScreen, LockedScreen, UpdateRequiredScreen } from "./SessionScreens";
import { useAppMachine, type MachineActions } from "./useAppMachine";

// The start-up and sign-in screens come with the interface script; every screen past
// them loads when the machine first shows it, or ahead of it (screensAhead).
const screens = {
  shell: lazyScreen(() => import("../shell/AppShell").then((m) => m.AppShell)),
  onboarding: lazyScreen(() => import("../onboarding/OnboardingScreen").then((m) => m.OnboardingScreen)),
  provisioning: lazyScreen(() => import("../provisioning/ProvisioningScreen").then((m) => m.ProvisioningScreen)),
  workbench: lazyScreen(() => import("../workbench/Workbench").then((m) => m.Workbench)),
  receipt: lazyScreen(() => import("../../shared/ReceiptDocument").then((m) => m.ReceiptDocument)),
} satisfies Record<LazyScreen, { preload: () => Promise<unknown> }>;

const AppShell = screens.shell.Screen;
const OnboardingScreen = screens.onboarding.Screen;
const ProvisioningScreen = screens.provisioning.Screen;
const Workbench = screens.workbench.Screen;
const ReceiptDocument = screens.receipt.Screen;

// The screen the state machine decides on. The update prompt beside it waits while
// the candidate provisions, works in a session or has a timed task open.
export function AppView({ onUpdateHold }: { onUpdateHold: (held: boolean) => void }) {
  const { machine: m, actions: a } = useAppMachine();
  // Where the candidate was in the shell, so that signing in again after a refused
  // sign-in comes back there; signing out forgets it.
  const [place, setPlace] = useState<Place | null>(null);
  const email = m.summary.email;
  const onNav = useCallback((nav: Nav) => setPlace({ email, nav }), [email]);
  const signOut = a.signOut;
  const onSignOut = useCallback(() => {
    setPlace(null);
    signOut();
  }, [signOut]);
  const held = updatePromptHeld(m);
  useEffect(() => onUpdateHold(held), [held, onUpdateHold]);
  useEffect(() => {
    // Nothing waits on these loads: any failure meets the screen's own load.
    for (const next of screensAhead(m)) screens[next].preload().catch(() => {});
  }, [m]);
  // A screen whose code is still on its way (leaving the start-up status, mostly) waits
  // behind the start-up status until it is in, or failed, which the screen's own load
  // then meets: revealed by its Suspense boundary it would come up a while later still.
  const [failed, setFailed] = useState<LazyScreen | null>(null);
  const [, setArrived] = useState(0);
  const shown = shownScreen(m);
  const waiting = shown !== null && shown !== failed && !screens[shown].isLoaded() ? shown : null;
  useEffect(() => {
    if (waiting === null) return;
    let live = true;
    screens[waiting].preload().then(
      () => live && setArrived((n) => n + 1),
      () => live && setFailed(waiting),
    );
    return () => {
      live = false;
    };
  }, [waiting]);
  return (
    <Suspense fallback={<ScreenLoading frame="window" />}>
      {waiting !== null ? <BootScreen /> : screen(m, { ...a, signOut: onSignOut }, { place, onNav })}
    </Suspense>
  );
}

type Place = { email: string | null; nav: Nav };

function screen(m: Machine, a: MachineActions, shell: { place: Place | null; onNav: (nav: Nav) => void }) {
  switch (m.state) {
    case "loading":
      return <BootScreen />;
    case "signin":
    case "signin-waiting":
      return (
        <SignInScreen
          waiting={m.state === "signin-waiting"}
          busy={m.busy}
          error={m.error}
          returnLink={m.returnLink}
          onReturnLink={a.setReturnLink}
          onBrowser={a.signInWithBrowser}
          onPassword={a.signInWithPassword}
          onSignUp={a.openSignup}
          onCompleteLink={a.completeLink}
          onCancel={a.cancelWaiting}
        />
      );
    case "onboarding":
      return (
        <OnboardingScreen
          storageKey={onboardingKey(m.summary.email)}
          onDone={a.onboardingDone}
          onSkip={a.onboardingSkip}
        />
      );
    case "consent":
      return (
        <ConsentScreen
          session={m.session}
          error={m.error}
          busy={m.busy}
          notice={m.updateNotice}
          onBack={a.consentBack}
          onAccept={a.acceptConsent}
        />
      );
    case "update-required":
      return m.gate?.kind === "blocked" ? (
        <UpdateRequiredScreen
          text={versionText(m.gate)}
          downloadUrl={m.gate.download_url}
          error={m.error}
          busy={m.busy}
          onCheck={a.checkVersionAgain}
        />
      ) : null;
    case "locked":
      return <LockedScreen pid={m.lockPid} busy={m.busy} onCheck={a.checkLockAgain} />;
    case "provisioning":
      return <ProvisioningScreen onDone={a.provisioningDone} onBack={a.provisioningBack} />;
    case "submitted":
      return <ReceiptDocument receipt={m.receipt} onHome={a.home} onSignOut={a.signOut} />;
    default: {
      const active = m.session?.status === "active" ? m.session : null;
      // Each host loads on its own, so neither waits for the other's code.
      return (
        <>
          <div className="screen-host light-surface" hidden={m.state !== "home"}>
            <Suspense fallback={<ScreenLoading frame="window" />}>
              <AppShell
                shown={m.state === "home"}
                email={m.summary.email}
                session={m.session}
                onSignOut={a.signOut}
                onContinueSession={a.continueSession}
                onSignInExpired={a.signInExpired}
                onAcceptInvitation={a.acceptInvitation}
                onTimedTask={a.setTimedTask}
                resume={shell.place?.email === m.summary.email ? shell.place.nav : undefined}
                onNav={shell.onNav}
              />
            </Suspense>
          </div>
          {active ? (
            <div className="screen-host" hidden={m.state !== "workspace"}>
              <Suspense fallback={<ScreenLoading frame="window" />}>
                <Workbench
                  key={active.platform_session_id ?? ""}
                  session={active}
                  onHome={a.home}
                  onSubmitted={a.workbenchSubmitted}
                />
              </Suspense>
            </div>
          ) : null}
        </>
      );
    }
  }
}
