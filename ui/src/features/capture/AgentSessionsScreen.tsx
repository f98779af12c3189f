import { useState } from "react";
import { adapterNamesText, notObservedText, sendCountsText, snapshotText, type CaptureSessionRow } from "../../shared/capture";
import { Callout } from "../../shared/Callout";
import { EmptyState } from "../../shared/EmptyState";
import { Icon } from "../../shared/Icon";
import { relativeTime } from "../../shared/projects";
import { Skeleton, Spinner, StatusChip } from "../../shared/Status";
import { CopyCommand } from "../../shared/TaskWidgets";
import { citedCount, hasCards, inlineCode, rowStatus, rowTitle } from "./logic";
import { useAgentSessions, useSessionCards } from "./useAgentSessions";

export function AgentSessionsScreen() {
  const s = useAgentSessions();
  // Rows are told apart by the CLI's id, so a refresh keeps each row's cards as they were.
  const [shown, setShown] = useState<ReadonlySet<string>>(new Set());
  const toggle = (id: string) =>
    setShown((set) => {
      const next = new Set(set);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <div className="page">
      <header className="page-head">
        <div>
          <h1 className="page-title">Agent sessions</h1>
          <p className="page-sub">
            Local capture sessions started with the Quorin CLI. Only activity inside those sessions and installed hooks is recorded.
          </p>
        </div>
        <span className="spacer" />
        <button type="button" className="btn ghost" aria-label="Refresh" disabled={s.loading} onClick={s.refresh}>
          {s.loading ? <Spinner /> : <Icon name="refresh" />}
        </button>
      </header>
      {s.error ? (
        <Callout
          tone="error"
          className="mb-4"
          actions={
            <button type="button" className="btn ghost sm" onClick={s.refresh}>
              Try again
            </button>
          }
        >
          <p>{s.error}</p>
        </Callout>
      ) : s.cliStateRoot !== null ? (
        <p className="muted mb-4">
          CLI state on this computer: <span className="mono">{s.cliStateRoot}</span>
        </p>
      ) : null}
      {s.loading && s.rows === null ? (
        <Skeleton width="70%" height={14} />
      ) : s.rows === null ? null : s.rows.length === 0 ? (
        <div className="cp-empty">
          <EmptyState
            icon="inbox"
            title="No capture sessions yet"
            body="Sessions appear here only after you start a capture session in a connected project with hooks installed."
          />
          <CopyCommand text="quorin session start" label="Start a capture session" />
        </div>
      ) : (
        <ul className="task-list cp-rows" aria-label="Capture sessions">
          {s.rows.map((row) => (
            <SessionRow
              key={row.clientSessionId}
              row={row}
              cardsShown={shown.has(row.clientSessionId)}
              onToggle={() => toggle(row.clientSessionId)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}

function SessionRow({ row, cardsShown, onToggle }: { row: CaptureSessionRow; cardsShown: boolean; onToggle: () => void }) {
  const status = rowStatus(row);
  const panelId = `cards-${row.clientSessionId}`;
  const when = row.stoppedAt ? ` · stopped ${relativeTime(row.stoppedAt)}` : ` · started ${relativeTime(row.startedAt)}`;
  return (
    <li className="cp-row">
      <div className="task-row">
        <div className="task-row-main">
          <p className="task-row-title">{rowTitle(row)}</p>
          <p className="task-row-meta">
            {adapterNamesText(row.adapters)} · {row.rootDisplay}
            {when} · {sendCountsText(row)}
          </p>
          <p className="muted">{notObservedText(row.coverage)}</p>
        </div>
        <div className="task-row-status row">
          {hasCards(row) ? (
            <button type="button" className="btn ghost sm" aria-expanded={cardsShown} aria-controls={panelId} onClick={onToggle}>
              {cardsShown ? "Hide cards" : "Session cards"}
            </button>
          ) : (
            <span className="muted">Not on Quorin yet</span>
          )}
          <StatusChip tone={status.tone} label={status.label} />
        </div>
      </div>
      {cardsShown && row.serverSessionId ? (
        <div id={panelId} className="cp-cards">
          <SessionCards serverSessionId={row.serverSessionId} />
        </div>
      ) : null}
    </li>
  );
}

function SessionCards({ serverSessionId }: { serverSessionId: string }) {
  const { state, retry } = useSessionCards(serverSessionId);
  if (state.status === "loading") return <Skeleton width="60%" height={14} />;
  if (state.status === "error") {
    return (
      <Callout
        tone="error"
        actions={
          <button type="button" className="btn ghost sm" onClick={retry}>
            Try again
          </button>
        }
      >
        <p>{state.message}</p>
      </Callout>
    );
  }
  const c = state.cards;
  const lead = [snapshotText(c.snapshot), c.modelNote].filter(Boolean).join(" ");
  return (
    <div className="cp-cards-body">
      {lead ? <p className="muted">{lead}</p> : null}
      {c.cards.map((card, i) => (
        <section key={`${card.key}-${i}`} className="cp-card" data-card={card.key} data-status={card.status} aria-label={card.title}>
          <div className="row">
            <h3 className="eng-h3 cp-card-title">{card.title}</h3>
            {card.status === "observed" ? (
              <StatusChip tone="neutral" label="From recorded events" />
            ) : (
              <StatusChip tone="muted" label="Not enough evidence" />
            )}
          </div>
          {card.status === "observed" ? (
            <ul className="eng-bullets">
              {card.claims.map((claim, j) => (
                <li key={j}>
                  {inlineCode(claim.text).map((piece, k) =>
                    piece.code ? (
                      <code key={k}>{piece.text}</code>
                    ) : (
                      <span key={k}>{piece.text}</span>
                    ),
                  )}{" "}
                  <span className="muted">{citedCount(claim.citations.length)}</span>
                </li>
              ))}
            </ul>
          ) : (
            <p>
              {c.abstainLead} {card.abstention ?? ""}
            </p>
          )}
          {card.note ? <p className="muted">{card.note}</p> : null}
        </section>
      ))}
      {c.doesNotEstablish.length > 0 ? (
        <details className="eng-disclosure">
          <summary>What these cards do not establish</summary>
          <ul className="eng-bullets">
            {c.doesNotEstablish.map((t, i) => (
              <li key={i}>{t}</li>
            ))}
          </ul>
        </details>
      ) : null}
      {c.note ? <p className="muted">{c.note}</p> : null}
    </div>
  );
}
