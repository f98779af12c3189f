import { BrandLockup } from "../../shared/BrandLockup";
import { openSample } from "../../shared/sample";
import { mainLabel, SKILLS, STEPS, stepDots, toggleSkill, YEARS } from "./logic";
import { useOnboarding } from "./useOnboarding";
import "../../shared/screenStyles";

export function OnboardingScreen({
  storageKey,
  onDone,
  onSkip,
}: {
  storageKey: string;
  onDone: () => void;
  onSkip: () => void;
}) {
  const { step, fields, change, saving, error, next, back } = useOnboarding(storageKey, onDone);
  return (
    <main className="screen light-surface">
      <section className="card onboarding-card">
        <div className="onboarding-top">
          <BrandLockup size={32} />
          <ol className="onboarding-dots" aria-label={`Step ${step + 1} of ${STEPS.length}`}>
            {stepDots(step).map((dot) => (
              <li
                key={dot.name}
                className={`onboarding-dot ${dot.state}`}
                aria-label={dot.name}
                aria-current={dot.state === "now" ? "step" : undefined}
              />
            ))}
          </ol>
        </div>

        {step === 0 ? <Welcome /> : null}
        {step === 1 ? (
          <>
            <h1 className="page-title">Your Quorin Passport</h1>
            <p className="page-sub">This is how employers see you. You can change it anytime from the Passport tab.</p>
            {error ? (
              <p className="error" role="alert">
                {error}
              </p>
            ) : null}
            <label className="field mt-4">
              <span>Display name</span>
              <input
                className="input"
                autoFocus
                placeholder="Maya Okafor"
                value={fields.displayName}
                onChange={(e) => change({ displayName: e.target.value })}
              />
            </label>
            <label className="field mt-3">
              <span>Headline</span>
              <input
                className="input"
                maxLength={120}
                placeholder="Backend engineer who fixes the on-call pain"
                value={fields.headline}
                onChange={(e) => change({ headline: e.target.value })}
              />
            </label>
            <label className="field mt-3">
              <span>Current or target role</span>
              <input
                className="input"
                maxLength={120}
                placeholder="Senior backend engineer"
                value={fields.role}
                onChange={(e) => change({ role: e.target.value })}
              />
            </label>
          </>
        ) : null}
        {step === 2 ? (
          <>
            <h1 className="page-title">What do you work with</h1>
            <p className="page-sub">
              Pick the skills you actually use. This stays on this device for now. It helps us suggest the right
              simulations.
            </p>
            <div className="chip-row mt-4" role="group" aria-label="Skills">
              {SKILLS.map((skill) => {
                const on = fields.skills.includes(skill);
                return (
                  <button
                    key={skill}
                    type="button"
                    className={on ? "chip-select on" : "chip-select"}
                    aria-pressed={on}
                    onClick={() => change({ skills: toggleSkill(fields.skills, skill) })}
                  >
                    {skill}
                  </button>
                );
              })}
            </div>
            <p className="section-label mt-4">Years of experience</p>
            <div className="chip-row mt-2" role="group" aria-label="Years of experience">
              {YEARS.map((years) => {
                const on = fields.yearsExperience === years;
                return (
                  <button
                    key={years}
                    type="button"
                    className={on ? "chip-select on" : "chip-select"}
                    aria-pressed={on}
                    onClick={() => change({ yearsExperience: years })}
                  >
                    {years}
                  </button>
                );
              })}
            </div>
            <label className="field mt-4">
              <span>GitHub username (optional)</span>
              <input
                className="input mono"
                placeholder="octocat"
                spellCheck={false}
                autoComplete="off"
                autoCorrect="off"
                autoCapitalize="off"
                value={fields.githubLogin}
                onChange={(e) => change({ githubLogin: e.target.value })}
              />
            </label>
            <p className="muted mt-2">For linking public work later. Skip it if you like.</p>
          </>
        ) : null}
        {step === 3 ? <FirstSimulation /> : null}

        <div className="row onboarding-actions">
          {step === 0 ? (
            <button type="button" className="btn quiet" onClick={onSkip}>
              Skip setup
            </button>
          ) : (
            <button type="button" className="btn ghost" onClick={back} disabled={saving}>
              Back
            </button>
          )}
          <span className="spacer" />
          {step > 0 ? (
            <button type="button" className="btn quiet" onClick={onSkip}>
              Skip
            </button>
          ) : null}
          <button type="button" className="btn" onClick={next} disabled={saving}>
            {mainLabel(step, saving)}
          </button>
        </div>
      </section>
    </main>
  );
}

function Welcome() {
  return (
    <>
      <h1 className="page-title">Welcome to Quorin</h1>
      <p className="page-sub">
        Quorin is a proof-of-work hiring network. You complete real engineering simulations. Employers review evidence,
        not resumes.
      </p>
      <ol className="onboarding-points">
        <li>
          <span className="onboarding-number">1</span>
          <span>
            <strong>Start your Quorin Passport</strong>
            <span className="muted">Two minutes. Name, headline, skills.</span>
          </span>
        </li>
        <li>
          <span className="onboarding-number">2</span>
          <span>
            <strong>Take a simulation</strong>
            <span className="muted">A real codebase, a real task, a timer. Your work is the application.</span>
          </span>
        </li>
        <li>
          <span className="onboarding-number">3</span>
          <span>
            <strong>Get reviewed on evidence</strong>
            <span className="muted">A human reviews every submission. Nothing is auto-rejected.</span>
          </span>
        </li>
      </ol>
    </>
  );
}

function FirstSimulation() {
  return (
    <>
      <h1 className="page-title">Your first simulation</h1>
      <p className="page-sub">
        Simulations live in your <strong>Inbox</strong>. When an employer invites you, the assignment appears there with
        the brief, the codebase, and the timer.
      </p>
      <div className="onboarding-try">
        <p className="section-label">Try one right now</p>
        <p className="muted">
          Open the sample workspace for an untimed practice task. Nothing is scored. It is the fastest way to see how
          this works.
        </p>
        <button type="button" className="btn ghost mt-3" onClick={openSample}>
          Open the sample workspace
        </button>
      </div>
      <p className="muted mt-4">
        Inside a simulation you get a real editor, a test runner, a team thread with simulated teammates, and a code
        analysis view. Submit when you are done. A human reviews it.
      </p>
    </>
  );
}
