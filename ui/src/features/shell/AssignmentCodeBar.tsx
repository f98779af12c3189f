import { useId, type FormEvent } from "react";
import { Spinner } from "../../shared/Status";

export function AssignmentCodeBar({
  field,
  onField,
  ready,
  busy,
  error,
  disabled,
  onRedeem,
}: {
  field: string;
  onField: (text: string) => void;
  ready: boolean;
  busy: boolean;
  error: string | null;
  disabled: boolean;
  onRedeem: () => void;
}) {
  const id = useId();
  const enabled = ready && !busy && !disabled;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (enabled) onRedeem();
  };
  return (
    <section className="assignment-code-bar" aria-label="Join a simulation with an assignment code">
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
        <button type="submit" className="btn" disabled={!enabled}>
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
