import { Callout } from "../../shared/Callout";
import { Icon } from "../../shared/Icon";
import { Spinner } from "../../shared/Status";
import {
  canOpen,
  checkTone,
  EDITORS,
  editorLabel,
  editorMissing,
  editorTooltip,
  excerptLines,
  neitherEditor,
  sourceNote,
  type Editors,
} from "./evidence";
import { FindingNotes } from "./FindingNotes";
import { lineRange, shortRevision, type Finding, type Note } from "./report";
import { useEditors, useEvidenceCheck } from "./useEvidenceCheck";

export type EvidenceProps = {
  projectId: string;
  repo: string;
  commitSha: string;
  finding: Finding;
  notes: readonly Note[];
  online: boolean;
  backLabel: string | null;
  onBack: () => void;
  onClose: () => void;
  onNotesChanged: () => Promise<void>;
};

export function EvidencePanel(p: EvidenceProps) {
  const f = p.finding;
  const editors = useEditors();
  // The comparison starts afresh for another finding or other cited lines; a quiet
  // refresh that brings the same ones keeps it.
  const checked = [p.projectId, f.id, f.path, f.startLine, f.endLine, f.citedSha256, f.fileBlobSha ?? ""].join("\u0000");
  return (
    <div className="rp-side">
      <div className="rp-side-head">
        {p.backLabel ? (
          <button type="button" className="btn quiet sm" onClick={p.onBack}>
            <Icon name="arrow-left" /> {p.backLabel}
          </button>
        ) : (
          <span className="rp-kicker">Evidence</span>
        )}
        <span className="spacer" />
        <button type="button" className="btn quiet sm" aria-label="Close evidence panel" onClick={p.onClose}>
          <Icon name="x" />
        </button>
      </div>
      <h2 className="rp-side-title mono">{lineRange(f)}</h2>
      <div className="chip-row">
        {f.methodLabel ? <span className="chip">{f.methodLabel}</span> : null}
        {f.areaLabel ? <span className="chip">{f.areaLabel}</span> : null}
        {f.status === "narrowed" ? <span className="tag tag-attention">Narrowed</span> : null}
      </div>
      <p className="rp-claim">{f.claim}</p>
      {f.narrowedBecause.length > 0 ? (
        <>
          <h3 className="eng-h3">Why the claim was narrowed</h3>
          <ul className="eng-bullets">
            {f.narrowedBecause.map((t, i) => (
              <li key={i}>{t}</li>
            ))}
          </ul>
        </>
      ) : null}
      <h3 className="eng-h3">Cited lines</h3>
      <p className="muted">As stored in the analysed snapshot, revision {shortRevision(p.commitSha)}.</p>
      <pre className="rp-excerpt" aria-label={`Lines ${f.startLine} to ${f.endLine} of ${f.path}`}>
        {excerptLines(f.excerpt, f.startLine).map((l) => (
          <span className="rp-excerpt-line" key={l.number}>
            <span className="rp-line-number" aria-hidden="true">
              {l.number}
            </span>
            <code>{l.text}</code>
          </span>
        ))}
      </pre>
      {f.limitations.length > 0 ? (
        <>
          <h3 className="eng-h3">What this finding does not show</h3>
          <ul className="eng-bullets">
            {f.limitations.map((t, i) => (
              <li key={i}>{t}</li>
            ))}
          </ul>
        </>
      ) : null}
      <h3 className="eng-h3">Your copy of this file</h3>
      <LocalCopy key={checked} projectId={p.projectId} finding={f} editors={editors} />
      <h3 className="eng-h3">Your notes on this finding</h3>
      <FindingNotes
        key={`${p.projectId} ${f.id}`}
        projectId={p.projectId}
        repo={p.repo}
        finding={f}
        notes={p.notes}
        online={p.online}
        onChanged={p.onNotesChanged}
      />
    </div>
  );
}

function LocalCopy({ projectId, finding, editors }: { projectId: string; finding: Finding; editors: Editors | null }) {
  const c = useEvidenceCheck(projectId, finding);
  const s = c.state;
  if (s.status === "loading") {
    return (
      <p className="row muted" role="status">
        <Spinner /> Comparing with the snapshot…
      </p>
    );
  }
  if (s.status === "error") {
    return (
      <Callout
        tone="error"
        title="Could not check your copy"
        actions={
          <button type="button" className="btn ghost sm" onClick={c.retry}>
            Try again
          </button>
        }
      >
        <p>{s.message}</p>
      </Callout>
    );
  }
  if (!s.folder) {
    return (
      <div>
        <p className="muted">
          Choose the folder that holds this project on this computer to compare the cited lines and open them in your editor. Nothing in the
          folder is uploaded.
        </p>
        <div className="eng-actions">
          <button type="button" className="btn ghost sm" disabled={c.picking} onClick={() => void c.pick()}>
            {c.picking ? (
              <>
                <Spinner /> Waiting for the folder…
              </>
            ) : (
              <>
                <Icon name="folder" /> Choose folder…
              </>
            )}
          </button>
        </div>
      </div>
    );
  }
  const { folder, check } = s;
  const openable = canOpen(folder, check);
  const state = check?.state ?? "";
  const tone = checkTone(state);
  return (
    <div className="rp-local">
      <p className="row rp-folder">
        <Icon name="folder" />
        <span className="mono">{folder.folder}</span>
        <span className="muted">{sourceNote(folder.source)}</span>
      </p>
      {!folder.exists ? (
        <p className="pj-inline-error" role="alert">
          This folder is no longer on this computer.
        </p>
      ) : null}
      {check ? (
        <p className={`rp-check rp-check-${tone}`} role="status">
          <Icon name={tone === "ok" ? "check" : "alert"} /> <span>{check.detail}</span>
        </p>
      ) : null}
      {openable ? (
        <div className="eng-actions">
          {EDITORS.map((editor) => (
            <button
              key={editor}
              type="button"
              className="btn ghost sm"
              disabled={c.opening !== null || editorMissing(editor, editors)}
              title={editorTooltip(editor, editors, finding.path, finding.startLine)}
              onClick={() => void c.open(editor)}
            >
              {c.opening === editor ? <Spinner /> : <Icon name="external" />} {editorLabel(editor, state)}
            </button>
          ))}
        </div>
      ) : null}
      {folder.source === "chosen" ? (
        <div className="eng-actions">
          <button type="button" className="btn quiet sm" disabled={c.picking} onClick={() => void c.pick()}>
            Change folder
          </button>
          <button type="button" className="btn quiet sm" onClick={() => void c.forget()}>
            Forget folder
          </button>
        </div>
      ) : null}
      {openable && neitherEditor(editors) ? (
        <p className="muted mt-2">Install the `code` or `cursor` command-line launcher to open files from here.</p>
      ) : null}
      {c.editorError ? (
        <p className="pj-inline-error" role="alert">
          {c.editorError}
        </p>
      ) : null}
    </div>
  );
}
