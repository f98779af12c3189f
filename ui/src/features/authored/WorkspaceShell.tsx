import { useMemo, useState, type CSSProperties, type ReactNode } from "react";
import { Dialog } from "../../shared/Dialog";
import { Icon } from "../../shared/Icon";
import { StatusChip } from "../../shared/Status";
import { countdownLabel } from "../../shared/tasks";
import { backupLabel } from "./backup";
import { BottomPanel } from "./BottomPanel";
import { CodeView } from "./CodeView";
import { DockBody, InboxView, TeamView } from "./Coworkers";
import { saveChip } from "./files";
import { HandoffView } from "./HandoffView";
import { useBackup, useFileState } from "./hooks";
import { layoutConfig, type NavItem } from "./layout";
import { useOperations } from "./operations";
import { ResourcesView, TasksView } from "./BriefViews";
import type { AuthoredLocal } from "./setup";
import { Splitter } from "./Splitter";
import { scenarioMessages } from "./thread";
import { useLayout, useViewport } from "./useLayout";
import { usePublicTests } from "./usePublicTests";
import { useThread } from "./useThread";
import { terminalEnvironment } from "./validator";
import { testCommandOf, type AuthoredView } from "./view";
import { WorkspaceIcon } from "./WorkspaceIcon";

const NAV_LABELS: Record<NavItem, string> = {
  inbox: "Inbox",
  tasks: "Tasks",
  code: "Code",
  resources: "Resources",
  team: "Team",
};

const COUNTDOWN_TONES = { ok: "neutral", low: "attention", over: "error" } as const;

