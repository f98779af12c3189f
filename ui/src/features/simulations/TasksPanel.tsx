import type { OpenAttempt } from "../../shared/attempts";
import { EmptyState } from "../../shared/EmptyState";
import { dateTime, shortTime } from "../../shared/format";
import { Icon } from "../../shared/Icon";
import { Skeleton, Spinner, StatusChip } from "../../shared/Status";
import { taskStatusCard } from "../../shared/tasks";
import { InboxCallout } from "./InboxCallout";
import { InvitationMeta } from "./InvitationMeta";
import { acceptName, acceptedReceipts, attemptMeta, openKind, sealedNotSent } from "./logic";
import { useTasksPanel } from "./usePanels";

export function TasksPanel({
  onOpenAttempt,
  onSignInExpired,
}: {
  onOpenAttempt: (attempt: OpenAttempt) => void;
  onSignInExpired: () => void;
}) {
  const panel = useTasksPanel({ onOpenAttempt, onSignInExpired });
  const { tasks, error, refreshing, loadedAt } = panel;
  const loadedTime = loadedAt !== null ? shortTime(loadedAt) : null;

  return (
    <div className="sim-tasks">
      <div className="sim-toolbar">
        {tasks && !refreshing && loadedTime ? <span className="muted tabular">Updated {loadedTime}</span> : null}
        <span className="spacer" />
        <button type="button" className="btn ghost sm" disabled={refreshing} onClick={panel.refresh}>
          {refreshing ? <Spinner /> : <Icon name="refresh" />}
          {refreshing ? "Refreshing…" : "Refresh"}
        </button>
      </div>

      {error && tasks ? (
        <div className="callout callout-error" role="alert">
          <Icon name="alert" className="callout-icon" />
          <div className="callout-body">
            <p className="callout-title">The list could not be refreshed</p>
            <p>{error}</p>
            {loadedTime ? <p>Showing the list loaded at {loadedTime}.</p> : null}
          </div>
        </div>
      ) : null}

      {tasks && tasks.inboxVerified !== true ? (
        <InboxCallout
          text="Quorin emails a 6-digit code to the address you signed in with. Enter it on {host} once, then refresh this list. Tasks you already accepted stay available below."
          refreshing={refreshing}
          onRefresh={panel.refresh}
          icon
          refreshingLabel
        />
      ) : null}

      <TasksBody panel={panel} onOpenAttempt={onOpenAttempt} />
    </div>
  );
}

function TasksBody({
  panel,
  onOpenAttempt,
}: {
  panel: ReturnType<typeof useTasksPanel>;
  onOpenAttempt: (attempt: OpenAttempt) => void;
}) {
  const { tasks, error, refreshing, receipts } = panel;
  if (!tasks && error) {
    const saved = acceptedReceipts(receipts);
    return (
      <>
        <div className="state-block" role="alert">
          <Icon name="alert" size={24} className="state-icon" />
          <p className="state-title">Your tasks could not be loaded</p>
          <p className="state-body">{error}</p>
          <button type="button" className="btn ghost" disabled={refreshing} onClick={panel.refresh}>
            {refreshing ? (
              <>
                <Spinner /> Trying again…
              </>
            ) : (
              "Try again"
            )}
          </button>
        </div>
        {saved.length > 0 ? (
          <section className="sim-section" aria-labelledby="sim-receipts-title">
            <h2 className="list-title" id="sim-receipts-title">
              Receipts saved on this computer <span className="chip">{saved.length}</span>
            </h2>
            <p className="muted mb-3">These open without a connection.</p>
            <ul className="task-list">
              {saved.map((r) => (
                <li className="task-row" key={r.clientSubmissionId || r.attemptId}>
                  <div className="task-row-main">
                    <p className="task-row-title mono">{r.submissionId ?? r.clientSubmissionId}</p>
                    <p className="task-row-meta">{r.submittedAt ? `Submitted ${dateTime(r.submittedAt)}` : "Submitted"}</p>
                  </div>
                  <StatusChip tone="success" label="Received by Quorin" />
                  <button
                    type="button"
                    className="btn ghost sm"
                    onClick={() => onOpenAttempt({ id: r.attemptId, kind: "authored" })}
                  >
                    Receipt
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ) : null}
      </>
    );
  }
  if (!tasks) {
    return (
      <section className="sim-section" aria-label="Loading engineering tasks" aria-busy="true">
        <ul className="task-list">
          {[0, 1, 2].map((i) => (
            <li className="task-row" key={i}>
              <div className="task-row-main">
                <Skeleton width="40%" height={14} />
                <Skeleton width="60%" height={10} />
              </div>
            </li>
          ))}
        </ul>
      </section>
    );
  }
  if (tasks.attempts.length === 0 && tasks.invitations.length === 0) {
    return (
      <EmptyState
        icon="inbox"
        title="No engineering tasks yet"
        body="When an employer invites you to an engineering task, it appears here. Invitations go to the email you signed in with."
        actionLabel={refreshing ? undefined : "Refresh"}
        onAction={refreshing ? undefined : panel.refresh}
      />
    );
  }
  return (
    <>
      {tasks.invitations.length > 0 ? (
        <section className="sim-section" aria-labelledby="sim-waiting-title">
          <h2 className="list-title" id="sim-waiting-title">
            Waiting for you <span className="chip">{tasks.invitations.length}</span>
          </h2>
          <p className="muted mb-3">Accepting opens the preparation screen. Nothing is timed until you press Start.</p>
          <ul className="task-list">
            {tasks.invitations.map((inv) => (
              <li className="task-row" key={inv.id}>
                <div className="task-row-main">
                  <p className="task-row-title">{inv.roleTitle}</p>
                  <InvitationMeta organizationName={inv.organizationName} minutes={inv.allowedMinutes} expiresAt={inv.expiresAt} />
                </div>
                <button
                  type="button"
                  className="btn sm"
                  aria-label={acceptName(inv)}
                  disabled={panel.accepting !== null}
                  onClick={() => panel.accept(inv.id)}
                >
                  {panel.accepting === inv.id ? (
                    <>
                      <Spinner /> Accepting…
                    </>
                  ) : (
                    "Accept"
                  )}
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      {tasks.attempts.length > 0 ? (
        <section className="sim-section" aria-labelledby="sim-yours-title">
          <h2 className="list-title" id="sim-yours-title">
            Your tasks <span className="chip">{tasks.attempts.length}</span>
          </h2>
          <ul className="task-list">
            {tasks.attempts.map((a) => {
              const card = taskStatusCard(a.status, a.reportReleased, { dueAt: a.dueAt });
              return (
                <li className="task-row" key={a.id}>
                  <div className="task-row-main">
                    <p className="task-row-title">{a.roleTitle}</p>
                    <p className="task-row-meta">{attemptMeta(a)}</p>
                  </div>
                  <div className="task-row-status">
                    {sealedNotSent(a, receipts) ? <StatusChip tone="attention" label="Sealed, not yet sent" /> : null}
                    <StatusChip tone={card.tone} label={card.text} />
                  </div>
                  <button
                    type="button"
                    className={card.open ? "btn sm" : "btn ghost sm"}
                    aria-label={`${card.action}: ${a.roleTitle}`}
                    onClick={() => onOpenAttempt({ id: a.id, kind: openKind(a) })}
                  >
                    {card.action}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
    </>
  );
}
