import { useEffect, useMemo, useRef } from "react";
import { Callout } from "../../shared/Callout";
import { byteSize } from "../../shared/tasks";
import { Icon } from "../../shared/Icon";
import { platformWebHost } from "../../shared/constants";
import type { ConnectedFolder } from "../../shared/projects";
import { Skeleton, Spinner } from "../../shared/Status";
import { FactsList } from "../../shared/TaskWidgets";
import { useOnline } from "../../shared/useOnline";
import { failureView, stepStates, type RunPhase } from "./analysisRun";
import type { Baseline } from "./changeCheck";
import type { Collection, CollectProgress } from "./collector";
import {
  categoryTotals,
  changeSummary,
  changeText,
  gitStateLabel,
  hasChanges,
  totalSize,
  uncommittedText,
} from "./manifest";
import { heaviestFolders, isOverPackedLimit, overLimitText, packedEstimate, type HeavyFolder } from "./packedSize";
import { doneText, overridesTitle, readingText, readyNote, SHOWN_OVERRIDES } from "./reviewLogic";
import { ChangeList, IncludedFiles, LeftOutByYou, SkippedList } from "./ReviewLists";
import { useReviewPanel, type ReviewPhase } from "./useReviewPanel";

export type ReviewPanelProps = {
  folder: ConnectedFolder;
  baseline: Baseline | null;
  serverUrl: string | null;
  onClose: () => void;
  onFinished: () => void;
  onOpenReport: (projectId: string, reportId?: string) => void;
};

// Where a connected folder is reviewed and sent: exactly which files would leave the
// computer, which stay and why, and the analysis run.
export function ReviewPanel({ folder, baseline, serverUrl, onClose, onFinished, onOpenReport }: ReviewPanelProps) {
  const review = useReviewPanel(folder, onFinished);
  const { phase } = review;
  const online = useOnline();
  const box = useRef<HTMLElement>(null);
  const running = phase.phase === "analyzing" || phase.phase === "failed" || phase.phase === "done";
  useEffect(() => {
    if (running) box.current?.scrollIntoView({ block: "start" });
  }, [running, phase.phase]);

  if (phase.phase === "collecting") {
    const { progress } = phase;
    return (
      <section className="eng-panel pj-review" aria-busy="true" aria-label="Reading the project folder" ref={box}>
        <h2 className="eng-panel-title">Review what will be sent</h2>
        <p className="row mt-3 muted">
          <Spinner /> Reading files in {folder.folder}… Nothing leaves this computer while you review.
        </p>
        <ReadingProgress progress={progress} />
        {progress && isOverPackedLimit(progress.packed) ? (
          <OverLimit estimate={progress.packed} heaviest={progress.heaviest} locked={review.locked} onLeaveOut={review.toggle} />
        ) : null}
        <div className="pj-skeletons">
          <Skeleton width="70%" />
          <Skeleton width="45%" />
        </div>
      </section>
    );
  }
  if (phase.phase === "collect_error") {
    return (
      <section className="eng-panel pj-review" ref={box}>
        <h2 className="eng-panel-title">Review what will be sent</h2>
        <Callout
          tone="error"
          className="mt-3"
          title="The folder could not be collected"
          actions={
            <>
              <button type="button" className="btn sm" onClick={review.collectAgain}>
                Try again
              </button>
              <button type="button" className="btn ghost sm" onClick={onClose}>
                Close
              </button>
            </>
          }
        >
          <p>{phase.message}</p>
        </Callout>
      </section>
    );
  }

  const { collection } = phase;
  const files = collection.manifest.files;
  const unconfirmed = collection.overrides.length > 0 && !review.confirmed;
  const run: RunPhase | null = phase.phase === "ready" ? null : (phase as RunPhase);

  return (
    <section className="eng-panel pj-review" ref={box} aria-label="Review what will be sent">
      <div className="row">
        <h2 className="eng-panel-title">{phase.phase === "done" ? "Analysis complete" : "Review what will be sent"}</h2>
        <span className="spacer" />
        {phase.phase !== "analyzing" && phase.phase !== "done" ? (
          <button type="button" className="btn ghost sm" onClick={onClose}>
            Cancel
          </button>
        ) : null}
      </div>

      {run ? <Progress run={run} /> : null}
      {phase.phase === "failed" ? (
        <Failure phase={phase} onReview={review.collectAgain} onRetry={review.analyze} online={online} onClose={onClose} onOpenReport={onOpenReport} />
      ) : null}
      {phase.phase === "done" ? (
        <Callout
          icon="check"
          className="mt-4 pj-done"
          title={phase.result.reused ? "This exact version was already analyzed" : "Report ready"}
          actions={
            <>
              <button type="button" className="btn sm" onClick={() => onOpenReport(phase.result.projectId, phase.result.reportId ?? undefined)}>
                Open report
              </button>
              <button type="button" className="btn ghost sm" onClick={onClose}>
                Back to project
              </button>
            </>
          }
        >
          <p>{doneText(phase.result.serverDigest, files.length, phase.result.reused)}</p>
        </Callout>
      ) : (
        <ReviewBody review={review} phase={phase} collection={collection} folder={folder} baseline={baseline} serverUrl={serverUrl} online={online} unconfirmed={unconfirmed} />
      )}
    </section>
  );
}

