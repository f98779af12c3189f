import { useEffect, useState } from "react";
import { BrandCard, SetupStep } from "../../shared/BrandLockup";
import { EMPTY_PROJECTS } from "../../shared/projects";
import { localStore } from "../../shared/storage";
import { HomeScreen } from "../home/HomeScreen";
import { PassportScreen } from "../passport/PassportScreen";
import { Workbench } from "../workbench/Workbench";
import { installSample, SAMPLE_SESSION } from "./sampleSession";
import { useEnvironmentCheck, type Readiness } from "./useEnvironmentCheck";
import "../../shared/screenStyles";

type View = "home" | "workspace" | "setup" | "profile";
const VIEWS: View[] = ["home", "workspace", "setup", "profile"];

let restoreClients: (() => void) | null = null;

// The sample stands in for the clients from before its first view renders until it
// closes.
function ensureInstalled(): void {
  restoreClients ??= installSample(localStore());
}

function restore(): void {
  restoreClients?.();
  restoreClients = null;
}

// The offline sample: the real screens on example data, no account needed.
export default function SampleWorkspace({ onExit }: { onExit: () => void }) {
  useState(ensureInstalled);
  useEffect(() => {
    ensureInstalled();
    return restore;
  }, []);
  const [view, setView] = useState<View>("setup");

  return (
    <div className="sample">
      <div className="sample-banner">
        <strong>Sample environment</strong>
        <span className="muted">Example data · no account or employer submission</span>
        <span className="spacer" />
        <nav aria-label="Sample views" className="sample-nav">
          {VIEWS.map((v) => (
            <button
              key={v}
              type="button"
              className={v === view ? "btn quiet sm active" : "btn quiet sm"}
              aria-current={v === view ? "page" : undefined}
              onClick={() => setView(v)}
            >
              {v}
            </button>
          ))}
          <button type="button" className="btn ghost sm" onClick={onExit}>
            Exit sample
          </button>
        </nav>
      </div>
      <div className="sample-view light-surface" hidden={view !== "home"}>
        <HomeScreen
          session={SAMPLE_SESSION}
          email={null}
          projects={EMPTY_PROJECTS}
          onContinueSession={() => setView("workspace")}
          onOpenInvitations={() => setView("setup")}
          onOpenAttempt={() => setView("workspace")}
          onOpenPassport={() => setView("profile")}
          onOpenProjects={() => setView("home")}
          onOpenProjectRow={() => setView("home")}
          onOpenReport={() => setView("home")}
          onOpenAgentSessions={() => setView("home")}
        />
      </div>
      <div className="sample-view" hidden={view !== "workspace"}>
        <Workbench session={SAMPLE_SESSION} onHome={() => setView("home")} onSubmitted={() => {}} />
      </div>
      <div className="sample-view" hidden={view !== "setup"}>
        <SetupCard onOpen={() => setView("workspace")} />
      </div>
      <div className="sample-view light-surface" hidden={view !== "profile"}>
        <PassportScreen
          onShowProjects={() => setView("home")}
          onOpenReport={() => setView("home")}
          onOpenAttemptReport={() => setView("home")}
        />
      </div>
    </div>
  );
}

function SetupCard({ onOpen }: { onOpen: () => void }) {
  const env = useEnvironmentCheck();
  return (
    <BrandCard
      title="Ready when you are."
      phases={{ labels: ["1 · Sample selected", "2 · Check environment", "3 · Open workspace"], current: 1 }}
    >
      <p className="page-sub">Explore an untimed engineering task before connecting your account.</p>
      <p className="page-sub">
        The sample saves only its own files on this device. Running its tests executes your edited JavaScript locally
        using Node.js. No download, account access, or upload occurs.
      </p>
      <ul className="provision-steps">
        <CheckItem
          label="Node.js test runtime"
          passed={env.result?.runtime ?? false}
          state={checkState(env.checking, env.result, (r) =>
            r.runtime ? `Passed · ${r.version ?? ""}` : "Needs attention · Install Node.js, then retry",
          )}
        />
        <CheckItem
          label="Sample workspace storage"
          passed={env.result?.storage ?? false}
          state={checkState(env.checking, env.result, (r) =>
            r.storage ? "Passed · Sample directory is writable" : "Needs attention · Check disk space and directory permissions",
          )}
        />
      </ul>
      {env.error ? (
        <p className="error" role="alert">
          {env.error}
        </p>
      ) : null}
      <div className="row mt-4">
        <button type="button" className="btn ghost" disabled={env.checking} onClick={() => void env.check()}>
          {env.checking ? "Checking…" : env.result ? "Retry checks" : "Check environment"}
        </button>
        <span className="spacer" />
        <button type="button" className="btn" disabled={!env.ready} onClick={onOpen}>
          Open sample workspace →
        </button>
      </div>
    </BrandCard>
  );
}

function checkState(checking: boolean, result: Readiness | null, text: (r: Readiness) => string): string {
  if (checking) return "Checking…";
  return result ? text(result) : "Not checked";
}

function CheckItem({ label, passed, state }: { label: string; passed: boolean; state: string }) {
  return <SetupStep mark={passed ? "yes" : null} glyph={passed ? "✓" : "○"} label={label} state={state} />;
}
