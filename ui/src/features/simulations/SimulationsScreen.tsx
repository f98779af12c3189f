import { useRef, useState, type KeyboardEvent } from "react";
import type { OpenAttempt } from "../../shared/attempts";
import type { SimInvitation } from "../../shared/taskList";
import { InvitationsPanel } from "./InvitationsPanel";
import { otherTab, TABS, type Tab } from "./logic";
import { TasksPanel } from "./TasksPanel";

export type SimulationsProps = {
  initialTab: Tab;
  // None until the shell's first count.
  badge: number | null;
  onOpenAttempt: (attempt: OpenAttempt) => void;
  onSignInExpired: () => void;
  // Resolves to the failure's text, or none when the machine took over.
  onAcceptSimulation: (invitation: SimInvitation) => Promise<string | null>;
};

// Everything the candidate has been invited to and everything already accepted.
export function SimulationsScreen({ initialTab, badge, onOpenAttempt, onSignInExpired, onAcceptSimulation }: SimulationsProps) {
  const [tab, setTab] = useState<Tab>(initialTab);
  const tabs = useRef<Partial<Record<Tab, HTMLButtonElement | null>>>({});
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const next = otherTab(tab);
    setTab(next);
    tabs.current[next]?.focus();
  };
  return (
    <div className="page">
      <header className="page-head">
        <div>
          <h1 className="page-title">Simulations</h1>
          <p className="page-sub">
            Engineering tasks in your editor, plus simulation invitations sent to your email. Join with an QRN code from the
            top of the app, or accept an invite below. The clock starts only when you press Start.
          </p>
        </div>
      </header>
      <div className="sim-tabs" role="tablist" aria-label="Simulations">
        {TABS.map((t) => (
          <button
            key={t.id}
            ref={(el) => {
              tabs.current[t.id] = el;
            }}
            type="button"
            role="tab"
            id={`sim-tab-${t.id}`}
            aria-selected={tab === t.id}
            aria-controls={`sim-panel-${t.id}`}
            tabIndex={tab === t.id ? 0 : -1}
            className={tab === t.id ? "eng-tab on" : "eng-tab"}
            onClick={() => setTab(t.id)}
            onKeyDown={onKey}
          >
            {t.label}
            {t.id === "invitations" && badge !== null && badge > 0 ? (
              <span className="nav-badge" aria-label={`${badge} new invitations`}>
                {badge}
              </span>
            ) : null}
          </button>
        ))}
      </div>
      {/* Only the shown panel exists; switching makes it anew, so it loads again. */}
      <div role="tabpanel" id={`sim-panel-${tab}`} aria-labelledby={`sim-tab-${tab}`} className="sim-panel" key={tab}>
        {tab === "tasks" ? (
          <TasksPanel onOpenAttempt={onOpenAttempt} onSignInExpired={onSignInExpired} />
        ) : (
          <InvitationsPanel
            onOpenAttempt={onOpenAttempt}
            onSignInExpired={onSignInExpired}
            onAcceptSimulation={onAcceptSimulation}
          />
        )}
      </div>
    </div>
  );
}
