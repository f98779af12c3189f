import { useId, type FormEvent } from "react";
import type { OpenAttempt } from "../../shared/attempts";
import { EmptyState } from "../../shared/EmptyState";
import { Skeleton, Spinner } from "../../shared/Status";
import { employer, type SimInvitation } from "../../shared/taskList";
import { useRedeem } from "../../shared/useRedeem";
import { InboxCallout } from "./InboxCallout";
import { Expiry, InvitationMeta } from "./InvitationMeta";
import { useInvitationsPanel } from "./usePanels";

export function InvitationsPanel({
  onOpenAttempt,
  onSignInExpired,
  onAcceptSimulation,
}: {
  onOpenAttempt: (attempt: OpenAttempt) => void;
  onSignInExpired: () => void;
  onAcceptSimulation: (invitation: SimInvitation) => Promise<string | null>;
}) {
  const panel = useInvitationsPanel({ onOpenAttempt, onSignInExpired, onAcceptSimulation });
  const { simulations, engInvitations, accepting, refreshing } = panel;
  const acceptLabel = (id: string) => (accepting === id ? "Accepting…" : "Accept");

  return (
    <div className="sim-invitations">
      <div className="sim-toolbar">
        <span className="spacer" />
        <button type="button" className="btn ghost sm" disabled={refreshing} onClick={panel.refresh}>
          {refreshing ? "Refreshing…" : "Refresh"}
        </button>
      </div>
      {panel.error ? (
        <p className="error" role="alert">
          {panel.error}
        </p>
      ) : null}
      {panel.inboxVerified === false ? (
        <InboxCallout
          text="Employers invite the address you signed in with. Confirm that inbox on {host} once, then refresh. Assignment codes still work from the top bar."
          refreshing={refreshing}
          onRefresh={panel.refresh}
        />
      ) : null}

      {!simulations || !engInvitations ? (
        <ul className="task-list" aria-label="Loading invitations" aria-busy="true">
          {[0, 1, 2].map((i) => (
            <li className="task-row" key={i}>
              <div className="task-row-main">
                <Skeleton width="30%" height={10} />
                <Skeleton width="50%" height={14} />
              </div>
            </li>
          ))}
        </ul>
      ) : simulations.length === 0 && engInvitations.length === 0 ? (
        <EmptyState
          icon="inbox"
          title="No pending invitations"
          body="When an employer invites your email to a simulation, it shows up here with the role and expiry. You can also join with an QRN code from the top of the app."
          actionLabel="Refresh"
          onAction={panel.refresh}
        />
      ) : (
        <ul className="task-list" aria-label="Invitations">
          {engInvitations.map((inv) => (
            <li className="task-row" key={`eng-${inv.id}`}>
              <div className="task-row-main">
                <p className="sim-upper">{employer(inv.organizationName)}</p>
                <p className="task-row-title">{inv.roleTitle}</p>
                <InvitationMeta minutes={inv.allowedMinutes} expiresAt={inv.expiresAt} lead={<span className="chip">Engineering task</span>} />
              </div>
              <button type="button" className="btn sm" disabled={accepting !== null} onClick={() => panel.accept(inv.id)}>
                {acceptLabel(inv.id)}
              </button>
            </li>
          ))}
          {simulations.map((inv) => (
            <li className="task-row" key={`sim-${inv.id}`}>
              <div className="task-row-main">
                <p className="sim-upper">{inv.organizationName}</p>
                <p className="task-row-title">{inv.simulationTitle}</p>
                <p className="task-row-meta">
                  {inv.roleTitle ? <span className="chip">{inv.roleTitle}</span> : null} <Expiry expiresAt={inv.expiresAt} />
                  {inv.status === "opened" ? <span className="muted"> · opened</span> : null}
                </p>
              </div>
              <button
                type="button"
                className="btn sm"
                disabled={accepting !== null}
                onClick={() => panel.acceptSimulation(inv)}
              >
                {acceptLabel(inv.id)}
              </button>
            </li>
          ))}
        </ul>
      )}

      <CodeBox onOpenAttempt={onOpenAttempt} blocked={accepting !== null} />
    </div>
  );
}

function CodeBox({ onOpenAttempt, blocked }: { onOpenAttempt: (attempt: OpenAttempt) => void; blocked: boolean }) {
  const box = useRedeem(onOpenAttempt);
  const id = useId();
  const enabled = box.code !== null && !box.busy && !blocked;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (enabled) box.redeem();
  };
  return (
    <section className="sim-code-box" aria-labelledby={`${id}-title`}>
      <h2 className="section-label" id={`${id}-title`}>
        Have an assignment code?
      </h2>
      <p className="muted">
        Same as the bar at the top of the app. Enter the QRN-XXXX-XXXX code from your employer’s email — it only works for
        this account. The timer starts only when you press Start.
      </p>
      <form className="eng-inline-form" onSubmit={submit} noValidate>
        <input
          className="input mono"
          placeholder="QRN-XXXX-XXXX"
          aria-label="Assignment code"
          spellCheck={false}
          autoComplete="off"
          value={box.field}
          onChange={(e) => box.setField(e.target.value)}
          aria-invalid={box.error ? true : undefined}
        />
        <button type="submit" className="btn ghost" disabled={!enabled}>
          {box.busy ? (
            <>
              <Spinner /> Checking…
            </>
          ) : (
            "Open task"
          )}
        </button>
      </form>
      {box.error ? (
        <p className="error" role="alert">
          {box.error}
        </p>
      ) : null}
    </section>
  );
}
