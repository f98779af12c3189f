import { useCallback, useEffect, useRef, useState } from "react";
import { Callout } from "../../shared/Callout";
import { Icon } from "../../shared/Icon";
import { Skeleton, Spinner, StatusChip } from "../../shared/Status";
import { exclusionLabel, byteSize } from "../../shared/tasks";
import { shortTime } from "../../shared/format";
import { useAlive } from "../../shared/useAlive";
import type { FileSnapshot, FileState } from "./fileState";
import {
  awaitsSending,
  blockers,
  CHANGE_LABELS,
  decodeFrozen,
  decodeManifest,
  decodeSeal,
  frozenStateText,
  MAX_AI_USE,
  MAX_ANSWER,
  starterChanges,
  stopMessage,
  type Frozen,
  type Manifest,
} from "./handoff";
import { useHandoffAnswers } from "./hooks";
import { useOperations } from "./operations";
import { FrozenFacts } from "./ReceiptPanels";
import { RunCard } from "./RunCard";
import type { AuthoredLocal } from "./setup";
import type { PublicTests } from "./usePublicTests";
import { useRunner } from "./useRunner";
import type { AuthoredView } from "./view";

function Head({ onBack }: { onBack: () => void }) {
  return (
    <div className="aw-handoff-head">
      <button type="button" className="btn quiet sm" onClick={onBack}>
        <Icon name="arrow-left" />
        Back to the workspace
      </button>
      <h2 className="page-title">Hand off your work</h2>
    </div>
  );
}

function SavedStatus({ load, savedAt, saveError }: { load: string; savedAt: string | null; saveError: string | null }) {
  if (saveError) {
    return (
      <p className="aw-row">
        <StatusChip tone="error" label="Not saved" />
        <span>Your answers could not be written to this computer: {saveError}</span>
      </p>
    );
  }
  if (savedAt) {
    return (
      <p className="aw-row">
        <StatusChip tone="success" label="Saved on this computer" />
        <span>Last saved at {shortTime(savedAt)}. Quorin receives your answers only when you submit.</span>
      </p>
    );
  }
  return (
    <p className="aw-row">
      {load === "loading" ? <StatusChip tone="pending" label="Loading" /> : <StatusChip tone="neutral" label="Not edited" />}
      {load === "loading" ? null : <span>Answers are saved on this computer as you type.</span>}
    </p>
  );
}

function ChangedFiles({ manifest, local }: { manifest: Manifest; local: AuthoredLocal | null }) {
  const changes = local?.local ? starterChanges(manifest.files, local.local.starterFiles) : null;
  return (
    <>
      {manifest.problems.length > 0 ? <p className="error">{manifest.problems.join(" ")}</p> : null}
      {changes ? (
        changes.length === 0 ? (
          <p className="muted mt-2">No file differs from the starter.</p>
        ) : (
          <ul className="aw-changes">
            {changes.map((c) => (
              <li key={c.path}>
                <span className={`aw-change ${c.change}`}>{CHANGE_LABELS[c.change]}</span>
                <code>{c.path}</code>
                <span className="muted">{c.bytes === null ? "not submitted" : byteSize(c.bytes)}</span>
              </li>
            ))}
          </ul>
        )
      ) : null}
      <details className="eng-disclosure mt-3">
        <summary>Manifest: {manifest.files.length} files with SHA-256</summary>
        <ul className="aw-file-list">
          {manifest.files.map((f) => (
            <li key={f.path}>
              <code>{f.path}</code> <span className="muted">{byteSize(f.bytes)}</span> <span className="mono aw-hash">{f.sha256}</span>
            </li>
          ))}
        </ul>
      </details>
      {manifest.excluded.length > 0 ? (
        <details className="eng-disclosure mt-3">
          <summary>Left out ({manifest.excluded.length})</summary>
          <ul className="aw-file-list">
            {manifest.excluded.map((f) => (
              <li key={f.path}>
                <code>{f.path}</code> <span className="muted">{exclusionLabel(f.reason)}</span>
              </li>
            ))}
          </ul>
        </details>
      ) : null}
    </>
  );
}

