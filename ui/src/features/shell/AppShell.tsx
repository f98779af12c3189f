import { Suspense, useEffect, useReducer, useRef, useState } from "react";
import { HomeScreen } from "../home/HomeScreen";
import { OfflineNotice, ReconnectBanner } from "../../shared/Connection";
import type { OpenAttempt } from "../../shared/attempts";
import type { ProjectsData } from "../../shared/projects";
import { markReportOpened } from "../../shared/reports";
import type { SessionView } from "../../shared/session";
import { localStore } from "../../shared/storage";
import type { SimInvitation } from "../../shared/taskList";
import { lazyScreen } from "../../shared/lazyScreen";
import { ScreenLoading } from "../../shared/ScreenLoading";
import { Toast } from "../../shared/Toast";
import { useOnline } from "../../shared/useOnline";
import { useRedeem } from "../../shared/useRedeem";
import { AssignmentCodeBar } from "./AssignmentCodeBar";
import { LinkConfirm } from "./LinkConfirm";
import { bufferedLabel, navigate, pageLabel, reportToastMessage, START, type Nav, type NavEvent, type PageId } from "./logic";
import { PagePlaceholder } from "./PagePlaceholder";
import { Sidebar } from "./Sidebar";
import { useDeepLinks } from "./useDeepLinks";
import { useDisplayName } from "./useDisplayName";
import { useInvitationBadge } from "./useInvitationBadge";
import { useProjectsData } from "./useProjectsData";
import { useReportNotices } from "./useReportNotices";
import "../../shared/screenStyles";

// Home comes with the frame, the page it opens on; every other page loads when first opened.
const AnalyticsScreen = lazyScreen(() => import("../account/AnalyticsScreen").then((m) => m.AnalyticsScreen)).Screen;
const AuthoredPage = lazyScreen(() => import("../authored/AuthoredPage").then((m) => m.AuthoredPage)).Screen;
const ConnectionsScreen = lazyScreen(() =>
  import("../account/ConnectionsScreen").then((m) => m.ConnectionsScreen),
).Screen;
const ProjectDetail = lazyScreen(() => import("../projects/ProjectDetail").then((m) => m.ProjectDetail)).Screen;
const ProjectsPage = lazyScreen(() => import("../projects/ProjectsPage").then((m) => m.ProjectsPage)).Screen;
const AgentSessionsScreen = lazyScreen(() =>
  import("../capture/AgentSessionsScreen").then((m) => m.AgentSessionsScreen),
).Screen;
const PassportScreen = lazyScreen(() => import("../passport/PassportScreen").then((m) => m.PassportScreen)).Screen;
const ReportRouter = lazyScreen(() => import("../reports/ReportRouter").then((m) => m.ReportRouter)).Screen;
const ReportsScreen = lazyScreen(() => import("../reports/ReportsScreen").then((m) => m.ReportsScreen)).Screen;
const BugReportDialog = lazyScreen(() => import("../settings/BugReportDialog").then((m) => m.BugReportDialog)).Screen;
const SettingsScreen = lazyScreen(() => import("../settings/SettingsScreen").then((m) => m.SettingsScreen)).Screen;
const SimulationsScreen = lazyScreen(() =>
  import("../simulations/SimulationsScreen").then((m) => m.SimulationsScreen),
).Screen;
const TaskPage = lazyScreen(() => import("../tasks/TaskPage").then((m) => m.TaskPage)).Screen;
const WorkroomsScreen = lazyScreen(() => import("../workrooms/WorkroomsScreen").then((m) => m.WorkroomsScreen)).Screen;

export type ShellProps = {
  // False while the shell waits, mounted, behind the session workbench.
  shown: boolean;
  email: string | null;
  session: SessionView | null;
  onSignOut: () => void;
  onContinueSession: () => void;
  onSignInExpired: () => void;
  // Resolves to the failure's text, or none when the state machine took over.
  onAcceptInvitation: (invitation: SimInvitation) => Promise<string | null>;
  // Whether a task page with a running timer is open.
  onTimedTask: (timed: boolean) => void;
  // Where the shell opens (Home unless given), and where it is after each move.
  resume?: Nav;
  onNav?: (nav: Nav) => void;
};

