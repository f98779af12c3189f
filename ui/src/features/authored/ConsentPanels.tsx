import { useState, type ReactNode } from "react";
import { authoredClient } from "../../bridge";
import { Spinner } from "../../shared/Status";
import { BulletList, FactsList, MarkList } from "../../shared/TaskWidgets";
import { appActions, deliverables, roleFact, submissionRules, timeLimitText, toolsNeeded, totalMinutes } from "./consent";
import { ProjectFolderPanel } from "./ProjectFolderPanel";
import type { AuthoredLocal } from "./setup";
import { useRunner } from "./useRunner";
import { testCommandOf, type AuthoredView } from "./view";

const RECORDED = [
  "When you accept these terms, finish setup, press Start and submit, using Quorin's server clock.",
  "A backup of the files in this task's project folder, sent about every 20 seconds while the timer is running and only when they changed. Each backup replaces the previous one; earlier backups are not kept.",
  "Each public test run you start, including the setup check: when, the files it ran on, and the results.",
  "Your messages to the simulated team, their replies, and when each was sent.",
  "The files you submit, your handoff answers and your statement about AI use.",
];

const NOT_RECORDED = [
  "Keystrokes, typing, or anything you do in your editor between backups.",
  "Your screen, camera, microphone or clipboard.",
  "Other apps, processes, browser tabs or websites.",
  "Any file outside this task's project folder.",
  "The results of the checks this app runs on your computer during setup. They are shown only to you.",
  "AI tools you use outside Quorin. Anything you say about them is recorded only as your statement.",
];

function Section({ title, wide, children }: { title: string; wide?: boolean; children: ReactNode }) {
  return (
    <div className={wide ? "aw-section wide" : "aw-section"}>
      <h3 className="eng-h3">{title}</h3>
      {children}
    </div>
  );
}

function Reviewed({ view }: { view: AuthoredView }) {
  const { howReviewed, accommodations } = view.task;
  return (
    <>
      {howReviewed.length > 0 ? (
        <details className="eng-disclosure aw-section wide">
          <summary>How your work is reviewed</summary>
          {howReviewed.map((r, i) => (
            <p key={i}>
              <strong>{r.label}.</strong> {r.explanation}
            </p>
          ))}
        </details>
      ) : null}
      {accommodations.length > 0 ? (
        <details className="eng-disclosure aw-section wide">
          <summary>Accessibility and extensions</summary>
          <BulletList items={accommodations} />
        </details>
      ) : null}
    </>
  );
}

export function ConsentPanel({ view, onView }: { view: AuthoredView; onView: (value: unknown) => void }) {
  const [agreed, setAgreed] = useState(false);
  const { busy, error, run } = useRunner();
  const env = view.task.environment;
  return (
    <section className="eng-panel">
      <h2 className="eng-panel-title">Prepare for the task</h2>
      <p className="eng-panel-lead">Nothing is timed yet. Setup is never timed either: the clock starts only when you press Start.</p>
      <FactsList
        items={[
          { label: "Role", value: roleFact(view.role) },
          { label: "Time limit", value: timeLimitText(view) },
          { label: "Setup", value: `About ${env.setupMinutes ?? 0} minutes before you start, never timed` },
          { label: "Stack", value: env.label },
          { label: "Tests", value: <code>{testCommandOf(env)}</code> },
        ]}
      />
      <div className="aw-sections">
        <Section title="What you deliver">
          <BulletList items={deliverables(view.task)} />
        </Section>
        <Section title="Tools you need">
          <BulletList items={toolsNeeded(view.task)} />
        </Section>
        <Section title="AI policy" wide>
          <p className="aw-pre">{view.task.aiPolicy}</p>
        </Section>
        <Section title="What the employer receives">
          <BulletList
            items={[
              "Your submitted files, handoff answers and AI statement, your team messages, your public test results, your start and submit times, and the evaluation of the submitted files.",
              "You receive the report once the hiring team releases it, without their private notes.",
            ]}
          />
        </Section>
        <Section title="Submission rules">
          <BulletList items={submissionRules(view.task)} />
        </Section>
        <Section title="Recorded">
          <MarkList items={RECORDED} mark="check" />
        </Section>
        <Section title="Not recorded">
          <MarkList items={NOT_RECORDED} mark="x" />
        </Section>
        <Section title="What this app does on your computer" wide>
          <BulletList items={appActions(env.runtime)} />
        </Section>
        <Reviewed view={view} />
      </div>
      {error ? <p className="error" role="alert">{error}</p> : null}
      <div className="aw-commit">
        <label className="aw-agree">
          <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />
          I have read the above and will do this task myself.
        </label>
        <button
          type="button"
          className="btn"
          disabled={!agreed || busy}
          onClick={() => run(async () => onView(await authoredClient.action(view.attempt.id, "consent")))}
        >
          {busy ? (
            <>
              <Spinner /> Saving…
            </>
          ) : (
            "Continue to setup"
          )}
        </button>
      </div>
    </section>
  );
}

