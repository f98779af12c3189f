import { useId, useState } from "react";
import { errorText, reportClient } from "../../bridge";
import { Callout } from "../../shared/Callout";
import { Dialog } from "../../shared/Dialog";
import { useAlive } from "../../shared/useAlive";
import { hasProposedReading, NOTE_INPUT_LIMIT, NOTE_KINDS, NOTE_TEXTS, noteBody, noteProblems, type NoteKind } from "./notes";
import { activeNotes, lineRange, type Finding, type Note } from "./report";

type Draft = {
  kind: NoteKind;
  text: string;
  proposed: string;
  tried: boolean;
  previewing: boolean;
  saving: boolean;
  saveError: string | null;
};

const NOT_VERIFIED = "· your statement, not verified by Quorin";

// The candidate's own statements beside one finding: the notes that stand, a form to
// add one, its preview and the withdrawal of a note. The report itself never changes.
export function FindingNotes({
  projectId,
  repo,
  finding,
  notes,
  online,
  onChanged,
}: {
  projectId: string;
  repo: string;
  finding: Finding;
  notes: readonly Note[];
  online: boolean;
  onChanged: () => Promise<void>;
}) {
  const [draft, setDraft] = useState<Draft | null>(null);
  const [withdrawing, setWithdrawing] = useState<{ note: Note; busy: boolean; error: string | null } | null>(null);
  const alive = useAlive();
  const active = activeNotes(notes, finding.id);

  const open = (kind: NoteKind) => setDraft({ kind, text: "", proposed: "", tried: false, previewing: false, saving: false, saveError: null });
  const change = (patch: Partial<Draft>) => setDraft((d) => (d ? { ...d, ...patch } : d));

  const save = async () => {
    if (!draft || draft.saving || !online) return;
    change({ saving: true, saveError: null });
    const body = noteBody(draft.kind, draft.text, draft.proposed);
    try {
      await reportClient.addNote(projectId, repo, finding.id, body.kind, body.reason, body.proposed);
      if (!alive.current) return;
      setDraft(null);
      await onChanged();
    } catch (e) {
      if (alive.current) change({ saving: false, saveError: errorText(e) });
    }
  };

  const withdraw = async () => {
    if (!withdrawing || withdrawing.busy || !online) return;
    setWithdrawing({ ...withdrawing, busy: true, error: null });
    try {
      await reportClient.withdrawNote(withdrawing.note.id);
      if (!alive.current) return;
      setWithdrawing(null);
      await onChanged();
    } catch (e) {
      if (alive.current) setWithdrawing((w) => (w ? { ...w, busy: false, error: errorText(e) } : w));
    }
  };

  return (
    <div className="rp-notes">
      {active.length === 0 ? (
        <p className="muted">No notes. Notes appear beside the finding, labelled as your statement.</p>
      ) : (
        active.map((n) => (
          <div className="rp-statement" key={n.id}>
            <p className="rp-statement-label">
              {n.kindLabel} <span className="muted">{NOT_VERIFIED}</span>
            </p>
            <p className="rp-note-text">{n.text}</p>
            {n.proposedInterpretation ? (
              <p>
                <strong>Proposed reading: </strong>
                {n.proposedInterpretation}
              </p>
            ) : null}
            {n.status === "resolved" && n.resolutionNote ? <p className="muted">Resolved: {n.resolutionNote}</p> : null}
            {n.status === "open" ? (
              <button type="button" className="link-btn" onClick={() => setWithdrawing({ note: n, busy: false, error: null })}>
                Withdraw note
              </button>
            ) : null}
          </div>
        ))
      )}

      {draft ? (
        <NoteForm draft={draft} onChange={change} onCancel={() => setDraft(null)} />
      ) : (
        <>
          <div className="eng-actions">
            {NOTE_KINDS.map((kind) => (
              <button key={kind} type="button" className="btn ghost sm" disabled={!online} onClick={() => open(kind)}>
                {NOTE_TEXTS[kind].button}
              </button>
            ))}
          </div>
          {!online ? <p className="muted mt-2">Reconnect to add a note.</p> : null}
        </>
      )}

      {draft?.previewing ? (
        <Dialog
          title="Preview your note"
          onClose={() => {
            if (!draft.saving) change({ previewing: false });
          }}
          actions={[
            { label: "Keep editing", kind: "ghost", disabled: draft.saving, onClick: () => change({ previewing: false }) },
            { label: "Save note", disabled: draft.saving || !online, busyLabel: draft.saving ? "Saving…" : undefined, onClick: () => void save() },
          ]}
        >
          <p>This is how the finding and your note will appear in the report.</p>
          <div className="rp-preview-finding">
            {finding.methodLabel ? <span className="chip">{finding.methodLabel}</span> : null}
            <p>{finding.claim}</p>
            <p className="mono muted">{lineRange(finding)}</p>
          </div>
          <div className="rp-statement">
            <p className="rp-statement-label">
              {NOTE_TEXTS[draft.kind].preview} <span className="muted">{NOT_VERIFIED}</span>
            </p>
            <p className="rp-note-text">{draft.text.trim()}</p>
            {draft.proposed.trim() && hasProposedReading(draft.kind) ? (
              <p>
                <strong>Proposed reading: </strong>
                {draft.proposed.trim()}
              </p>
            ) : null}
          </div>
          {!online ? (
            <p className="pj-inline-error" role="alert">
              Reconnect to save. Your note is kept here until you do.
            </p>
          ) : null}
          {draft.saveError ? (
            <Callout tone="error" title="The note was not saved" className="mt-3">
              <p>{draft.saveError}</p>
            </Callout>
          ) : null}
        </Dialog>
      ) : null}

      {withdrawing ? (
        <Dialog
          title="Withdraw this note?"
          onClose={() => {
            if (!withdrawing.busy) setWithdrawing(null);
          }}
          actions={[
            { label: "Keep note", kind: "ghost", disabled: withdrawing.busy, onClick: () => setWithdrawing(null) },
            {
              label: "Withdraw note",
              kind: "danger",
              disabled: withdrawing.busy || !online,
              busyLabel: withdrawing.busy ? "Withdrawing…" : undefined,
              onClick: () => void withdraw(),
            },
          ]}
        >
          <p>The note stops appearing beside the finding. Its history is kept, and you can add a new note at any time.</p>
          {withdrawing.error ? (
            <p className="pj-inline-error" role="alert">
              {withdrawing.error}
            </p>
          ) : null}
        </Dialog>
      ) : null}
    </div>
  );
}