function ReadingProgress({ progress }: { progress: CollectProgress | null }) {
  if (!progress) return <p className="mt-2 muted">Listing the folder…</p>;
  const text = readingText(progress);
  return (
    <div className="mt-2 pj-reading">
      <progress max={Math.max(progress.total, 1)} value={progress.read} aria-label="Files read" aria-valuetext={text} />
      <p className="muted">{text}</p>
    </div>
  );
}

// What stops a project too large to send, and the folders that weigh most in it.
function OverLimit({
  estimate,
  heaviest,
  locked,
  onLeaveOut,
}: {
  estimate: number;
  heaviest: HeavyFolder[];
  locked: boolean;
  onLeaveOut: (exclusion: string) => void;
}) {
  return (
    <Callout tone="error" icon="alert" className="mt-4 pj-over-limit" title="This project is too large to send">
      <p>{overLimitText(estimate)}</p>
      {heaviest.length > 0 ? (
        <ul className="pj-paths mt-2" aria-label="Largest folders">
          {heaviest.map((h) => (
            <li key={h.folder} className="row">
              <span className="mono">{h.folder}/</span>
              <span className="muted">
                {h.files === 1 ? "1 file" : `${h.files} files`} · at least {byteSize(h.bytes)} packed
              </span>
              <button type="button" className="btn ghost sm" disabled={locked} onClick={() => onLeaveOut(`${h.folder}/`)} aria-label={`Leave out ${h.folder}/`}>
                Leave out
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </Callout>
  );
}

function Progress({ run }: { run: RunPhase }) {
  return (
    <ol className="task-steps mt-3" aria-label="Analysis progress">
      {stepStates(run).map((s) => (
        <li key={s.step} className={`task-step ${s.state}`}>
          <span className="task-step-mark" aria-hidden="true">
            {s.state === "current" ? <Spinner /> : s.state === "done" ? <Icon name="check" size={12} /> : s.state === "failed" ? <Icon name="x" size={12} /> : null}
          </span>
          {s.label}
          {s.state === "done" ? <span className="sr-only"> (done)</span> : s.state === "failed" ? <span className="sr-only"> (failed)</span> : null}
        </li>
      ))}
    </ol>
  );
}

function Failure({
  phase,
  online,
  onReview,
  onRetry,
  onClose,
  onOpenReport,
}: {
  phase: Extract<ReviewPhase, { phase: "failed" }>;
  online: boolean;
  onReview: () => void;
  onRetry: () => void;
  onClose: () => void;
  onOpenReport: (projectId: string) => void;
}) {
  const view = failureView(phase.result);
  const projectId = phase.result.projectId;
  return (
    <Callout
      tone="error"
      icon="alert"
      className="mt-4"
      title={view.title}
      actions={
        <>
          {view.action === "review" ? (
            <button type="button" className="btn sm" onClick={onReview}>
              Review again
            </button>
          ) : view.action === "open" && projectId ? (
            <button type="button" className="btn sm" onClick={() => onOpenReport(projectId)}>
              Open report
            </button>
          ) : view.action === "retry" ? (
            <button type="button" className="btn sm" onClick={onRetry} disabled={!online}>
              Retry
            </button>
          ) : null}
          <button type="button" className="btn ghost sm" onClick={onClose}>
            Close
          </button>
        </>
      }
    >
      <p>{view.text}</p>
      <p className="mt-2">
        {view.stored
          ? `The version is stored. Open the report on ${platformWebHost} or check again.`
          : view.action === "retry"
            ? "Nothing was saved. Retrying sends the same reviewed files and cannot create a duplicate."
            : "Nothing was saved. Review the folder again to send what is in it now."}
      </p>
    </Callout>
  );
}

function ReviewBody({
  review,
  phase,
  collection,
  folder,
  baseline,
  serverUrl,
  online,
  unconfirmed,
}: {
  review: ReturnType<typeof useReviewPanel>;
  phase: ReviewPhase;
  collection: Collection;
  folder: ConnectedFolder;
  baseline: Baseline | null;
  serverUrl: string | null;
  online: boolean;
  unconfirmed: boolean;
}) {
  const { manifest, overrides } = collection;
  const files = manifest.files;
  const git = gitStateLabel(manifest.git);
  const uncommitted = uncommittedText(manifest.git);
  const changes = baseline ? changeSummary(baseline.files, files) : null;
  const packed = useMemo(() => packedEstimate(files), [files]);
  const over = isOverPackedLimit(packed);
  const heaviest = useMemo(() => (over ? heaviestFolders(files) : []), [over, files]);

  return (
    <>
      {over ? <OverLimit estimate={packed} heaviest={heaviest} locked={review.locked} onLeaveOut={review.toggle} /> : null}
      <div className="mt-4">
        <FactsList
          items={[
            { label: "Files to send", value: `${files.length} files · ${byteSize(totalSize(files))} before compression` },
            { label: "Destination", value: serverUrl ?? "Your Quorin server" },
            ...(git ? [{ label: "Git revision", value: git.label + (uncommitted ? ` · ${uncommitted}` : "") }] : []),
            { label: "Content digest", value: <span className="mono pj-digest">{manifest.digest.value}</span> },
            ...(changes ? [{ label: "Since last upload", value: changeText(changes) }] : []),
            {
              label: "Processed by",
              value: "Quorin's detectors, hosted on Vercel and stored in Supabase. Uploaded code is not sent to a model.",
            },
            {
              label: "Recorded as",
              value: "Submitted files. The folder and Git details are what this computer reports; Quorin cannot confirm them independently.",
            },
          ]}
        />
      </div>

      {overrides.length > 0 ? (
        <Callout tone="attention" icon="alert" className="mt-4" title={overridesTitle(overrides.length)}>
          <ul className="pj-paths">
            {overrides.slice(0, SHOWN_OVERRIDES).map((p) => (
              <li key={p} className="mono">
                {p}
              </li>
            ))}
          </ul>
          {overrides.length > SHOWN_OVERRIDES ? <p className="muted">and {overrides.length - SHOWN_OVERRIDES} more</p> : null}
          <label className="pj-check mt-2">
            <input
              type="checkbox"
              checked={review.confirmed}
              disabled={review.locked}
              onChange={(e) => review.setConfirmed(e.target.checked)}
            />
            I checked these files and they are meant to be shared
          </label>
        </Callout>
      ) : null}

      {!folder.lastUpload ? (
        <label className="field mt-4">
          <span>Project name on Quorin</span>
          <input
            className="input"
            value={review.name}
            maxLength={80}
            disabled={review.locked}
            onChange={(e) => review.setName(e.target.value)}
          />
        </label>
      ) : null}

      <div className="chip-row mt-4" aria-label="Files by kind">
        {categoryTotals(files).map((t) => (
          <span key={t.category} className="chip">
            {t.count} {t.label.toLowerCase()} {byteSize(t.bytes)}
          </span>
        ))}
      </div>

      {review.inlineError ? (
        <p className="error" role="alert">
          {review.inlineError}
        </p>
      ) : null}

      <IncludedFiles files={files} locked={review.locked} onToggle={review.toggle} />
      {review.exclusions.length > 0 ? (
        <LeftOutByYou exclusions={review.exclusions} removed={collection.removed.length} locked={review.locked} onPutBack={review.toggle} />
      ) : null}
      <SkippedList skipped={collection.skipped} />
      {changes && hasChanges(changes) ? <ChangeList summary={changes} /> : null}

      {phase.phase === "ready" ? (
        <div className="pj-analyze mt-4">
          <p className="muted">{readyNote(files.length, serverUrl, online, unconfirmed, over)}</p>
          <button
            type="button"
            className="btn mt-3"
            onClick={review.analyze}
            disabled={!online || files.length === 0 || unconfirmed || over}
          >
            Analyze this revision
          </button>
        </div>
      ) : null}
    </>
  );
}
