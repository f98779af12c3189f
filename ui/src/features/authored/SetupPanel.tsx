import { useEffect, useRef, useState, type ReactNode } from "react";
import { authoredClient } from "../../bridge";
import { Skeleton, Spinner, StatusChip, type StatusTone } from "../../shared/Status";
import { BulletList, CopyCommand } from "../../shared/TaskWidgets";
import { ProjectFolderPanel } from "./ProjectFolderPanel";
import { RunCard } from "./RunCard";
import {
  checkChip,
  checkSummary,
  decodeReport,
  ENVIRONMENT_CHIPS,
  environmentCheck,
  missingItems,
  type AuthoredLocal,
  type Report,
} from "./setup";
import { useRunner } from "./useRunner";
import { decodeRun, testCommandOf, type AuthoredView, type PublicRun } from "./view";

function Step({ n, title, chip, children }: { n: number; title: string; chip?: { label: string; tone: StatusTone } | null; children: ReactNode }) {
  return (
    <li className="aw-step">
      <div className="aw-step-head">
        <span className="aw-step-number">{n}</span>
        <h3 className="eng-h3">{title}</h3>
        {chip ? <StatusChip tone={chip.tone} label={chip.label} /> : null}
      </div>
      <div className="aw-step-body">{children}</div>
    </li>
  );
}

function ComputerCheck({
  view,
  report,
  onReport,
}: {
  view: AuthoredView;
  report: Report | null;
  onReport: (report: Report) => void;
}) {
  const { busy, error, run } = useRunner();
  const env = view.task.environment;
  const check = () =>
    run(async () =>
      onReport(decodeReport(await authoredClient.preflight(view.attempt.id, env.runtime, env.label, testCommandOf(env)))),
    );
  // Once, when the panel first shows.
  const asked = useRef(false);
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    void check();
  });
  return (
    <>
      <div className="aw-row">
        <button type="button" className="btn ghost" disabled={busy} onClick={check}>
          {busy ? (
            <>
              <Spinner /> Checking…
            </>
          ) : report ? (
            "Check again"
          ) : (
            "Check this computer"
          )}
        </button>
        {report && !busy ? <span className="muted">{checkSummary(report)}</span> : null}
      </div>
      {error ? <p className="error" role="alert">{error}</p> : null}
      {busy && !report ? (
        <div aria-label="Checking this computer">
          <Skeleton height={40} />
        </div>
      ) : null}
      {report ? (
        <ul className="aw-checks">
          {report.checks.map((c) => {
            const chip = checkChip(c.status);
            return (
              <li key={c.id}>
                <StatusChip tone={chip.tone} label={chip.label} />
                <div>
                  <p>
                    <strong>{c.label}.</strong> {c.detail}
                  </p>
                  {c.fix !== "" ? <p className="aw-fix">{c.fix}</p> : null}
                </div>
              </li>
            );
          })}
        </ul>
      ) : null}
    </>
  );
}

// Setup before the timer: folder, computer, editor, and one run of the public tests
// against the untouched starter.
export function SetupPanel({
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
  const env = view.task.environment;
  const testCommand = testCommandOf(env);
  const [report, setReport] = useState<Report | null>(null);
  const [envRun, setEnvRun] = useState<PublicRun | null>(() =>
    view.publicRuns.latest?.purpose === "environment_check" ? view.publicRuns.latest : null,
  );
  const envCheck = useRunner();
  const finish = useRunner();
  const result = environmentCheck(envRun);
  const missing = missingItems(local?.folderState ?? null, report, result);

  const runEnvironmentCheck = () =>
    envCheck.run(async () => setEnvRun(decodeRun(await authoredClient.runTests(view.attempt.id, "environment_check"))));
  const finishSetup = () =>
    finish.run(async () => onView(await authoredClient.action(view.attempt.id, "environment_ready", result === "unavailable")));

  return (
    <section className="eng-panel">
      <h2 className="eng-panel-title">Set up on your computer</h2>
      <p className="eng-panel-lead">Setup time does not count. The timer starts only when you press Start.</p>
      <ol className="aw-steps">
        <Step
          n={1}
          title="Create the project folder"
          chip={local?.folderState === "ready" ? { label: "Created", tone: "success" } : null}
        >
          <ProjectFolderPanel attemptId={view.attempt.id} local={local} onLocal={onLocal} />
        </Step>
        <Step
          n={2}
          title="Check this computer"
          chip={report ? (report.ready ? { label: "Ready", tone: "success" } : { label: "Needs a fix", tone: "error" }) : null}
        >
          <p className="muted">
            Confirms {env.label} and its test runner, that the project folder can be written, free disk space, and the
            connection to Quorin. Nothing here is sent to Quorin.
          </p>
          <ComputerCheck view={view} report={report} onReport={setReport} />
        </Step>
        <Step n={3} title="Open it in your editor and install what it needs">
          <BulletList items={view.task.setupInstructions} />
          {env.setupCommands.map((c, i) => (
            <CopyCommand key={i} text={c} label="Setup command" />
          ))}
          <p className="muted mt-3">Run the public tests locally whenever you like:</p>
          <CopyCommand text={testCommand} label="Test command" />
        </Step>
        <Step n={4} title="Check the test environment" chip={result === "none" ? null : ENVIRONMENT_CHIPS[result]}>
          <p className="muted">
            Runs the public tests against the untouched starter on Quorin’s test runner. Some tests are expected to fail
            before you start; this only confirms the tests can run.
          </p>
          <div className="aw-row">
            <button type="button" className="btn ghost" disabled={envCheck.busy} onClick={runEnvironmentCheck}>
              {envCheck.busy ? (
                <>
                  <Spinner /> Checking…
                </>
              ) : envRun ? (
                "Check again"
              ) : (
                "Run environment check"
              )}
            </button>
          </div>
          {envCheck.error ? <p className="error" role="alert">{envCheck.error}</p> : null}
          {envRun ? <RunCard run={envRun} /> : null}
        </Step>
      </ol>
      {finish.error ? <p className="error" role="alert">{finish.error}</p> : null}
      <div className="aw-commit">
        <p className="aw-commit-note">
          {missing.length > 0 ? (
            <>
              <strong>Before you finish:</strong> {missing.join(" ")}
            </>
          ) : (
            "Setup is complete. Finishing it does not start the timer."
          )}
        </p>
        <button type="button" className="btn" disabled={missing.length > 0 || finish.busy} onClick={finishSetup}>
          {finish.busy ? "Saving…" : result === "unavailable" ? "Continue without the runner check" : "Finish setup"}
        </button>
      </div>
    </section>
  );
}