function NoteForm({ draft, onChange, onCancel }: { draft: Draft; onChange: (patch: Partial<Draft>) => void; onCancel: () => void }) {
  const texts = NOTE_TEXTS[draft.kind];
  const problems = noteProblems(draft.kind, draft.text, draft.proposed);
  const shown = draft.tried && problems.length > 0;
  const mainId = useId();
  const errorId = useId();
  const readingId = useId();
  return (
    <form
      className="rp-note-form"
      aria-label={texts.title}
      onSubmit={(e) => {
        e.preventDefault();
        onChange({ tried: true, previewing: problems.length === 0 });
      }}
    >
      <h4 className="eng-h3">{texts.title}</h4>
      <p className="muted">Your note is shown beside the finding, labelled as your statement. The finding itself stays exactly as Quorin wrote it.</p>
      <label className="field mt-2" htmlFor={mainId}>
        <span>{texts.label}</span>
      </label>
      <textarea
        id={mainId}
        className="textarea"
        rows={4}
        maxLength={NOTE_INPUT_LIMIT}
        placeholder={texts.placeholder}
        value={draft.text}
        aria-invalid={shown || undefined}
        aria-describedby={shown ? errorId : undefined}
        onChange={(e) => onChange({ text: e.target.value })}
      />
      {hasProposedReading(draft.kind) ? (
        <>
          <label className="field mt-2" htmlFor={readingId}>
            <span>How should it read instead?{draft.kind === "inaccurate" ? " Optional" : ""}</span>
          </label>
          <textarea
            id={readingId}
            className="textarea"
            rows={3}
            maxLength={NOTE_INPUT_LIMIT}
            placeholder={draft.kind === "correction" ? "Write the interpretation you propose instead." : undefined}
            value={draft.proposed}
            onChange={(e) => onChange({ proposed: e.target.value })}
          />
        </>
      ) : null}
      {shown ? (
        <p className="pj-inline-error" id={errorId} role="alert">
          {problems.join(" ")}
        </p>
      ) : null}
      <div className="eng-actions">
        <button type="button" className="btn quiet sm" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="btn sm">
          Preview note
        </button>
      </div>
    </form>
  );
}
