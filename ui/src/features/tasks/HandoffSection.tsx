import { useId } from "react";
import type { Prompt } from "./detail";
import { STATUS_LABELS } from "./drafts";
import { AI_USE, ANSWER_LIMIT } from "./logic";
import type { Drafts } from "./useDrafts";

const AI_PROMPT: Prompt = {
  field: AI_USE,
  label: "AI assistance (optional)",
  help: "If you used an AI assistant, say how. This is recorded as your statement; it is not checked or scored on its own.",
};

export function HandoffSection({ prompts, drafts }: { prompts: Prompt[]; drafts: Drafts }) {
  return (
    <div className="eng-handoff">
      <p className="muted">
        {drafts.restore === "failed"
          ? "Answers saved earlier on this computer could not be read. What you type now is still sent to Quorin."
          : "Saved on this computer as you type, then sent to Quorin. You can close the app and come back."}
      </p>
      {[...prompts.filter((p) => p.field !== AI_USE), AI_PROMPT].map((prompt) => (
        <HandoffField key={prompt.field} prompt={prompt} drafts={drafts} />
      ))}
    </div>
  );
}

function HandoffField({ prompt, drafts }: { prompt: Prompt; drafts: Drafts }) {
  const id = useId();
  const entry = drafts.entries[prompt.field];
  if (!entry) return null;
  const loading = drafts.restore === "loading";
  return (
    <div className="eng-handoff-field">
      <div className="eng-handoff-head">
        <label className="strong" htmlFor={id}>
          {prompt.label}
        </label>
        <span className="spacer" />
        {loading ? (
          <span className="muted">Loading what this computer saved…</span>
        ) : entry.status === "error" ? (
          <button type="button" className="link-btn eng-draft-error" onClick={() => drafts.sendAgain(prompt.field)}>
            {STATUS_LABELS.error}. Send again
          </button>
        ) : (
          <span className={`muted eng-draft-status eng-draft-${entry.status}`}>
            {STATUS_LABELS[entry.status]}
          </span>
        )}
      </div>
      {prompt.help ? <p className="muted">{prompt.help}</p> : null}
      <textarea
        id={id}
        className="textarea"
        rows={4}
        maxLength={ANSWER_LIMIT}
        disabled={loading}
        value={entry.body}
        onChange={(e) => drafts.change(prompt.field, e.target.value)}
      />
      {entry.conflict ? (
        <div className="callout callout-attention" role="alert">
          <div className="callout-body">
            <p className="callout-title">This answer was changed in another window</p>
            <p className="eng-conflict-text">{entry.conflict.body === "" ? "(empty)" : entry.conflict.body}</p>
            <div className="callout-actions">
              <button type="button" className="btn ghost sm" onClick={() => drafts.useTheirs(prompt.field)}>
                Use that version
              </button>
              <button type="button" className="btn sm" onClick={() => drafts.keepMine(prompt.field)}>
                Keep mine
              </button>
            </div>
          </div>
        </div>
      ) : null}
    </div>
  );
}
