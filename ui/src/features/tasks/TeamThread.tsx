import { useEffect, useId, useRef } from "react";
import { EmptyState } from "../../shared/EmptyState";
import { shortTime } from "../../shared/format";
import { EvidenceTag } from "../../shared/Status";
import type { Message, Teammate } from "./detail";
import { bySeq, senderOf } from "./logic";
import { useThread } from "./useThread";

export function TeamThread({
  attemptId,
  teammates,
  messages,
  onMessages,
}: {
  attemptId: string;
  teammates: Teammate[];
  messages: Message[];
  onMessages: (messages: Message[]) => void;
}) {
  const thread = useThread(attemptId, onMessages);
  const composerId = useId();
  const feed = useRef<HTMLDivElement>(null);
  const sorted = bySeq(messages);
  useEffect(() => {
    const el = feed.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages.length]);

  return (
    <div className="eng-thread">
      <p className="muted">
        The team is simulated. Replies are written by the Quorin server from the task’s scenario, and your messages are
        part of what the hiring team reviews.
      </p>
      {teammates.length > 0 ? (
        <ul className="eng-roster">
          {teammates.map((t) => (
            <li key={t.id}>
              <span className="strong">{t.name}</span> <span className="muted">· {t.title}</span>
              {t.askAbout ? <p className="muted">Ask about: {t.askAbout}</p> : null}
            </li>
          ))}
        </ul>
      ) : null}
      <div className="eng-feed" aria-live="polite" ref={feed}>
        {sorted.length === 0 ? (
          <EmptyState icon="chat" title="No messages yet" body="Your lead's kickoff appears here when the task starts." />
        ) : (
          sorted.map((m) => {
            const who = senderOf(m, teammates);
            const mine = m.sender === "candidate";
            return (
              <article key={m.id} className={mine ? "eng-message mine" : "eng-message"}>
                <header className="eng-message-head">
                  <span className="strong">{who.name}</span>
                  {who.subtitle ? <span className="muted"> · {who.subtitle}</span> : null}
                  {mine ? null : <EvidenceTag kind="generated" label="Teammate" />}
                  <span className="spacer" />
                  <time className="muted tabular" dateTime={m.created_at}>
                    {shortTime(m.created_at)}
                  </time>
                </header>
                <p className="eng-message-body">{m.body}</p>
              </article>
            );
          })
        )}
      </div>
      {thread.error ? (
        <p className="error" role="alert">
          {thread.error}
        </p>
      ) : null}
      <form
        className="eng-composer"
        onSubmit={(e) => {
          e.preventDefault();
          thread.send();
        }}
      >
        <label className="sr-only" htmlFor={composerId}>
          Message to the team
        </label>
        <textarea
          id={composerId}
          className="textarea"
          rows={3}
          maxLength={4000}
          placeholder="Message the team (Ctrl+Enter to send)"
          value={thread.draft}
          onChange={(e) => thread.setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              thread.send();
            }
          }}
        />
        <button type="submit" className="btn" disabled={thread.draft.trim() === "" || thread.sending}>
          {thread.sending ? "Sending…" : "Send"}
        </button>
      </form>
    </div>
  );
}
