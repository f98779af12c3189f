import { useEffect, useRef, useState } from "react";
import { Callout } from "../../shared/Callout";
import { EmptyState } from "../../shared/EmptyState";
import { shortTime } from "../../shared/format";
import { Skeleton, Spinner, EvidenceTag } from "../../shared/Status";
import { useOperations } from "./operations";
import {
  avatarLetter,
  bySeq,
  clientMessageId,
  decodeThread,
  dockState,
  messageAuthor,
  messageLabel,
  scenarioMessages,
  teammateName,
  type Thread,
} from "./thread";
import { useRunner } from "./useRunner";
import type { ThreadState } from "./useThread";

const MAX_MESSAGE = 4_000;

function Avatar({ name, large }: { name: string; large?: boolean }) {
  return (
    <span className={large ? "aw-avatar large" : "aw-avatar"} aria-hidden="true">
      {avatarLetter(name)}
    </span>
  );
}

function Composer({ attemptId, thread, onThread }: { attemptId: string; thread: Thread; onThread: (t: Thread) => void }) {
  const ops = useOperations();
  const [to, setTo] = useState<string | null>(null);
  const [text, setText] = useState("");
  const { busy, error, run } = useRunner();
  const recipient = thread.teammates.find((t) => t.id === to) ?? thread.teammates[0] ?? null;
  const canSend = text.trim() !== "" && recipient !== null && !busy;
  const send = () => {
    if (!canSend || !recipient) return;
    void run(async () => {
      onThread(decodeThread(await ops.sendTeam(attemptId, recipient.id, text, clientMessageId())));
      setText("");
    });
  };
  return (
    <>
      {error ? <p className="error aw-meta" role="alert">Not sent: {error}</p> : null}
      <div className="aw-composer">
        {thread.teammates.length > 1 ? (
          <label className="aw-send-to">
            <span className="sr-only">Send to</span>
            <select className="input" value={recipient?.id ?? ""} onChange={(e) => setTo(e.target.value)} aria-label="Send to">
              {thread.teammates.map((t) => (
                <option key={t.id} value={t.id}>
                  To {t.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <textarea
          className="textarea"
          rows={3}
          aria-label="Message to a coworker"
          placeholder={recipient ? `Message ${recipient.name}, an AI coworker` : undefined}
          maxLength={MAX_MESSAGE}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              send();
            }
          }}
        />
        <div className="aw-row">
          <span className="muted aw-meta">
            <kbd>Ctrl</kbd> + <kbd>Enter</kbd> to send
          </span>
          <span className="spacer" />
          <button type="button" className="btn sm" disabled={!canSend} onClick={send}>
            {busy ? (
              <>
                <Spinner /> Sending…
              </>
            ) : (
              "Send"
            )}
          </button>
        </div>
      </div>
    </>
  );
}

function ThreadMessages({ thread }: { thread: Thread }) {
  const box = useRef<HTMLDivElement>(null);
  const count = thread.messages.length;
  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [count]);
  return (
    <div className="aw-thread" ref={box} aria-live="polite">
      {count === 0 ? (
        <EmptyState
          icon="chat"
          title="No messages yet"
          body="Ask a coworker when something in the brief is unclear. Your messages are part of what the hiring team reviews."
        />
      ) : (
        bySeq(thread.messages).map((m) => {
          const label = messageLabel(m);
          return (
            <div key={m.id} className={m.sender === "candidate" ? "aw-message mine" : "aw-message"}>
              <p className="aw-message-head">
                <strong>{messageAuthor(thread, m)}</strong>
                {label ? <EvidenceTag kind="generated" label={label} /> : null}
                <span className="muted">{shortTime(m.createdAt)}</span>
              </p>
              <p className="aw-pre">{m.body}</p>
            </div>
          );
        })
      )}
    </div>
  );
}

export function DockBody({ attemptId, state }: { attemptId: string; state: ThreadState }) {
  const dock = dockState(state.thread, state.error);
  if (dock.kind === "loading") {
    return (
      <div role="status" aria-label="Loading coworkers" className="aw-skeletons">
        <Skeleton height={36} />
        <Skeleton height={60} />
      </div>
    );
  }
  if (dock.kind === "unreachable") {
    return (
      <Callout
        tone="error"
        icon="alert"
        title="AI coworkers are unavailable"
        actions={
          <button type="button" className="btn ghost sm" onClick={state.reload}>
            Try again
          </button>
        }
      >
        <p>Quorin could not load the team thread, so nothing can be sent or received right now. No reply is shown until Quorin answers.</p>
        <p className="mono aw-meta">{dock.error}</p>
      </Callout>
    );
  }
  const thread = state.thread!;
  if (dock.kind === "none") {
    return <EmptyState icon="chat" title="No coworkers in this task" body="This scenario has no simulated teammates. Everything you need is in the brief." />;
  }
  return (
    <div className="aw-dock-body">
      <ul className="aw-roster" aria-label="Coworkers">
        {thread.teammates.map((t) => (
          <li key={t.id}>
            <Avatar name={t.name} />
            <div>
              <p className="strong">{t.name}</p>
              <p className="muted aw-meta">{t.title}</p>
            </div>
            <EvidenceTag kind="generated" label="AI coworker" />
          </li>
        ))}
      </ul>
      {dock.kind === "notes_only" ? (
        <p className="aw-dock-note">
          The AI model behind the coworkers is not available. Replies now come from the scenario's written notes and are labelled
          “From scenario notes”.
        </p>
      ) : null}
      {dock.kind === "closed" ? <p className="aw-dock-note">The thread is closed. It stays readable.</p> : null}
      <ThreadMessages thread={thread} />
      {thread.open ? <Composer attemptId={attemptId} thread={thread} onThread={state.setThread} /> : null}
    </div>
  );
}

export function InboxView({ state }: { state: ThreadState }) {
  const { thread, error } = state;
  return (
    <div className="aw-view">
      <h2 className="page-title">Inbox</h2>
      <p className="page-sub">Messages the scenario sends you during the task. Reply to any coworker in the dock on the right.</p>
      {thread?.eventDisclosure ? <p className="muted mt-2">{thread.eventDisclosure}</p> : null}
      <div className="mt-4">
        {thread ? (
          scenarioMessages(thread).length === 0 ? (
            <EmptyState
              icon="inbox"
              title="No scenario messages yet"
              body="When the scenario sends you something, it appears here and in the coworker dock."
            />
          ) : (
            scenarioMessages(thread).map((m) => (
              <article key={m.id} className="aw-inbox-item">
                <p className="aw-message-head">
                  <strong>{teammateName(thread, m.teammateId)}</strong>
                  <EvidenceTag kind="generated" label="Scenario message" />
                  <span className="muted">{shortTime(m.createdAt)}</span>
                </p>
                <p className="aw-pre">{m.body}</p>
              </article>
            ))
          )
        ) : error ? (
          <EmptyState icon="inbox" title="The inbox could not load" body={error} actionLabel="Try again" onAction={state.reload} />
        ) : (
          <p className="muted">
            <Spinner /> Loading messages…
          </p>
        )}
      </div>
    </div>
  );
}

export function TeamView({ state }: { state: ThreadState }) {
  const { thread, error } = state;
  return (
    <div className="aw-view">
      <h2 className="page-title">Team</h2>
      <p className="page-sub">
        Every coworker here is an AI coworker: a simulated teammate whose replies are generated from the scenario. Your messages
        are part of what the hiring team reviews.
      </p>
      <div className="mt-4">
        {thread ? (
          thread.teammates.length === 0 ? (
            <EmptyState icon="chat" title="No coworkers in this task" body="This scenario has no simulated teammates." />
          ) : (
            thread.teammates.map((t) => (
              <article key={t.id} className="aw-teammate">
                <Avatar name={t.name} large />
                <div>
                  <p className="aw-message-head">
                    <strong>{t.name}</strong>
                    <EvidenceTag kind="generated" label="AI coworker" />
                  </p>
                  <p className="muted">{t.title}</p>
                  {t.responsibilities !== "" ? <p className="aw-pre mt-2">{t.responsibilities}</p> : null}
                  {t.topics.length > 0 ? <p className="mt-2">Ask about {t.topics.join(", ")}.</p> : null}
                </div>
              </article>
            ))
          )
        ) : error ? (
          <EmptyState icon="chat" title="The team could not load" body={error} actionLabel="Try again" onAction={state.reload} />
        ) : (
          <p className="muted">
            <Spinner /> Loading the team…
          </p>
        )}
      </div>
    </div>
  );
}
