import { Icon } from "../../shared/Icon";
import { Skeleton } from "../../shared/Status";
import { TaskBar, TaskHeader } from "../../shared/TaskHeader";
import { countdownLabel } from "../../shared/tasks";
import type { Detail } from "./detail";
import { graceMinutes, graceText, progressStep, roleLine, type Stage } from "./logic";
import { ConsentPanel, SetupPanel, StartPanel } from "./PreparePanels";
import { ReceiptPanel } from "./ReceiptPanel";
import { ReportPanel } from "./ReportPanel";
import { useTaskPage, type TaskPageState } from "./useTaskPage";
import { WorkingView } from "./WorkingView";

export type TaskPageProps = {
  attemptId: string;
  onBack: () => void;
  onSignInExpired: () => void;
  // True while the timer runs, so the shell can hold interruptions back.
  onTimedWork: (timed: boolean) => void;
};

// One standard engineering attempt, from its terms to its report.
export function TaskPage({ attemptId, onBack, onSignInExpired, onTimedWork }: TaskPageProps) {
  const page = useTaskPage(attemptId, onSignInExpired, onTimedWork);
  const { detail, stage } = page;

  if (!detail || !stage) {
    return (
      <div className="page task-page">
        <TaskBar onBack={onBack} />
        {page.loadError ? (
          <div className="state-block mt-4" role="alert">
            <Icon name="alert" size={24} className="state-icon" />
            <p className="state-title">This task could not be opened</p>
            <p className="state-body">{page.loadError}</p>
            <button type="button" className="btn ghost" onClick={() => void page.load()}>
              <Icon name="refresh" />
              Try again
            </button>
          </div>
        ) : (
          <div className="task-loading" role="status" aria-busy="true" aria-label="Loading task">
            <Skeleton width="45%" height={28} />
            <Skeleton width="30%" height={14} />
            <div className="eng-panel task-loading-panel">
              <Skeleton width="60%" height={16} />
              <Skeleton height={12} />
              <Skeleton width="80%" height={12} />
            </div>
          </div>
        )}
      </div>
    );
  }

  const { view } = detail;
  const countdown = stage === "working" ? countdownLabel(view.attempt.dueAt, page.now) : null;
  const grace = stage === "working" ? graceText(view.attempt.window, graceMinutes(view.scenario)) : null;
  return (
    <div className="page task-page">
      <TaskHeader
        onBack={onBack}
        title={view.scenario.title}
        role={roleLine(view.role)}
        summary={stage === "working" || stage === "submitted" ? null : view.scenario.summary}
        step={progressStep(stage)}
        timer={
          countdown ? (
            <span className={`eng-timer eng-timer-${countdown.tone} tabular`} role="timer" aria-live="off">
              {countdown.label}
            </span>
          ) : null
        }
      />
      {page.loadError ? (
        <div className="callout callout-error mt-4" role="alert">
          <Icon name="alert" className="callout-icon" />
          <div className="callout-body">
            <p className="callout-title">Quorin could not refresh this task</p>
            <p>{page.loadError}</p>
            <div className="callout-actions">
              <button type="button" className="btn ghost sm" onClick={() => void page.load()}>
                Try again
              </button>
            </div>
          </div>
        </div>
      ) : null}
      {grace ? (
        <div className="callout callout-attention mt-4" role="status">
          <Icon name="alert" className="callout-icon" />
          <div className="callout-body">{grace}</div>
        </div>
      ) : null}
      <div className="task-body">
        <StageBody stage={stage} detail={detail} page={page} attemptId={attemptId} onSignInExpired={onSignInExpired} />
      </div>
    </div>
  );
}

function StageBody({
  stage,
  detail,
  page,
  attemptId,
  onSignInExpired,
}: {
  stage: Stage;
  detail: Detail;
  page: TaskPageState;
  attemptId: string;
  onSignInExpired: () => void;
}) {
  switch (stage) {
    case "consent":
      return <ConsentPanel detail={detail} attemptId={attemptId} onDetail={page.install} />;
    case "setup":
      return <SetupPanel detail={detail} attemptId={attemptId} onDetail={page.install} onLocal={page.installLocal} />;
    case "ready":
      return <StartPanel detail={detail} attemptId={attemptId} onDetail={page.install} onLocal={page.installLocal} />;
    case "working":
      return <WorkingView detail={detail} attemptId={attemptId} page={page} onSignInExpired={onSignInExpired} />;
    case "submitted":
      return (
        <>
          <ReceiptPanel detail={detail} />
          <ReportPanel attemptId={attemptId} processing={(detail.view.receipt ?? detail.local?.receipt)?.processing ?? null} />
        </>
      );
    case "withdrawn":
      return <ClosedPanel title="The employer withdrew this task" />;
    case "expired":
      return <ClosedPanel title="This task has expired" />;
  }
}

function ClosedPanel({ title }: { title: string }) {
  return (
    <section className="eng-panel">
      <h2 className="eng-panel-title">{title}</h2>
      <p className="eng-panel-lead">
        Nothing more is needed from you. If you think this is a mistake, contact the employer directly.
      </p>
    </section>
  );
}
