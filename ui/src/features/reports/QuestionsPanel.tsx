import { useEffect, useId, useRef, useState } from "react";
import { Callout } from "../../shared/Callout";
import { Icon } from "../../shared/Icon";
import { Spinner } from "../../shared/Status";
import {
  answerPieces,
  canAsk,
  citationLabel,
  citationTarget,
  droppedText,
  QUESTION_MAX,
  suggestedQuestions,
  type Answer,
  type Citation,
  type Exchange,
} from "./questions";
import type { Finding, Requirement } from "./report";

export type QuestionsProps = {
  exchanges: readonly Exchange[];
  pending: boolean;
  findings: readonly Finding[];
  requirements: readonly Requirement[];
  online: boolean;
  onAsk: (question: string, id?: number | null) => boolean;
  onOpenFinding: (id: string) => void;
  // Opens the shareable profile preview; its failure is not shown.
  onPreviewProfile: () => void;
  onClose: () => void;
};

export function QuestionsPanel(p: QuestionsProps) {
  const [input, setInput] = useState("");
  const end = useRef<HTMLDivElement>(null);
  const inputId = useId();
  const counterId = useId();
  const ready = p.online && !p.pending && canAsk(input);

  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "nearest" });
  }, [p.exchanges.length, p.pending]);

  const send = () => {
    if (ready && p.onAsk(input)) setInput("");
  };
  const openCitation = (c: Citation) => {
    const target = citationTarget(c, p.findings);
    if (target) p.onOpenFinding(target);
  };

  return (
    <div className="rp-side">
      <div className="rp-side-head">
        <span className="rp-kicker">Ask about this report</span>
        <span className="spacer" />
        <button type="button" className="btn quiet sm" aria-label="Close questions" onClick={p.onClose}>
          <Icon name="x" />
        </button>
      </div>
      <p className="muted">
        Answers use only this report: its findings, limits and your own statement. Each claim cites a finding or a file range you can open.
        Questions are not saved after you close this report.
      </p>
      {p.exchanges.length === 0 ? (
        <div className="rp-suggestions">
          {suggestedQuestions(p.requirements).map((q) => (
            <button key={q} type="button" className="btn ghost sm" disabled={!p.online || p.pending} onClick={() => p.onAsk(q)}>
              {q}
            </button>
          ))}
        </div>
      ) : null}
      <ol className="rp-exchanges">
        {p.exchanges.map((e) => (
          <li key={e.id} className="rp-exchange">
            <p className="rp-question">{e.question}</p>
            {e.state === "pending" ? (
              <p className="row muted" role="status">
                <Spinner /> Reading the report…
              </p>
            ) : e.state === "failed" ? (
              <Callout
                tone="error"
                title="No answer"
                actions={
                  <button type="button" className="btn ghost sm" disabled={!p.online || p.pending} onClick={() => p.onAsk(e.question, e.id)}>
                    Ask again
                  </button>
                }
              >
                <p>{e.error}</p>
              </Callout>
            ) : (
              <AnswerView answer={e.answer} findings={p.findings} onOpen={openCitation} onPreviewProfile={p.onPreviewProfile} />
            )}
          </li>
        ))}
      </ol>
      <div ref={end} />
      <form
        className="rp-ask"
        onSubmit={(e) => {
          e.preventDefault();
          send();
        }}
      >
        <textarea
          id={inputId}
          className="textarea"
          rows={2}
          aria-label="Your question"
          aria-describedby={counterId}
          placeholder={p.online ? "Ask about this report's evidence" : "Reconnect to ask a question"}
          disabled={!p.online}
          value={input}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              send();
            }
          }}
        />
        <div className="row">
          <span id={counterId} className={input.length > QUESTION_MAX ? "muted rp-counter over" : "muted rp-counter"}>
            {input.length}/{QUESTION_MAX}
          </span>
          <span className="spacer" />
          <button type="submit" className="btn sm" disabled={!ready}>
            {p.pending ? <Spinner /> : null} Ask
          </button>
        </div>
      </form>
    </div>
  );
}

function AnswerView({
  answer: a,
  findings,
  onOpen,
  onPreviewProfile,
}: {
  answer: Answer;
  findings: readonly Finding[];
  onOpen: (c: Citation) => void;
  onPreviewProfile: () => void;
}) {
  const dropped = droppedText(a.droppedCitations);
  return (
    <div className="rp-answer">
      <p className="rp-answer-text">
        {answerPieces(a.answer, a.citations.length).map((piece, i) => {
          if ("text" in piece) return <span key={i}>{piece.text}</span>;
          const c = a.citations[piece.citation - 1];
          return (
            <button key={i} type="button" className="rp-cite" title={`Open ${citationLabel(c, findings)}`} onClick={() => onOpen(c)}>
              {piece.citation}
            </button>
          );
        })}
      </p>
      {a.insufficientEvidence && !a.refused ? (
        <p className="rp-insufficient">
          <Icon name="circle" /> <strong>This report does not contain enough evidence to answer fully.</strong> Missing evidence here is not
          evidence of missing ability.
        </p>
      ) : null}
      {a.citations.length > 0 ? (
        <ol className="rp-sources">
          {a.citations.map((c, i) => (
            <li key={i}>
              <button type="button" className="link-btn mono" onClick={() => onOpen(c)}>
                {citationLabel(c, findings)}
              </button>
              <span className="muted">{c.kind === "finding" ? " · finding" : " · file range"}</span>
              <span className="sr-only"> source {i + 1}</span>
            </li>
          ))}
        </ol>
      ) : null}
      {dropped ? <p className="muted">{dropped}</p> : null}
      {a.action?.kind === "preview_profile" ? (
        <button type="button" className="btn ghost sm" onClick={onPreviewProfile}>
          <Icon name="external" /> {a.action.label}
        </button>
      ) : null}
    </div>
  );
}