// The frame of the signed-in candidate: sidebar, assignment-code bar, connection
// banners and the current page.
export function AppShell({
  shown,
  email,
  session,
  onSignOut,
  onContinueSession,
  onSignInExpired,
  onAcceptInvitation,
  onTimedTask,
  resume,
  onNav,
}: ShellProps) {
  const [nav, go] = useReducer(navigate, resume ?? START);
  useEffect(() => {
    onNav?.(nav);
  }, [nav, onNav]);
  const online = useOnline();
  const projects = useProjectsData();
  const invitations = useInvitationBadge(nav.page === "simulations", nav.attempt);
  const displayName = useDisplayName(nav.page);
  const notices = useReportNotices(projects.server, nav.report?.reportId ?? null);
  const links = useDeepLinks((attempt, page) => go({ type: "open-attempt", attempt, page }), onSignInExpired);
  const redeem = useRedeem((attempt) => {
    go({ type: "simulations-tab", tab: "invitations" });
    go({ type: "open-attempt", attempt, page: "simulations" });
  });
  const [bugReport, setBugReport] = useState(false);
  // Raised on each closing of the bug-report dialog; the settings page's list starts afresh on it.
  const [bugReportsClosed, setBugReportsClosed] = useState(0);
  const closeBugReport = () => {
    setBugReport(false);
    setBugReportsClosed((n) => n + 1);
  };
  const openReport = (projectId: string, reportId?: string) => {
    if (reportId) markReportOpened(localStore(), reportId);
    go({ type: "open-report", target: { projectId, reportId } });
  };
  // A submitted task's report is not one of the reports ready to review.
  const openAttemptReport = (attemptId: string) => go({ type: "open-report", target: { attemptId } });

  // Only an attempt open on Simulations counts as a timed task.
  const timed = useRef(onTimedTask);
  useEffect(() => {
    timed.current = onTimedTask;
  });
  useEffect(() => {
    if (nav.page !== "simulations" || !nav.attempt) timed.current(false);
  }, [nav.page, nav.attempt]);
  useEffect(() => () => timed.current(false), []);

  const work: WorkPages = {
    session,
    onContinueSession,
    invitations,
    openAttempt: (attempt, page) => go({ type: "open-attempt", attempt, page }),
    onSignInExpired,
    onAcceptInvitation,
    onTimedTask,
  };

  return (
    <div className="app-shell light-surface">
      <Sidebar
        nav={nav}
        onGo={(page) => go({ type: "go", page })}
        invitations={invitations}
        readyReports={notices.ready.length}
        session={session}
        onContinueSession={onContinueSession}
        displayName={displayName}
        email={email}
        onReportBug={() => setBugReport(true)}
        onSignOut={onSignOut}
      />
      <main className="shell-main">
        <AssignmentCodeBar
          field={redeem.field}
          onField={redeem.setField}
          ready={redeem.code !== null}
          busy={redeem.busy}
          error={redeem.error}
          disabled={nav.attempt !== null}
          onCloseAttempt={() => go({ type: "close-attempt" })}
          onRedeem={redeem.redeem}
        />
        <ReconnectBanner offline={!online} buffered={bufferedLabel(projects.links)} />
        <OfflineNotice />
        {links.error ? (
          <div className="link-error" role="alert">
            <span>Could not open the assignment link: {links.error}</span>
            <button type="button" className="btn ghost sm" onClick={links.dismissError}>
              Dismiss
            </button>
          </div>
        ) : null}
        <Suspense fallback={<ScreenLoading frame="page" />}>
          <CurrentPage
            nav={nav}
            go={go}
            projects={projects}
            email={email}
            onSignOut={onSignOut}
            onOpenReport={openReport}
            onOpenAttemptReport={openAttemptReport}
            onReportBug={() => setBugReport(true)}
            bugReportsClosed={bugReportsClosed}
            work={work}
          />
        </Suspense>
      </main>
      {links.pending ? (
        <LinkConfirm link={links.pending} busy={links.busy} onConfirm={links.confirm} onCancel={links.cancel} />
      ) : null}
      {bugReport ? (
        <Suspense fallback={null}>
          <BugReportDialog pageId={nav.page} onClose={closeBugReport} />
        </Suspense>
      ) : null}
      {/* The toast's 12 s run only while it can be seen. */}
      {shown && notices.toast.length > 0 ? (
        <Toast
          key={notices.toast.map((r) => r.reportId).join(" ")}
          message={reportToastMessage(notices.toast.length)}
          actionLabel="Open reports"
          onAction={() => {
            notices.announce();
            go({ type: "go", page: "reports" });
          }}
          onDismiss={notices.announce}
        />
      ) : null}
    </div>
  );
}

// What Home, Simulations, My Workrooms and the task pages are given.
type WorkPages = {
  session: SessionView | null;
  onContinueSession: () => void;
  invitations: number | null;
  openAttempt: (attempt: OpenAttempt, page?: PageId) => void;
  onSignInExpired: () => void;
  onAcceptInvitation: (invitation: SimInvitation) => Promise<string | null>;
  onTimedTask: (timed: boolean) => void;
};

