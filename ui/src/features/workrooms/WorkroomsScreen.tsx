import { useId, type FormEvent } from "react";
import type { OpenAttempt } from "../../shared/attempts";
import { EmptyState } from "../../shared/EmptyState";
import { Spinner } from "../../shared/Status";
import { listed, rowMeta, rowNote } from "./logic";
import { useWorkrooms } from "./useWorkrooms";

// The employer's hiring rooms the candidate holds a grant to.
export function WorkroomsScreen({
  onOpenAttempt,
  onSignInExpired,
}: {
  onOpenAttempt: (attempt: OpenAttempt) => void;
  onSignInExpired: () => void;
}) {
  const rooms = useWorkrooms(onOpenAttempt, onSignInExpired);
  const id = useId();
  const enabled = rooms.code.trim() !== "" && !rooms.opening;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (enabled) rooms.open();
  };
  const shown = rooms.rows ? listed(rooms.rows) : null;

  return (
    <div className="page">
      <header className="page-head">
        <div>
          <h1 className="page-title">My Workrooms</h1>
          <p className="page-sub">
            Hiring Workrooms from the website. Coding work uses Quorin's existing assessment engines — not a separate stack.
          </p>
        </div>
      </header>

      <section className="eng-panel wr-open" aria-labelledby={`${id}-open`}>
        <h2 className="eng-panel-title" id={`${id}-open`}>
          Open with code
        </h2>
        <p className="eng-panel-lead">
          Paste the short-lived code from the website Open in Quorin Desktop button if the deep link did not launch this app.
        </p>
        <form className="eng-inline-form" onSubmit={submit}>
          <input
            className="input mono"
            placeholder="Open code"
            aria-label="Workroom open code"
            spellCheck={false}
            value={rooms.code}
            onChange={(e) => rooms.setCode(e.target.value)}
          />
          <button type="submit" className="btn" disabled={!enabled}>
            {rooms.opening ? (
              <>
                <Spinner /> Opening…
              </>
            ) : (
              "Open"
            )}
          </button>
        </form>
        {rooms.openError ? (
          <p className="error" role="alert">
            {rooms.openError}
          </p>
        ) : null}
      </section>

      {rooms.loadError ? (
        <p className="error" role="alert">
          {rooms.loadError}
        </p>
      ) : null}

      {!shown && !rooms.loadError ? (
        <p className="boot-status mt-4" role="status">
          <Spinner /> Loading Workrooms…
        </p>
      ) : null}

      {shown && shown.length === 0 ? (
        <div className="mt-4">
          <EmptyState icon="folder" title="Nothing here" body="When an employer invites you to a Workroom, it appears here." />
        </div>
      ) : null}

      {shown && shown.length > 0 ? (
        <ul className="task-list mt-4" aria-label="My Workrooms">
          {shown.map((row) => {
            const note = rowNote(row);
            return (
              <li className="task-row" key={row.grantId}>
                <div className="task-row-main">
                  <p className="task-row-title">{row.title}</p>
                  <p className="task-row-meta">{rowMeta(row)}</p>
                </div>
                {row.attemptId ? (
                  <button
                    type="button"
                    className="btn ghost sm"
                    onClick={() => row.attemptId && rooms.continueAttempt(row.attemptId)}
                  >
                    Continue
                  </button>
                ) : (
                  <span className="muted">{note}</span>
                )}
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}