// The workspace while the timer runs: header, banners, navigation rail, the centre
// view with the terminal and tests below it, and the coworker dock.
export function WorkspaceShell({
  view,
  local,
  serverNow,
  refreshError,
  onReload,
  onReloadLocal,
  onBack,
}: {
  view: AuthoredView;
  local: AuthoredLocal | null;
  serverNow: number;
  refreshError: string | null;
  onReload: () => void;
  onReloadLocal: () => void;
  onBack: () => void;
}) {
  const ops = useOperations();
  const attemptId = view.attempt.id;
  const { specialtyTrack, scenarioKey } = view.task;
  const config = useMemo(() => layoutConfig(specialtyTrack, scenarioKey), [specialtyTrack, scenarioKey]);
  const viewport = useViewport();
  const layout = useLayout(config, viewport);
  const drawn = layout.drawn;
  const [fileEngine, files] = useFileState(ops, attemptId);
  const thread = useThread(ops, attemptId);
  const tests = usePublicTests(ops, attemptId, view.publicRuns, serverNow, onReload);
  const [backupEngine, backup] = useBackup(ops, attemptId, onReloadLocal);
  const [mode, setMode] = useState<"work" | "handoff">("work");
  const [nav, setNav] = useState<NavItem>(config.defaultNav);
  const [tab, setTab] = useState(config.defaultBottomTab);
  const [leaving, setLeaving] = useState(false);

  const countdown = countdownLabel(view.attempt.dueAt, serverNow);
  const backupChip = backupLabel(backup.status, backup.phase);
  const save = saveChip(files.saveState, files.dirtyPaths.length);
  const inboxCount = thread.thread ? scenarioMessages(thread.thread).length : 0;
  const dirty = files.dirtyPaths.length;
  const backupState = backup.status?.state;
  const caps = config.capabilities;
  const showBottom = mode === "work" && config.bottomTabs.length > 0 && !drawn.bottomCollapsed;
  const showDock = caps.coworkers && !drawn.rightCollapsed;

  const leave = () => (dirty > 0 ? setLeaving(true) : onBack());
  const style = {
    "--sim-left": `${drawn.leftCollapsed ? 56 : drawn.left}px`,
    "--sim-right": `${showDock ? drawn.right : 0}px`,
    "--sim-bottom": `${drawn.bottom}px`,
  } as CSSProperties;
  const classes = ["sim-shell", drawn.leftCollapsed ? "nav-collapsed" : "", showDock ? "" : "dock-collapsed"].filter(Boolean).join(" ");

  const banners: ReactNode[] = [];
  if (refreshError) {
    banners.push(
      <p key="refresh">
        Quorin could not refresh this task: {refreshError} What you see is the last state Quorin sent.{" "}
        <button type="button" className="link-btn" onClick={onReload}>
          Try again
        </button>
      </p>,
    );
  }
  if (view.attempt.window === "late") {
    banners.push(<p key="late">The time window has passed. You can still submit during the grace period; it will be marked late.</p>);
  }
  if (backupState === "missing") banners.push(<p key="missing">{backupChip.text}</p>);
  if (backupState === "conflict") {
    banners.push(
      <div key="conflict">
        <p>{backupChip.text}</p>
        <div className="aw-row">
          <button type="button" className="btn sm" disabled={backup.choosing} onClick={() => void backupEngine.choose("keep_local")}>
            Keep this computer’s files
          </button>
          <button type="button" className="btn ghost sm" disabled={backup.choosing} onClick={() => void backupEngine.choose("use_website")}>
            Use the website copy (this folder is kept beside it)
          </button>
        </div>
        {backup.choiceError ? <p className="error-text">{backup.choiceError}</p> : null}
      </div>,
    );
  }

  let centre: ReactNode;
  if (mode === "handoff") {
    centre = (
      <HandoffView
        view={view}
        local={local}
        tests={tests}
        files={files}
        engine={fileEngine}
        onBack={() => setMode("work")}
        onSubmitted={onReload}
      />
    );
  } else if (nav === "inbox") centre = <InboxView state={thread} />;
  else if (nav === "team") centre = <TeamView state={thread} />;
  else if (nav === "tasks") centre = <TasksView view={view} />;
  else if (nav === "resources") centre = <ResourcesView view={view} local={local} config={config} />;
  else centre = <CodeView attemptId={attemptId} files={files} engine={fileEngine} />;

  return (
    <div className={classes} style={style}>
      <header className="sim-header">
        <button
          type="button"
          className="btn quiet sm"
          title="Leave the workspace. The timer keeps running on Quorin's server."
          onClick={leave}
        >
          <Icon name="arrow-left" />
          Tasks
        </button>
        <h1 className="sim-title">{view.task.title}</h1>
        <StatusChip tone="attention" label="In progress" />
        <StatusChip tone="neutral" label={config.specialtyLabel ?? view.task.environment.label} />
        <span className="spacer" />
        {countdown ? (
          <span className={`sim-countdown ${countdown.tone}`} title="Quorin's server clock">
            <StatusChip tone={COUNTDOWN_TONES[countdown.tone]} label={countdown.label} />
          </span>
        ) : null}
        <span title={backupChip.text}>
          <StatusChip tone={backupChip.tone} label={backupChip.label} />
        </span>
        <span title={save.detail}>
          <StatusChip tone={save.tone} label={save.label} />
        </span>
        <button type="button" className="btn ghost sm" title="Reopen every panel at its default size" onClick={layout.reset}>
          Reset layout
        </button>
        <button type="button" className="btn sm" disabled={mode === "handoff"} onClick={() => setMode("handoff")}>
          Submit
        </button>
      </header>
      {banners.length > 0 ? (
        <div className="sim-banner" role="alert">
          {banners}
        </div>
      ) : (
        <div className="sim-banner empty" />
      )}
      <nav className="sim-rail" aria-label="Workspace">
        <ul>
          {config.navItems.map((item) => {
            const count = item === "inbox" ? inboxCount : item === "code" ? dirty : 0;
            return (
              <li key={item}>
                <button
                  type="button"
                  className={mode === "work" && nav === item ? "sim-nav current" : "sim-nav"}
                  aria-current={mode === "work" && nav === item ? "page" : undefined}
                  title={NAV_LABELS[item]}
                  onClick={() => {
                    setNav(item);
                    setMode("work");
                  }}
                >
                  <WorkspaceIcon name={item} />
                  <span className="sim-nav-label">{NAV_LABELS[item]}</span>
                  {count > 0 ? (
                    <span className="sim-count" title={item === "code" ? "Files with unsaved edits" : undefined}>
                      {count}
                    </span>
                  ) : null}
                </button>
              </li>
            );
          })}
        </ul>
        <div className="sim-rail-foot">
          <button
            type="button"
            className="sim-nav"
            aria-pressed={!drawn.bottomCollapsed}
            title="Show or hide the terminal and tests"
            onClick={() => layout.toggle("bottomCollapsed")}
          >
            <WorkspaceIcon name="panel-bottom" />
            <span className="sim-nav-label">{drawn.bottomCollapsed ? "Show terminal and tests" : "Hide terminal and tests"}</span>
          </button>
          <button
            type="button"
            className="sim-nav"
            aria-pressed={!drawn.rightCollapsed}
            title="Show or hide the coworker dock"
            onClick={() => layout.toggle("rightCollapsed")}
          >
            <WorkspaceIcon name="panel-right" />
            <span className="sim-nav-label">{drawn.rightCollapsed ? "Show coworkers" : "Hide coworkers"}</span>
          </button>
          <button
            type="button"
            className="sim-nav"
            aria-pressed={!drawn.leftCollapsed}
            title={drawn.leftCollapsed ? "Expand the sidebar" : "Collapse the sidebar"}
            onClick={() => layout.toggle("leftCollapsed")}
          >
            <WorkspaceIcon name="sidebar" />
            <span className="sim-nav-label">Collapse sidebar</span>
          </button>
        </div>
      </nav>
      <div className="sim-split-left">
        {drawn.leftCollapsed ? null : (
          <Splitter
            label="Resize the sidebar"
            orientation="vertical"
            direction={1}
            value={drawn.left}
            onSize={(left) => layout.change({ left })}
          />
        )}
      </div>
      <main className="sim-centre">
        <div className="sim-view">{centre}</div>
        {showBottom ? (
          <>
            <Splitter
              label="Resize the terminal and tests panel"
              orientation="horizontal"
              direction={-1}
              value={drawn.bottom}
              onSize={(bottom) => layout.change({ bottom })}
            />
            <div className="sim-bottom">
              <BottomPanel
                attemptId={attemptId}
                tabs={config.bottomTabs}
                tab={tab}
                onTab={setTab}
                tests={tests}
                testCommand={testCommandOf(view.task.environment)}
                environment={terminalEnvironment(view.task.environment.runtime)}
                dirty={dirty}
                onSaveAll={() => void fileEngine.saveAll()}
                onCollapse={() => layout.toggle("bottomCollapsed")}
              />
            </div>
          </>
        ) : null}
      </main>
      <div className="sim-split-right">
        {showDock ? (
          <Splitter
            label="Resize the coworker dock"
            orientation="vertical"
            direction={-1}
            value={drawn.right}
            onSize={(right) => layout.change({ right })}
          />
        ) : null}
      </div>
      {showDock ? (
        <aside className="sim-dock" aria-label="Coworker dock">
          <div className="sim-dock-head">
            <div className="sim-dock-title">
              <span className="strong">Tools</span>
              <span className="spacer" />
              <button
                type="button"
                className="btn quiet sm"
                aria-label="Collapse the coworker dock"
                title="Collapse the coworker dock"
                onClick={() => layout.toggle("rightCollapsed")}
              >
                <Icon name="x" />
              </button>
            </div>
            <div className="sim-dock-chips">
              <StatusChip tone="neutral" label="Simulated teammates" />
              <StatusChip tone="neutral" label="Scenario-bound" />
            </div>
          </div>
          <DockBody attemptId={attemptId} state={thread} />
        </aside>
      ) : null}
      {leaving ? (
        <Dialog
          title="Discard unsaved changes?"
          onClose={() => setLeaving(false)}
          actions={[
            { label: "Keep editing", kind: "ghost", onClick: () => setLeaving(false) },
            { label: "Discard and leave", kind: "danger", onClick: onBack },
          ]}
        >
          <p>Some files have changes that are not saved to the project folder. Leaving discards them.</p>
        </Dialog>
      ) : null}
    </div>
  );
}