type PageProps = {
  nav: Nav;
  go: (e: NavEvent) => void;
  projects: ProjectsData;
  email: string | null;
  onSignOut: () => void;
  onOpenReport: (projectId: string, reportId?: string) => void;
  onOpenAttemptReport: (attemptId: string) => void;
  onReportBug: () => void;
  bugReportsClosed: number;
  work: WorkPages;
};

// Every page but the frame belongs to its own screen; until those are built each shows its title.
function CurrentPage(p: PageProps) {
  const { nav, go, projects, email, onSignOut, onOpenReport, onOpenAttemptReport, onReportBug, bugReportsClosed, work } = p;
  if ((nav.page === "simulations" || nav.page === "workrooms") && nav.attempt) {
    const back = () => go({ type: "close-attempt" });
    if (nav.attempt.kind === "authored") {
      return (
        <AuthoredPage
          key={nav.attempt.id}
          attemptId={nav.attempt.id}
          onBack={back}
          onAuthExpired={work.onSignInExpired}
          onTimedChange={work.onTimedTask}
        />
      );
    }
    if (nav.attempt.kind === "standard") {
      return (
        <TaskPage
          key={nav.attempt.id}
          attemptId={nav.attempt.id}
          onBack={back}
          onSignInExpired={work.onSignInExpired}
          onTimedWork={work.onTimedTask}
        />
      );
    }
    return <PagePlaceholder title="Engineering task" action={<Back onClick={back} />} />;
  }
  if (nav.page === "home") {
    return (
      <HomeScreen
        session={work.session}
        email={email}
        projects={projects}
        onContinueSession={work.onContinueSession}
        onOpenInvitations={() => {
          go({ type: "simulations-tab", tab: "invitations" });
          go({ type: "go", page: "simulations" });
        }}
        onOpenAttempt={(attempt) => work.openAttempt(attempt)}
        onOpenPassport={() => go({ type: "go", page: "profile" })}
        onOpenProjects={() => go({ type: "go", page: "projects" })}
        onOpenProjectRow={(key) => go({ type: "open-project-row", key })}
        onOpenReport={onOpenReport}
        onOpenAgentSessions={() => go({ type: "go", page: "agent-sessions" })}
      />
    );
  }
  if (nav.page === "simulations") {
    return (
      <SimulationsScreen
        key={nav.simulationsTab}
        initialTab={nav.simulationsTab}
        badge={work.invitations}
        onOpenAttempt={(attempt) => work.openAttempt(attempt, "simulations")}
        onSignInExpired={work.onSignInExpired}
        onAcceptSimulation={work.onAcceptInvitation}
      />
    );
  }
  if (nav.page === "workrooms") {
    return (
      <WorkroomsScreen
        onOpenAttempt={(attempt) => work.openAttempt(attempt, "workrooms")}
        onSignInExpired={work.onSignInExpired}
      />
    );
  }
  if (nav.page === "projects") {
    return nav.projectRow ? (
      <ProjectDetail
        key={nav.projectRow}
        rowKey={nav.projectRow}
        projects={projects}
        onBack={() => go({ type: "close-project-row" })}
        onOpenReport={onOpenReport}
      />
    ) : (
      <ProjectsPage projects={projects} onOpenRow={(key) => go({ type: "open-project-row", key })} />
    );
  }
  if (nav.page === "settings") {
    return <SettingsScreen email={email} onSignOut={onSignOut} onReportBug={onReportBug} bugReportsClosed={bugReportsClosed} />;
  }
  if (nav.page === "analytics") return <AnalyticsScreen projects={projects} />;
  if (nav.page === "connections") return <ConnectionsScreen />;
  if (nav.page === "reports") {
    const showProjects = () => go({ type: "go", page: "projects" });
    if (!nav.report) return <ReportsScreen projects={projects} onShowProjects={showProjects} onOpenReport={onOpenReport} />;
    const { projectId, reportId, attemptId } = nav.report;
    return (
      <ReportRouter
        key={[projectId, reportId, attemptId].join(" ")}
        target={{ projectId, reportId, attemptId }}
        onBack={() => go({ type: "back-from-report" })}
      />
    );
  }
  if (nav.page === "profile") {
    return (
      <PassportScreen
        onShowProjects={() => go({ type: "go", page: "projects" })}
        onOpenReport={onOpenReport}
        onOpenAttemptReport={onOpenAttemptReport}
      />
    );
  }
  if (nav.page === "agent-sessions") return <AgentSessionsScreen />;
  return <PagePlaceholder title={pageLabel(nav.page)} />;
}

function Back({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="btn ghost" onClick={onClick}>
      Back
    </button>
  );
}