const SENT = [
  "A backup of the project folder about every 20 seconds while the timer runs, only when it changed.",
  "Every public test run you start, from the Tests tab or the panel terminal, and its results.",
  "Every other command you type in the panel terminal, with your saved project files. It runs in Quorin's isolated sandbox with no network, never on this computer, and the command, its output and its exit code are recorded with your attempt. Refused commands are recorded too.",
  "Your conversations with the AI coworkers.",
  "AI sessions from supported tools (Claude Code, Codex, Cursor), only if you start a capture session for this folder with the Quorin CLI.",
  "The files you submit with a hash of every file, your note to the tech lead and your AI statement.",
];

const LOGGED_HERE = [
  "Saves in the built-in editor: which file, when, its size and hash. Not the text.",
  "Changes made outside the app (your own editor, a script, a deletion), noticed within a few seconds and marked external.",
  "Commands typed in the panel terminal, and which version you kept when a file changed under unsaved edits.",
];

const NOT_CAPTURED = [
  "Keystrokes or edits in your own editor between saves; only the saved result on disk.",
  "Your browser, other apps, screen, camera, microphone or clipboard.",
  "Commands in your own terminal on this computer.",
  "AI tools that are not supported, or supported tools without a capture session.",
  "Anything outside this task's project folder.",
];

export function StartPanel({
  view,
  local,
  onView,
  onLocal,
}: {
  view: AuthoredView;
  local: AuthoredLocal | null;
  onView: (value: unknown) => void;
  onLocal: (local: AuthoredLocal) => void;
}) {
  const { busy, error, run } = useRunner();
  const ready = local?.folderState === "ready";
  return (
    <section className="eng-panel">
      <h2 className="eng-panel-title">Ready to start</h2>
      <p className="eng-panel-lead">{view.attempt.preflightRuntime ?? "Setup finished."}</p>
      <FactsList
        items={[
          { label: "Time limit", value: timeLimitText(view) },
          { label: "You will submit", value: "Your project folder and short handoff answers" },
          { label: "Leaving the app", value: "The timer keeps running on Quorin's server. Reopening never restarts it" },
        ]}
      />
      <ProjectFolderPanel attemptId={view.attempt.id} local={local} onLocal={onLocal} />
      <h3 className="eng-h3">What the workspace records</h3>
      <p className="muted">
        The project folder on this computer is the authoritative copy. The built-in editor and your own editor both edit it;
        what is on disk when you submit is what is sealed.
      </p>
      <div className="aw-columns">
        <div>
          <h4 className="aw-h4">Sent to Quorin</h4>
          <MarkList items={SENT} mark="check" />
        </div>
        <div>
          <h4 className="aw-h4">Logged on this computer only</h4>
          <p className="muted aw-meta">In the app's data folder, beside this task. This version does not upload it.</p>
          <MarkList items={LOGGED_HERE} mark="check" />
        </div>
        <div>
          <h4 className="aw-h4">Not captured</h4>
          <MarkList items={NOT_CAPTURED} mark="x" />
        </div>
      </div>
      <p className="aw-rule">
        Reports never treat missing AI capture as evidence that you worked without AI. No capture means unknown. A command
        that passes shows what ran and what it returned, not who wrote the code.
      </p>
      <h3 className="eng-h3">AI-tool policy for this assignment</h3>
      <p className="aw-pre">{view.task.aiPolicy}</p>
      {error ? <p className="error" role="alert">{error}</p> : null}
      <div className="aw-commit">
        <p className="aw-commit-note">
          {local && !ready
            ? "The project folder must be in place before you start."
            : "The timer starts on Quorin’s server the moment you press Start."}
        </p>
        <button
          type="button"
          className="btn"
          disabled={!ready || busy}
          onClick={() => run(async () => onView(await authoredClient.action(view.attempt.id, "start")))}
        >
          {busy ? "Starting…" : `Start the ${totalMinutes(view.attempt)}-minute task`}
        </button>
      </div>
    </section>
  );
}
