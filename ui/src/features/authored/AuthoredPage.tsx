import { Callout } from "../../shared/Callout";
import { Icon } from "../../shared/Icon";
import { Skeleton } from "../../shared/Status";
import { TaskHeader } from "../../shared/TaskHeader";
import { ConsentPanel, StartPanel } from "./ConsentPanels";
import { defaultOperations, OperationsContext, type WorkspaceOperations } from "./operations";
import { ReceiptPanel, SavedReceiptPanel } from "./ReceiptPanels";
import { SetupPanel } from "./SetupPanel";
import { useAuthoredPage } from "./useAuthoredPage";
import { progressStep, roleLine } from "./view";
import { WorkspaceShell } from "./WorkspaceShell";

export type AuthoredPageProps = {
  attemptId: string;
  onBack: () => void;
  onAuthExpired: () => void;
  onTimedChange: (timed: boolean) => void;
  // The workspace's way to the native side; another table drives it in tests.
  operations?: WorkspaceOperations;
};

function BackBar({ onBack }: { onBack: () => void }) {
  return (
    <div className="task-bar">
      <button type="button" className="btn quiet sm" onClick={onBack}>
        <Icon name="arrow-left" />
        Engineering tasks
      </button>
    </div>
  );
}

// An engineering task of the authored kind, from the terms to the receipt.
export function AuthoredPage({ attemptId, onBack, onAuthExpired, onTimedChange, operations = defaultOperations }: AuthoredPageProps) {
  const page = useAuthoredPage(attemptId, onAuthExpired, onTimedChange);
  const { view, stage, local, frozen, refreshError } = page;

  if (!view || !stage) {
    return (
      <div className="page">
        <BackBar onBack={onBack} />
        <div className="mt-4">
          {refreshError && frozen?.state === "accepted" ? (
            <SavedReceiptPanel frozen={frozen} error={refreshError} onRetry={page.loadView} />
          ) : refreshError && !page.firstLoad ? (
            <div className="state-block" role="alert">
              <Icon name="alert" className="state-icon" />
              <p className="state-title">This task could not be opened</p>
              <p className="state-body">{refreshError}</p>
              <button type="button" className="btn ghost" onClick={page.loadView}>
                Try again
              </button>
            </div>
          ) : (
            <div aria-label="Loading task" role="status" className="aw-loading">
              <Skeleton height={28} width="40%" />
              <Skeleton height={14} width="60%" />
              <Skeleton height={160} />
            </div>
          )}
        </div>
      </div>
    );
  }

  if (stage === "working") {
    return (
      <OperationsContext.Provider value={operations}>
        <WorkspaceShell
          view={view}
          local={local}
          serverNow={page.serverNow}
          refreshError={refreshError}
          onReload={page.loadView}
          onReloadLocal={page.loadLocal}
          onBack={onBack}
        />
      </OperationsContext.Provider>
    );
  }

  return (
    <div className="page aw-page">
      <TaskHeader
        onBack={onBack}
        title={view.task.title}
        role={roleLine(view.role)}
        summary={stage === "submitted" ? null : view.task.summary}
        step={progressStep(stage)}
      />
      {refreshError ? (
        <Callout
          tone="error"
          icon="alert"
          className="mt-4"
          title="Quorin could not refresh this task"
          actions={
            <button type="button" className="btn ghost sm" onClick={page.loadView}>
              Try again
            </button>
          }
        >
          <p>{refreshError}</p>
          <p>What you see is the last state Quorin sent.</p>
        </Callout>
      ) : null}
      <div className="mt-4">
        {stage === "consent" ? <ConsentPanel view={view} onView={page.takeView} /> : null}
        {stage === "setup" ? <SetupPanel view={view} local={local} onView={page.takeView} onLocal={page.takeLocal} /> : null}
        {stage === "ready" ? <StartPanel view={view} local={local} onView={page.takeView} onLocal={page.takeLocal} /> : null}
        {stage === "submitted" ? <ReceiptPanel view={view} frozen={frozen} /> : null}
        {stage === "withdrawn" || stage === "expired" ? (
          <section className="eng-panel">
            <h2 className="eng-panel-title">
              {stage === "withdrawn" ? "The employer withdrew this task" : "This task has expired"}
            </h2>
            <p className="eng-panel-lead">
              Nothing more is needed from you. If you think this is a mistake, contact the employer directly.
            </p>
          </section>
        ) : null}
      </div>
    </div>
  );
}