// The handoff: made anew each time it opens, so the files are hashed afresh.
export function HandoffView({
  view,
  local,
  tests,
  files,
  engine,
  onBack,
  onSubmitted,
}: {
  view: AuthoredView;
  local: AuthoredLocal | null;
  tests: PublicTests;
  files: FileSnapshot;
  engine: FileState;
  onBack: () => void;
  onSubmitted: () => void;
}) {
  const ops = useOperations();
  const alive = useAlive();
  const attemptId = view.attempt.id;
  const [answersEngine, answers] = useHandoffAnswers(ops, attemptId);
  const [manifest, setManifest] = useState<Manifest | null>(null);
  const [frozen, setFrozen] = useState<Frozen | null>(null);
  const [stop, setStop] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const checking = useRunner();
  const submitting = useRunner();
  const prompts = view.task.submission.handoffPrompts;

  const runCheck = checking.run;
  const check = useCallback(
    () => runCheck(async () => setManifest(decodeManifest(await ops.files.manifest(attemptId)))),
    [runCheck, ops, attemptId],
  );
  const readFrozen = useCallback(
    () =>
      ops.frozen(attemptId).then(
        (v) => alive.current && setFrozen(decodeFrozen(v)),
        () => {},
      ),
    [ops, attemptId, alive],
  );
  // The stop message stands above the form, far from the button that was pressed.
  const stopShown = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (stop) stopShown.current?.scrollIntoView?.({ block: "nearest" });
  }, [stop]);
  const opened = useRef(false);
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    void check();
    void readFrozen();
  }, [check, readFrozen]);

  const took = (submission: Frozen) => {
    setFrozen(submission);
    if (submission.state === "accepted") onSubmitted();
  };

  const submit = () =>
    submitting.run(async () => {
      if (!manifest) return;
      setStop(null);
      try {
        const outcome = decodeSeal(await ops.files.seal(attemptId, answers.answers, answers.aiUse, manifest.files));
        setConfirming(false);
        if (outcome.status === "changed") {
          setStop(stopMessage(outcome.changed));
          void check();
        } else {
          took(outcome.submission);
        }
      } catch (e) {
        await readFrozen();
        setConfirming(false);
        throw e;
      }
    });

  const sendAgain = (f: Frozen) => submitting.run(async () => took(decodeFrozen(await ops.resend(attemptId, f.handoff, f.aiUse))!));

  if (frozen && awaitsSending(frozen)) {
    return (
      <div className="aw-view aw-handoff">
        <Head onBack={onBack} />
        <section className="eng-panel">
          <StatusChip tone="attention" label="Sealed, not yet received" />
          <h3 className="eng-panel-title mt-3">Your submission is sealed but Quorin has not received it</h3>
          <p className="eng-panel-lead">{frozenStateText(frozen)}</p>
          <FrozenFacts frozen={frozen} />
          {submitting.error ? <p className="error" role="alert">{submitting.error}</p> : null}
          <div className="aw-commit">
            <p className="aw-commit-note">Sends exactly these files with this ID. Your project folder is not read again.</p>
            <button type="button" className="btn" disabled={submitting.busy} onClick={() => void sendAgain(frozen)}>
              {submitting.busy ? (
                <>
                  <Spinner /> Sending…
                </>
              ) : (
                "Send again"
              )}
            </button>
          </div>
        </section>
      </div>
    );
  }

  const blocking = blockers({
    dirty: files.dirtyPaths.length,
    conflicts: files.conflictPaths.length,
    manifest,
    prompts,
    answers: answers.answers,
    aiUse: answers.aiUse,
  });

  return (
    <div className="aw-view aw-handoff">
      <Head onBack={onBack} />
      {frozen?.state === "rejected" ? <p className="error" role="alert">{frozenStateText(frozen)}</p> : null}
      {stop ? (
        <div ref={stopShown}>
          <Callout tone="attention" icon="alert" title="Submission stopped">
            <p>{stop}</p>
          </Callout>
        </div>
      ) : null}
      <section className="eng-panel mt-3">
        <div className="aw-row">
          <h3 className="eng-panel-title">Changed files</h3>
          <span className="spacer" />
          <button type="button" className="btn ghost sm" disabled={checking.busy} onClick={() => void check()}>
            {checking.busy ? "Checking…" : "Check again"}
          </button>
        </div>
        <p className="muted">
          Compared with the published starter. Every file below is hashed, and the hashes go into the sealed manifest.
        </p>
        {checking.error ? <p className="error" role="alert">{checking.error}</p> : null}
        {manifest ? (
          <ChangedFiles manifest={manifest} local={local} />
        ) : checking.busy ? (
          <div role="status" aria-label="Hashing the project files" className="aw-skeletons">
            <Skeleton />
            <Skeleton width="70%" />
          </div>
        ) : null}
      </section>
      <section className="eng-panel mt-3">
        <h3 className="eng-panel-title">Tests run</h3>
        {tests.used === 0 ? (
          <p className="muted">
            You have not run the public tests on Quorin's runner. That is allowed; the employer runs its evaluation tests after
            you submit.
          </p>
        ) : (
          <>
            <p className="muted">
              {tests.used} of {tests.limit} public test runs used. The latest result:
            </p>
            {tests.latest ? <RunCard run={tests.latest} /> : null}
          </>
        )}
      </section>
      <section className="eng-panel mt-3">
        <h3 className="eng-panel-title">Note to the tech lead</h3>
        {prompts.length === 0 ? (
          <p className="muted">This task asks no handoff questions, so no note is sent with the submission.</p>
        ) : (
          prompts.map((p) => (
            <label key={p.id} className="aw-answer">
              <span className="strong">{p.label}</span>
              {p.help !== "" ? <span className="muted aw-meta">{p.help}</span> : null}
              <textarea
                className="textarea"
                rows={4}
                maxLength={MAX_ANSWER}
                disabled={answers.load === "loading"}
                value={answers.answers[p.id] ?? ""}
                onChange={(e) => answersEngine.setAnswer(p.id, e.target.value)}
              />
            </label>
          ))
        )}
        <label className="aw-answer">
          <span className="strong">AI assistance</span>
          <span className="muted aw-meta">Which AI tools you used and for what. Recorded as your statement.</span>
          <textarea
            className="textarea"
            rows={3}
            maxLength={MAX_AI_USE}
            disabled={answers.load === "loading"}
            value={answers.aiUse}
            onChange={(e) => answersEngine.setAiUse(e.target.value)}
          />
        </label>
        <SavedStatus load={answers.load} savedAt={answers.savedAt} saveError={answers.saveError} />
      </section>
      {submitting.error ? <p className="error" role="alert">{submitting.error}</p> : null}
      <div className="aw-commit">
        {confirming ? (
          <>
            <p className="aw-commit-note">
              <strong>Submit now?</strong> The project folder is hashed and sealed on this computer first. If any file changes
              while that happens, nothing is sent and you can retry. You cannot change your work afterwards.
            </p>
            <button type="button" className="btn ghost" disabled={submitting.busy} onClick={() => setConfirming(false)}>
              Keep working
            </button>
            <button type="button" className="btn" disabled={submitting.busy} onClick={() => void submit()}>
              {submitting.busy ? (
                <>
                  <Spinner /> Sealing and sending…
                </>
              ) : (
                "Confirm and submit"
              )}
            </button>
          </>
        ) : (
          <>
            <p className="aw-commit-note">
              {blocking.length > 0 ? blocking.join(" ") : "You submit once. After submitting you cannot change your work."}
            </p>
            {files.dirtyPaths.length > 0 ? (
              <button
                type="button"
                className="btn ghost"
                onClick={() =>
                  void engine.saveAll().then(() => {
                    if (alive.current) void check();
                  })
                }
              >
                Save all
              </button>
            ) : null}
            <button type="button" className="btn" disabled={blocking.length > 0} onClick={() => setConfirming(true)}>
              Submit work
            </button>
          </>
        )}
      </div>
    </div>
  );
}
