// The untimed panels before the clock starts: consent, setup and start. Each ends
// with one command whose answer is the attempt's next state.
import { useId, useState, type FormEvent } from "react";
import { PYTHON_DOWNLOAD_URL } from "../../shared/constants";
import { Spinner, StatusChip, type StatusTone } from "../../shared/Status";
import { BulletList, CopyCommand, FactsList, MarkList } from "../../shared/TaskWidgets";
import type { Detail } from "./detail";
import {
  commandFor,
  deliverables,
  roleLine,
  setupConfirmedLead,
  stackText,
  submissionRules,
  timeLimitSentence,
  toolsNeeded,
  totalMinutes,
} from "./logic";
import { ProjectFolderPanel } from "./ProjectFolderPanel";
import { useStageCommand } from "./useAction";

const RECORDED = [
  "When you accept these terms, paste the setup result, press Start and submit, using Quorin's server clock.",
  "Your messages in the team thread, teammate replies, and when each was sent.",
  "The setup result you paste and the runtime it reports.",
  "Each package you upload (ZIP of the project folder) and your handoff answers.",
  "Isolated-environment test results on the submitted ZIP. People on the hiring team review them and make any decision; Quorin does not.",
];

const NOT_RECORDED = [
  "Keystrokes, typing, or anything you do in your editor between uploads.",
  "Your screen, camera, microphone or clipboard.",
  "Other apps, processes, browser tabs or websites.",
  "Any file outside this task's project folder until you choose to package and upload.",
  "AI tools you use outside Quorin. Anything you say about them is recorded only as your statement.",
];

const ON_YOUR_COMPUTER = [
  "This app downloads the starter project into one folder on this computer and checks it against the hash Quorin sends.",
  "It reads that folder only when you preview or upload your package, and shows you every file it includes or leaves out first.",
  "It never runs your code and never watches your editor, screen or other files. Team replies come from the Quorin server.",
  "Opening VS Code or Cursor happens only when you choose it and only if that editor's command-line launcher is installed.",
];

type PanelProps = { detail: Detail; attemptId: string; onDetail: (raw: unknown) => void };
type FolderProps = PanelProps & { onLocal: (raw: unknown) => void };

function ErrorLine({ text }: { text: string | null }) {
  return text ? (
    <p className="error" role="alert">
      {text}
    </p>
  ) : null;
}

