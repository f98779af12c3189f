import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { BrandLockup } from "../../shared/BrandLockup";
import { OfflineNotice } from "../../shared/Connection";
import { Icon } from "../../shared/Icon";
import { openSample } from "../../shared/sample";
import { Spinner } from "../../shared/Status";
import { canCompleteLink, canLogIn } from "./logic";

export type SignInProps = {
  waiting: boolean;
  busy: boolean;
  error: string | null;
  returnLink: string;
  onReturnLink: (text: string) => void;
  onBrowser: () => void;
  onPassword: (email: string, password: string) => void;
  onSignUp: () => void;
  onCompleteLink: (link: string) => void;
  onCancel: () => void;
};

export function SignInScreen(props: SignInProps) {
  return (
    <main className="signin">
      <div className="signin-glow signin-glow-a" aria-hidden="true" />
      <div className="signin-glow signin-glow-b" aria-hidden="true" />
      <div className="signin-column">
        <div className="signin-brand">
          <BrandLockup size={40} tone="dark" />
        </div>
        <section className="signin-card">
          <OfflineNotice text="Sign-in needs a connection to Quorin." />
          {props.waiting ? <WaitingForm {...props} /> : <PasswordForm {...props} />}
        </section>
        {props.waiting ? null : (
          <div className="signin-sample">
            <button type="button" className="link-btn" onClick={openSample}>
              Explore a sample workspace <Icon name="arrow-right" />
            </button>
            <p>Example data on this computer. No account needed.</p>
          </div>
        )}
      </div>
    </main>
  );
}

function ErrorBox({ error, id }: { error: string | null; id?: string }) {
  if (!error) return null;
  return (
    <p className="signin-error" role="alert" id={id}>
      {error}
    </p>
  );
}

function PasswordForm({ busy, error, onBrowser, onPassword, onSignUp }: SignInProps) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  // Whether the error shown, if any, answers the password form rather than another path.
  const [sent, setSent] = useState(false);
  const passwordField = useRef<HTMLInputElement>(null);
  const errorId = useId();
  const ready = canLogIn(email, password, busy);
  const refused = sent && !busy && error !== null;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    setSent(true);
    onPassword(email, password);
  };
  const other = (path: () => void) => () => {
    setSent(false);
    path();
  };
  // The fields were disabled while the sign-in ran, which left the focus on the page;
  // a refusal puts it on the password, ready to be typed again.
  useEffect(() => {
    if (!refused) return;
    passwordField.current?.focus();
    passwordField.current?.select();
  }, [refused]);
  const invalid = refused ? { "aria-invalid": true, "aria-describedby": errorId } : {};
  return (
    <>
      <h1 className="signin-title">Log in to Quorin</h1>
      <p className="signin-lead">
        Don't have an account?{" "}
        <button type="button" className="link-btn" onClick={other(onSignUp)} disabled={busy}>
          Sign up.
        </button>
      </p>
      <ErrorBox error={error} id={errorId} />
      <form className="signin-form" onSubmit={submit} noValidate>
        <label className="signin-field">
          <span>Email</span>
          <input
            className="input"
            type="email"
            name="email"
            autoComplete="username"
            autoFocus
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            disabled={busy}
            {...invalid}
          />
        </label>
        <label className="signin-field">
          <span>Password</span>
          <input
            className="input"
            type="password"
            name="password"
            autoComplete="current-password"
            ref={passwordField}
            value={password}
            onChange={(e) => setPassword(e.target.value)}
            disabled={busy}
            {...invalid}
          />
        </label>
        <button type="submit" className="btn signin-primary" disabled={!ready}>
          {busy ? (
            <>
              <Spinner /> Logging in…
            </>
          ) : (
            "Log in"
          )}
        </button>
      </form>
      <p className="signin-lead">
        Prefer the website?{" "}
        <button type="button" className="link-btn" onClick={other(onBrowser)} disabled={busy}>
          Sign in with browser
        </button>
      </p>
      <aside className="signin-aside" aria-label="After you log in">
        <p className="signin-aside-title">After you log in</p>
        <ul>
          <li>Simulations run in this app on your computer</li>
          <li>Enter an QRN assignment code at the top, or open an invitation from your inbox</li>
        </ul>
      </aside>
    </>
  );
}

function WaitingForm({ busy, error, returnLink, onReturnLink, onCompleteLink, onCancel }: SignInProps) {
  const ready = canCompleteLink(returnLink, busy);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (ready) onCompleteLink(returnLink);
  };
  return (
    <>
      <h1 className="signin-title">Continue in your browser</h1>
      <p className="signin-lead">Complete sign-in in the browser window. This app picks up your session automatically.</p>
      <p className="signin-waiting" role="status" aria-live="polite">
        <Spinner /> Waiting for the browser to hand back your session
      </p>
      <ErrorBox error={error} />
      <details className="signin-fallback">
        <summary>The browser did not return to Quorin?</summary>
        <p>
          Choose “Open Quorin” in the browser. If Windows cannot open the app, paste the return link from that page
          here.
        </p>
        <form className="signin-form" onSubmit={submit} noValidate>
          <label className="signin-field">
            <span>Quorin return link</span>
            <input
              className="input mono"
              type="text"
              name="return-link"
              placeholder="quorin://auth/callback?…"
              spellCheck={false}
              autoComplete="off"
              autoCorrect="off"
              autoCapitalize="off"
              value={returnLink}
              onChange={(e) => onReturnLink(e.target.value)}
            />
          </label>
          <button type="submit" className="btn signin-primary" disabled={!ready}>
            {busy ? (
              <>
                <Spinner /> Completing…
              </>
            ) : (
              "Complete sign-in"
            )}
          </button>
        </form>
      </details>
      <button type="button" className="btn ghost signin-cancel" onClick={onCancel}>
        Cancel
      </button>
    </>
  );
}
