import { useEffect, useRef } from "react";
import { EmptyState } from "../../shared/EmptyState";
import { EvidenceTag } from "../../shared/Status";
import { messageTime, senderOf } from "./chat";
import { useTeamChat } from "./useTeamChat";

// The scenario's simulated teammates and the thread with them.
export function TeamChat({ sessionId }: { sessionId: string | null }) {
  const chat = useTeamChat(sessionId);
  const feed = useRef<HTMLDivElement>(null);
  const scrolled = useRef(false);
  const selected = chat.teammates.find((t) => t.id === chat.selected) ?? null;
  const empty = chat.teammates.length === 0 && chat.messages.length === 0;

  useEffect(() => {
    if (scrolled.current || !feed.current || chat.messages.length === 0) return;
    scrolled.current = true;
    feed.current.scrollTop = feed.current.scrollHeight;
  }, [chat.messages.length]);

  return (
    <section className="wb-chat">
      <h3 className="wb-panel-title">
        Teammates <EvidenceTag kind="generated" label="Simulated" />
      </h3>
      <p className="muted">
        Everyone here except you is <strong>simulated</strong> — scripted by the scenario, not a real coworker. Your own
        messages are observed evidence.
      </p>
      {chat.loaded && !chat.online ? (
        <div className="callout callout-attention mt-2">
          <div className="callout-body">
            <EvidenceTag kind="attention" label="Offline" />{" "}
            Cannot reach the platform. Your draft stays here until you reconnect and send it.
          </div>
          <button type="button" className="btn ghost sm" onClick={chat.reload}>
            Retry
          </button>
        </div>
      ) : null}
      {chat.error && chat.loaded && chat.online ? (
        <p className="error" role="alert">
          {chat.error}
        </p>
      ) : null}
      {chat.loaded && chat.teammates.length > 0 ? (
        <div className="wb-tabs wb-people" role="tablist" aria-label="Stakeholders">
          {chat.teammates.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={t.id === chat.selected}
              className={t.id === chat.selected ? "wb-tab active" : "wb-tab"}
              title={t.role}
              onClick={() => chat.setSelected(t.id)}
            >
              {t.name}
            </button>
          ))}
        </div>
      ) : null}
      {chat.loaded && empty ? (
        <EmptyState
          icon="chat"
          title="No team thread"
          body="The scenario team thread could not load. Your work is unaffected — try loading it again."
          actionLabel="Retry"
          onAction={chat.reload}
        />
      ) : (
        <div className="wb-feed" ref={feed}>
          {chat.messages.map((m) => {
            const who = senderOf(m, chat.teammates);
            return (
              <article key={m.id} className={m.sender === "candidate" ? "wb-msg own" : "wb-msg"}>
                <header className="wb-msg-head">
                  <span className="strong">{who.name}</span>
                  {who.role ? <span className="muted"> · {who.role}</span> : null}
                  {m.sender !== "candidate" ? <EvidenceTag kind="generated" label="Teammate" /> : null}
                  <span className="spacer" />
                  <time className="muted" dateTime={m.createdAt}>
                    {messageTime(m.createdAt)}
                  </time>
                </header>
                <p className="wb-msg-body">{m.body}</p>
              </article>
            );
          })}
        </div>
      )}
      <form
        className="wb-composer"
        onSubmit={(e) => {
          e.preventDefault();
          void chat.send();
        }}
      >
        <input
          className="input"
          aria-label="Message the simulated team"
          placeholder={selected ? `Message ${selected.name}…` : "Ask the team…"}
          value={chat.draft}
          disabled={!selected || chat.sending}
          onChange={(e) => chat.setDraft(e.target.value)}
        />
        <button type="submit" className="btn sm" disabled={chat.draft.trim() === "" || !selected || chat.sending}>
          {chat.sending ? "Sending…" : "Send"}
        </button>
      </form>
    </section>
  );
}
