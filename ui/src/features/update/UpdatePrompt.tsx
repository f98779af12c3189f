import type { CSSProperties } from "react";
import { body, fill, title, visible } from "./logic";
import { useUpdatePrompt } from "./useUpdatePrompt";

// The signed update's card: found, downloading with its progress, or failed. Held back
// while the candidate is in timed work, except an install already running.
export function UpdatePrompt({ hold }: { hold: boolean }) {
  const { state, putOff, install, later } = useUpdatePrompt();
  if (!visible(state, hold, putOff)) return null;
  return (
    <aside className="update-prompt" role="status" aria-live="polite">
      <p className="update-prompt-title">{title(state)}</p>
      <p className="update-prompt-body">{body(state)}</p>
      {state.kind === "installing" ? (
        <div className="update-prompt-bar" aria-hidden="true">
          <span style={{ "--update-progress": fill(state) } as CSSProperties} />
        </div>
      ) : (
        <div className="update-prompt-actions">
          <button type="button" className="btn ghost sm" onClick={later}>
            Later
          </button>
          <button type="button" className="btn sm" onClick={() => void install()}>
            {state.kind === "failed" ? "Try again" : "Install and restart"}
          </button>
        </div>
      )}
    </aside>
  );
}
