import { useId, useLayoutEffect, useRef, type FormEvent } from "react";
import { Spinner } from "../../shared/Status";

// The bar's height, as `--code-bar-height` on the area it sticks in, for the bars that
// stick below it. The hint or an error can wrap, so it is measured, not assumed.
function useStuckHeight() {
  const bar = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const el = bar.current;
    const host = el?.parentElement;
    if (!el || !host) return;
    const set = () => host.style.setProperty("--code-bar-height", `${el.offsetHeight}px`);
    set();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(set);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return bar;
}

export const CLOSE_TASK_HINT = "Close the open task to join with a code.";

export function AssignmentCodeBar({
  field,
  onField,
  ready,
  busy,
  error,
  disabled,
  onCloseAttempt,
  onRedeem,
}: {
  field: string;
  onField: (text: string) => void;
  ready: boolean;
  busy: boolean;
  error: string | null;
  // Disabled while a task is open; closing it frees the bar.
  disabled: boolean;
  onCloseAttempt: () => void;
  onRedeem: () => void;
}) {
  const id = useId();
  const bar = useStuckHeight();
  const enabled = ready && !busy && !disabled;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (enabled) onRedeem();
  };
  return (
    <section ref={bar} className="assignment-code-bar" aria-label="Join a simulation with an assignment code">
      <form className="assignment-code-inner" onSubmit={submit} noValidate>
        <label className="assignment-code-label" htmlFor={`${id}-code`}>
          Assignment code
        </label>
        <input
          id={`${id}-code`}
          className="input mono assignment-code-field"
          placeholder="QRN-XXXX-XXXX"
          spellCheck={false}
          autoComplete="off"
          autoCapitalize="characters"
          value={field}
          onChange={(e) => onField(e.target.value)}
          disabled={disabled}
          aria-invalid={error ? true : undefined}
          aria-describedby={`${id}-hint`}
        />
        <button type="submit" className="btn" disabled={!enabled} aria-describedby={`${id}-hint`}>
          {busy ? (
            <>
              <Spinner /> Opening…
            </>
          ) : (
            "Join simulation"
          )}
        </button>
        {error ? (
          <p className="assignment-code-error" id={`${id}-hint`} role="alert">
            {error}
          </p>
        ) : disabled ? (
          <p className="assignment-code-hint" id={`${id}-hint`}>
            {CLOSE_TASK_HINT}{" "}
            <button type="button" className="btn ghost sm" onClick={onCloseAttempt}>
              Close task
            </button>
          </p>
        ) : (
          <p className="assignment-code-hint" id={`${id}-hint`}>
            Codes come from your employer invite email. Or open Simulations → Simulation invitations for invites sent to
            your email.
          </p>
        )}
      </form>
    </section>
  );
}
