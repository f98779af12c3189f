import { useEffect } from "react";
import { AppShell } from "../shell/AppShell";
import { OnboardingScreen } from "../onboarding/OnboardingScreen";
import { ProvisioningScreen } from "../provisioning/ProvisioningScreen";
import { SignInScreen } from "../signin/SignInScreen";
import { Workbench } from "../workbench/Workbench";
import { ReceiptDocument } from "../../shared/ReceiptDocument";
import { onboardingKey, updatePromptHeld, versionText } from "./logic";
import { BootScreen, ConsentScreen, LockedScreen, UpdateRequiredScreen } from "./SessionScreens";
import { useAppMachine } from "./useAppMachine";

// The screen the state machine decides on. The update prompt beside it waits while
// the candidate provisions, works in a session or has a timed task open.
export function AppView({ onUpdateHold }: { onUpdateHold: (held: boolean) => void }) {
  const { machine: m, actions: a } = useAppMachine();
  const held = updatePromptHeld(m);
  useEffect(() => onUpdateHold(held), [held, onUpdateHold]);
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
      return (
        <>
          <div className="screen-host light-surface" hidden={m.state !== "home"}>
            <AppShell
              shown={m.state === "home"}
              email={m.summary.email}
              session={m.session}
              onSignOut={a.signOut}
              onContinueSession={a.continueSession}
              onSignInExpired={a.signInExpired}
              onAcceptInvitation={a.acceptInvitation}
              onTimedTask={a.setTimedTask}
            />
          </div>
          {active ? (
            <div className="screen-host" hidden={m.state !== "workspace"}>
              <Workbench
                key={active.platform_session_id ?? ""}
                session={active}
                onHome={a.home}
                onSubmitted={a.workbenchSubmitted}
              />
            </div>
          ) : null}
        </>
      );
    }
  }
}