export function ConsentPanel({ detail, attemptId, onDetail }: PanelProps) {
  const { attempt, role, scenario } = detail.view;
  const [agreed, setAgreed] = useState(false);
  const action = useStageCommand(attemptId, onDetail);
  const checkId = useId();
  return (
    <section className="eng-panel" aria-labelledby={`${checkId}-title`}>
      <h2 className="eng-panel-title" id={`${checkId}-title`}>
        Prepare for the task
      </h2>
      <p className="eng-panel-lead">Nothing is timed yet. Setup is never timed either: the clock starts only when you press Start.</p>
      <FactsList
        items={[
          { label: "Role", value: roleLine(role, " at ") },
          { label: "Time limit", value: timeLimitSentence(attempt, scenario.targetMinutes) },
          { label: "Stack", value: stackText(scenario.stack) ?? "See the brief" },
          { label: "Setup", value: "Run the setup check in your own terminal before Start; that time is never counted" },
        ]}
      />
      <div className="eng-consent-grid">
        <section>
          <h3 className="eng-h3">What you deliver</h3>
          <BulletList items={deliverables(scenario)} />
        </section>
        <section>
          <h3 className="eng-h3">Tools you need</h3>
          <BulletList items={toolsNeeded(scenario)} />
        </section>
        <section className="eng-consent-wide">
          <h3 className="eng-h3">AI policy</h3>
          {scenario.aiPolicy.length > 0 ? (
            <BulletList items={scenario.aiPolicy} />
          ) : (
            <p className="mt-2">Any editor, documentation, search and AI assistant, as at work.</p>
          )}
        </section>
        <section>
          <h3 className="eng-h3">What the employer receives</h3>
          <p className="mt-2">
            Your uploaded ZIP, handoff answers, team messages, test results, your start and submit times, and the report
            their team writes.
          </p>
          <p className="muted mt-2">You receive the report once the hiring team releases it, without their private notes.</p>
        </section>
        <section>
          <h3 className="eng-h3">Submission rules</h3>
          <BulletList items={submissionRules(scenario)} />
        </section>
        <section>
          <h3 className="eng-h3">Recorded</h3>
          <MarkList items={RECORDED} mark="check" />
        </section>
        <section>
          <h3 className="eng-h3">Not recorded</h3>
          <MarkList items={NOT_RECORDED} mark="x" />
        </section>
        <section className="eng-consent-wide">
          <h3 className="eng-h3">What this app does on your computer</h3>
          <BulletList items={ON_YOUR_COMPUTER} />
        </section>
      </div>
      {scenario.accommodations.length > 0 ? (
        <details className="eng-disclosure mt-4">
          <summary>Accessibility, extensions and support</summary>
          <BulletList items={scenario.accommodations} />
        </details>
      ) : null}
      <ErrorLine text={action.error} />
      <div className="eng-commit-row">
        <label className="eng-check">
          <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />
          <span>I have read the above and will do this task myself.</span>
        </label>
        <button
          type="button"
          className="btn"
          disabled={!agreed || action.busy}
          onClick={action.consent}
        >
          {action.busy ? (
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

const TROUBLESHOOTING = [
  `“python is not recognized” (Windows): try py preflight.py. If that also fails, install Python 3.12 from ${PYTHON_DOWNLOAD_URL} and tick “Add python.exe to PATH”, then open a new terminal.`,
  "“command not found: python” (macOS or Linux): use python3 preflight.py.",
  "“not supported for this task”: install Python 3.11, 3.12 or 3.13 and run the check again.",
  "“public tests could not be collected”: the terminal is in the wrong folder. Open the project folder that contains preflight.py and run it there.",
  "You can paste the whole line or just the code. Trying again never creates a new attempt.",
];

function environmentChip(status: string): { tone: StatusTone; label: string } {
  if (status === "validated") return { tone: "success", label: "Confirmed" };
  if (status === "unsupported") return { tone: "attention", label: "Not supported" };
  return { tone: "neutral", label: "Should work" };
}

export function SetupPanel({ detail, attemptId, onDetail, onLocal }: FolderProps) {
  const { scenario } = detail.view;
  const [code, setCode] = useState("");
  const action = useStageCommand(attemptId, onDetail);
  const fieldId = useId();
  const ready = code.trim() !== "" && !action.busy;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    // Sent as pasted; the native side trims it.
    if (ready) action.confirmSetup(code);
  };
  return (
    <section className="eng-panel">
      <h2 className="eng-panel-title">Set up on your computer</h2>
      <p className="eng-panel-lead">Setup time does not count. The timer starts only when you press Start.</p>
      <ol className="eng-steps">
        <li>
          <h3 className="eng-h3">Download the starter project</h3>
          <ProjectFolderPanel attemptId={attemptId} detail={detail} onLocal={onLocal} />
        </li>
        <li>
          <h3 className="eng-h3">Open the folder in your editor and run the setup check</h3>
          <p className="mt-2">
            Open the project folder (the one containing <code>preflight.py</code>) in your editor, open a terminal there and
            run:
          </p>
          <CopyCommand text={commandFor(scenario.setupCommands, detail.os)} label="Setup check command" />
          <BulletList items={scenario.prerequisites} />
          <p className="muted mt-2">
            Some public tests fail at this point. That is the incident you will fix, not a setup problem. This app does not
            run the check for you.
          </p>
        </li>
        <li>
          <h3 className="eng-h3">Paste the setup result</h3>
          <p className="mt-2">
            Copy the last line the check prints, which starts with <code>Setup code:</code>.
          </p>
          <form className="eng-inline-form" onSubmit={submit}>
            <label className="sr-only" htmlFor={fieldId}>
              Setup result
            </label>
            <input
              id={fieldId}
              className="input mono"
              placeholder="Setup code: …"
              spellCheck={false}
              autoComplete="off"
              value={code}
              onChange={(e) => setCode(e.target.value)}
            />
            <button type="submit" className="btn" disabled={!ready}>
              {action.busy ? (
                <>
                  <Spinner /> Checking…
                </>
              ) : (
                "Confirm setup"
              )}
            </button>
          </form>
          <ErrorLine text={action.error} />
          {/* Opens by itself with an error; keyed so that it does. */}
          <details className="eng-disclosure mt-3" open={action.error ? true : undefined} key={action.error ?? "closed"}>
            <summary>Troubleshooting</summary>
            <BulletList items={TROUBLESHOOTING} />
            <p className="muted mt-2">Setup problems are never held against you.</p>
          </details>
        </li>
      </ol>
      {scenario.supportedEnvironments.length > 0 ? (
        <section className="mt-4" aria-label="Supported setups">
          <h3 className="eng-h3">Supported setups</h3>
          <ul className="eng-environments">
            {scenario.supportedEnvironments.map((env, i) => {
              const chip = environmentChip(env.status);
              return (
                <li key={i}>
                  <strong>{env.label}</strong> <StatusChip tone={chip.tone} label={chip.label} />{" "}
                  <span className="muted">{env.note}</span>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
    </section>
  );
}

export function StartPanel({ detail, attemptId, onDetail, onLocal }: FolderProps) {
  const { attempt, scenario } = detail.view;
  const action = useStageCommand(attemptId, onDetail);
  return (
    <section className="eng-panel">
      <h2 className="eng-panel-title">Ready to start</h2>
      <p className="eng-panel-lead">{setupConfirmedLead(attempt.preflightRuntime)}</p>
      <FactsList
        items={[
          {
            label: "Window",
            value: `${totalMinutes(attempt)} minutes from when you press Start, for about ${scenario.targetMinutes ?? 0} minutes of work`,
          },
          { label: "You will submit", value: "Your project as a ZIP, and three short handoff answers" },
          {
            label: "Team messages",
            value: `Keep this app open. One requirement update arrives about ${scenario.updateAfterMinutes ?? 0} minutes in`,
          },
          { label: "Leaving the app", value: "The timer keeps running on the server. Reopening never restarts it" },
        ]}
      />
      <div className="mt-4">
        <ProjectFolderPanel attemptId={attemptId} detail={detail} onLocal={onLocal} />
      </div>
      <ErrorLine text={action.error} />
      <div className="eng-commit-row">
        <p className="muted">
          Your project files stay on your computer. Quorin saves your team messages and handoff drafts as you type, but it
          does not back up code you have not uploaded.
        </p>
        <button
          type="button"
          className="btn"
          disabled={action.busy}
          onClick={action.start}
        >
          {action.busy ? (
            <>
              <Spinner /> Starting…
            </>
          ) : (
            "Start the task"
          )}
        </button>
      </div>
    </section>
  );
}
