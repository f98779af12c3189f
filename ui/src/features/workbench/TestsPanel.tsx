import { EmptyState } from "../../shared/EmptyState";
import { EvidenceTag } from "../../shared/Status";
import { durationText, modeText, outputText, type Problem, type RunTest, type TestRunResult, type Verdict } from "./testRun";
import { useTestsPanel } from "./useTestsPanel";
import type { TestStatus } from "./useWorkbench";

type Props = {
  onStatus: (status: TestStatus) => void;
  onRan: () => void;
  beforeRun: () => Promise<void>;
  requests: number;
};

// The scenario's tests against the saved files: verdict, tests, output and problems.
export function TestsPanel(props: Props) {
  const { result, running, error, stale, run } = useTestsPanel(props);
  return (
    <div className="wb-tests">
      <h3 className="wb-panel-title">
        Tests <EvidenceTag kind="observed" />
      </h3>
      <p className="muted">
        {modeText(result?.run.mode ?? null)} After you submit, your reviewer also runs additional tests you cannot see.
      </p>
      <button type="button" className="btn sm mt-2" onClick={() => void run()} disabled={running}>
        {running ? "Running…" : "Run tests"}
      </button>
      {error ? (
        <p className="error" role="alert">
          {error} Your work is saved.
        </p>
      ) : null}
      {!result && !running && !error ? (
        <EmptyState
          icon="flask"
          title="No runs yet"
          body="Run the tests to see real results for the files you have saved. Each result is linked to the exact version it ran against."
          actionLabel="Run tests"
          onAction={() => void run()}
        />
      ) : null}
      {running ? (
        <p className="muted mt-2" role="status">
          Running tests against your saved files…
        </p>
      ) : null}
      {result ? <RunResult run={result.run} verdict={result.verdict} problems={result.problems} stale={stale} /> : null}
    </div>
  );
}

function RunResult({ run, verdict: v, problems, stale }: { run: TestRunResult; verdict: Verdict; problems: Problem[]; stale: boolean }) {
  const ignored = run.ignored.filter((i) => i.reason === "runner_config_not_used").map((i) => i.path);
  const provided = run.tests.filter((t) => t.origin === "provided");
  const own = run.tests.filter((t) => t.origin === "candidate");
  return (
    <div className="wb-run" role="region" aria-label="Test output" aria-live="polite">
      {stale ? (
        <p className="wb-stale" role="status">
          Results from an earlier version. Run the tests again to check your latest saved changes.
        </p>
      ) : null}
      <p className="wb-run-summary">
        <span className={v.tone === "ok" ? "wb-pass" : v.tone === "fail" ? "wb-fail" : ""}>{v.text}</span>
        {` · ${durationText(run.duration_ms)}`}
        {run.snapshot_hash ? <span title={run.snapshot_hash}>{` · version ${run.snapshot_hash.slice(0, 8)}`}</span> : null}
      </p>
      {run.status_reason && run.status_reason !== v.text ? <p>{run.status_reason}</p> : null}
      {run.restored_trusted.length > 0 ? (
        <p>
          You changed {run.restored_trusted.join(", ")}. The original provided tests were used; put new checks in your
          own test file instead.
        </p>
      ) : null}
      {ignored.length > 0 ? <p>Not used by the runner: {ignored.join(", ")}.</p> : null}
      <TestGroup title="Provided tests" tests={provided} />
      <TestGroup title="Your tests" tests={own} />
      <h4 className="wb-subtitle">Test output</h4>
      <pre className="wb-output">{outputText(run)}</pre>
      {problems.length > 0 ? (
        <>
          <h4 className="wb-subtitle">Problems ({problems.length})</h4>
          <ul className="wb-problems">
            {problems.map((p, i) => (
              <li key={i}>
                <span className="mono">{p.line > 0 ? `${p.file}:${p.line}` : p.file}</span> {p.text}
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {run.truncated ? <p className="muted">Output truncated.</p> : null}
    </div>
  );
}

function TestGroup({ title, tests }: { title: string; tests: RunTest[] }) {
  if (tests.length === 0) return null;
  return (
    <>
      <h4 className="wb-subtitle">{title}</h4>
      <ul className="wb-test-list">
        {tests.map((t, i) => (
          <li key={`${t.id}-${i}`}>
            <span className={t.outcome === "passed" ? "wb-pass" : t.outcome === "skipped" ? "" : "wb-fail"}>{t.outcome}</span>{" "}
            {t.id}
          </li>
        ))}
      </ul>
    </>
  );
}
