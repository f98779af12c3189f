import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { errorText } from "../../bridge";
import { EmptyState } from "../../shared/EmptyState";
import { Spinner } from "../../shared/Status";
import { recordActivity, useOperations, type Activity } from "./operations";
import { RunCard } from "./RunCard";
import {
  allowedBlock,
  cannotStartReason,
  decodeTerminalRun,
  helpText,
  recordedCommand,
  runSummary,
  terminalMeta,
  testsBadge,
  unsavedCommandNote,
  unsavedEditsNote,
  unsavedTestNote,
} from "./runs";
import type { PublicTests } from "./usePublicTests";
import { classify, suggestions, usageLines, type TerminalEnvironment, type Validation } from "./validator";

const TAB_LABELS: Record<string, string> = { terminal: "Terminal", tests: "Tests" };

function UnsavedNote({ dirty, onSaveAll }: { dirty: number; onSaveAll: () => void }) {
  if (dirty === 0) return null;
  return (
    <p className="aw-unsaved">
      {unsavedEditsNote(dirty)}{" "}
      <button type="button" className="link-btn" onClick={onSaveAll}>
        Save all
      </button>
    </p>
  );
}

function TestsTab({ tests, dirty, onSaveAll }: { tests: PublicTests; dirty: number; onSaveAll: () => void }) {
  const reason = cannotStartReason(tests.busy, tests);
  return (
    <div className="aw-tests-tab">
      <div className="aw-row">
        <button type="button" className="btn sm" disabled={reason !== null} onClick={() => void tests.run()}>
          {tests.busy ? (
            <>
              <Spinner /> Running on Quorin’s runner…
            </>
          ) : (
            "Run public tests"
          )}
        </button>
        <span className="muted">
          {tests.used} of {tests.limit} runs used
          {reason && !tests.busy ? ` · ${reason}` : ""}
        </span>
      </div>
      <UnsavedNote dirty={dirty} onSaveAll={onSaveAll} />
      {tests.error ? <p className="error" role="alert">The run did not start: {tests.error}</p> : null}
      {tests.latest ? (
        <RunCard run={tests.latest} />
      ) : tests.busy ? null : (
        <EmptyState
          icon="flask"
          title="No public test runs yet"
          body="Runs the public tests against the project folder as it is on disk, on Quorin's test runner."
        />
      )}
    </div>
  );
}

type Line = { id: number; kind: "input" | "info" | "error" | "output" | "stderr" | "meta"; text: string };

const HISTORY = 50;

function Terminal({
  attemptId,
  testCommand,
  environment,
  tests,
  dirty,
  onSaveAll,
}: {
  attemptId: string;
  testCommand: string;
  environment: TerminalEnvironment | null;
  tests: PublicTests;
  dirty: number;
  onSaveAll: () => void;
}) {
  const ops = useOperations();
  const [lines, setLines] = useState<Line[]>([]);
  const [input, setInput] = useState("");
  const [history, setHistory] = useState<string[]>([]);
  const [cursor, setCursor] = useState<number | null>(null);
  const [sending, setSending] = useState(false);
  const next = useRef(0);
  const output = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const box = output.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [lines]);

  const add = (kind: Line["kind"], text: string) => setLines((l) => [...l, { id: next.current++, kind, text }]);
  const record = (command: string, outcome: Extract<Activity, { kind: "terminal_command" }>["outcome"]) =>
    recordActivity(ops, attemptId, { kind: "terminal_command", command: recordedCommand(command), outcome });

  const sendCommand = async (command: string, prediction: Validation) => {
    setSending(true);
    if (prediction.accepted && dirty > 0) add("info", unsavedCommandNote(dirty));
    try {
      const run = decodeTerminalRun(await ops.terminal(attemptId, command));
      if (run.outcome === "refused") {
        record(command, "refused");
        add("error", ["Refused, not run.", (run.message ?? "").trim()].filter(Boolean).join(" "));
        if (run.allowed.length > 0) add("meta", allowedBlock(run.allowed));
      } else if (run.outcome === "infrastructure_error") {
        record(command, "failed");
        add("error", run.message ?? "The sandbox could not run the command. This is a platform problem, not a result about your code.");
      } else {
        record(command, "ran");
        if (run.stdout !== "") add("output", run.stdout);
        if (run.stderr !== "") add("stderr", run.stderr);
        add("meta", terminalMeta(run));
      }
    } catch (e) {
      record(command, "failed");
      add("error", `Not sent: ${errorText(e)}`);
      if (!prediction.accepted) add("meta", `${prediction.message}\n${allowedBlock(prediction.allowed)}`);
    } finally {
      setSending(false);
      window.setTimeout(() => field.current?.focus(), 0);
    }
  };

  const runTests = async (command: string) => {
    const reason = cannotStartReason(tests.busy, tests);
    if (reason) {
      record(command, "refused");
      add("error", reason);
      return;
    }
    if (dirty > 0) add("info", unsavedTestNote(dirty));
    add("info", "Sending the project folder to Quorin's test runner…");
    const run = await tests.run();
    if (!run) {
      record(command, "failed");
      add("error", "The run did not start. See the Tests tab for the reason.");
      return;
    }
    record(command, "ran");
    if (run.output !== "") add("output", run.output);
    add(run.status === "ran" ? "info" : "error", runSummary(run));
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const c = classify(input, testCommand, environment);
    setInput("");
    setCursor(null);
    if (c.kind === "empty") return;
    if (c.kind === "clear") {
      setLines([]);
      return;
    }
    const typed = input.trim();
    setHistory((h) => [...h, typed].slice(-HISTORY));
    add("input", typed);
    if (c.kind === "help") add("info", helpText(testCommand, usageLines(environment)));
    else if (c.kind === "sandbox") void sendCommand(c.command, c.validation);
    else void runTests(c.command);
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowUp") {
      e.preventDefault();
      if (history.length === 0) return;
      const at = cursor === null ? history.length - 1 : Math.max(0, cursor - 1);
      setCursor(at);
      setInput(history[at]);
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      if (cursor === null) return;
      if (cursor + 1 < history.length) {
        setCursor(cursor + 1);
        setInput(history[cursor + 1]);
      } else {
        setCursor(null);
        setInput("");
      }
    }
  };

  const prediction = classify(input, testCommand, environment);
  const refusal = prediction.kind === "sandbox" && !prediction.validation.accepted ? prediction.validation.message : null;
  const offered = suggestions(environment);
  const blocked = sending || tests.busy;

  return (
    <div className="aw-terminal">
      <p className="aw-terminal-banner">Runs in Quorin's isolated sandbox with no network. Every command is recorded with your attempt.</p>
      <div className="aw-terminal-output" ref={output} aria-label="Terminal output" aria-live="polite" role="log">
        {lines.length === 0 ? (
          <p className="muted">
            Type <code>test</code> to run the public tests, or an approved command below. Type <code>help</code> for the full list.
          </p>
        ) : (
          lines.map((line) => (
            <pre key={line.id} className={`aw-line ${line.kind}`}>
              {line.kind === "input" ? `$ ${line.text}` : line.text}
            </pre>
          ))
        )}
      </div>
      <UnsavedNote dirty={dirty} onSaveAll={onSaveAll} />
      {offered.length > 0 ? (
        <div className="aw-suggestions">
          <span className="muted">Allowed:</span>
          {offered.map((s) => (
            <button
              key={s}
              type="button"
              className="chip-select"
              disabled={blocked}
              onClick={() => {
                setInput(s === "test" || s === "npm test" ? s : `${s} `);
                setCursor(null);
                field.current?.focus();
              }}
            >
              {s}
            </button>
          ))}
        </div>
      ) : null}
      {input.trim() !== "" && refusal ? <p className="aw-prediction">This will be refused: {refusal}</p> : null}
      <form className="aw-prompt" onSubmit={submit}>
        <span className="mono" aria-hidden="true">
          $
        </span>
        <input
          ref={field}
          className="input mono"
          aria-label="Terminal command"
          spellCheck={false}
          autoComplete="off"
          value={input}
          disabled={blocked}
          placeholder={sending ? "Running in Quorin's sandbox…" : tests.busy ? "Running…" : "test"}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={onKey}
        />
      </form>
    </div>
  );
}

export function BottomPanel({
  attemptId,
  tabs,
  tab,
  onTab,
  tests,
  testCommand,
  environment,
  dirty,
  onSaveAll,
  onCollapse,
}: {
  attemptId: string;
  tabs: string[];
  tab: string;
  onTab: (tab: string) => void;
  tests: PublicTests;
  testCommand: string;
  environment: TerminalEnvironment | null;
  dirty: number;
  onSaveAll: () => void;
  onCollapse: () => void;
}) {
  const badge = testsBadge(tests.latest);
  return (
    <section className="aw-bottom" aria-label="Terminal and tests">
      <div className="aw-bottom-head">
        <div role="tablist" aria-label="Bottom panel" className="aw-bottom-tabs">
          {tabs.map((t) => (
            <button key={t} type="button" role="tab" aria-selected={t === tab} className={t === tab ? "active" : ""} onClick={() => onTab(t)}>
              {TAB_LABELS[t] ?? t}
              {t === "tests" && badge ? <span className="aw-count">{badge}</span> : null}
            </button>
          ))}
        </div>
        <span className="spacer" />
        <button type="button" className="btn quiet sm" aria-label="Collapse the bottom panel" title="Collapse" onClick={onCollapse}>
          Hide
        </button>
      </div>
      <div className="aw-bottom-body" role="tabpanel">
        {tab === "terminal" ? (
          <Terminal
            attemptId={attemptId}
            testCommand={testCommand}
            environment={environment}
            tests={tests}
            dirty={dirty}
            onSaveAll={onSaveAll}
          />
        ) : (
          <TestsTab tests={tests} dirty={dirty} onSaveAll={onSaveAll} />
        )}
      </div>
    </section>
  );
}
