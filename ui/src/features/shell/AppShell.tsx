import { useReducer, useState } from "react";
import { AnalyticsScreen } from "../account/AnalyticsScreen";
import { AuthoredPage } from "../authored/AuthoredPage";
import { ConnectionsScreen } from "../account/ConnectionsScreen";
import { ProjectDetail } from "../projects/ProjectDetail";
import { ProjectsPage } from "../projects/ProjectsPage";
import { SettingsScreen } from "../settings/SettingsScreen";
import { OfflineNotice, ReconnectBanner } from "../../shared/Connection";
import { Dialog } from "../../shared/Dialog";
import type { ProjectsData } from "../../shared/projects";
import { markReportOpened } from "../../shared/reports";
import type { SessionView } from "../../shared/session";
import { localStore } from "../../shared/storage";
import { Toast } from "../../shared/Toast";
import { useOnline } from "../../shared/useOnline";
import { AssignmentCodeBar } from "./AssignmentCodeBar";
import { LinkConfirm } from "./LinkConfirm";
import { bufferedLabel, navigate, pageLabel, reportToastMessage, START, type Nav, type NavEvent } from "./logic";
import { PagePlaceholder } from "./PagePlaceholder";
import { Sidebar } from "./Sidebar";
import { useDeepLinks } from "./useDeepLinks";
import { useDisplayName } from "./useDisplayName";
import { useInvitationBadge } from "./useInvitationBadge";
import { useProjectsData } from "./useProjectsData";
import { useRedeem } from "./useRedeem";
import { useReportNotices } from "./useReportNotices";

export type ShellProps = {
  // False while the shell waits, mounted, behind the session workbench.
  shown: boolean;
  email: string | null;
  session: SessionView | null;
  onSignOut: () => void;
  onContinueSession: () => void;
  onSignInExpired: () => void;
};

// The frame of the signed-in candidate: sidebar, assignment-code bar, connection
// banners and the current page.
export function AppShell({ shown, email, session, onSignOut, onContinueSession, onSignInExpired }: ShellProps) {
  const [nav, go] = useReducer(navigate, START);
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
        <CurrentPage
          nav={nav}
          go={go}
          projects={projects}
          email={email}
          onSignOut={onSignOut}
          onOpenReport={openReport}
          onReportBug={() => setBugReport(true)}
          bugReportsClosed={bugReportsClosed}
          onSignInExpired={onSignInExpired}
        />
      </main>
      {links.pending ? (
        <LinkConfirm link={links.pending} busy={links.busy} onConfirm={links.confirm} onCancel={links.cancel} />
      ) : null}
      {bugReport ? (
        <Dialog
          title="Report a bug"
          onClose={closeBugReport}
          actions={[{ label: "Close", kind: "ghost", onClick: closeBugReport }]}
        >
          {null}
        </Dialog>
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

type PageProps = {
  nav: Nav;
  go: (e: NavEvent) => void;
  projects: ProjectsData;
  email: string | null;
  onSignOut: () => void;
  onOpenReport: (projectId: string, reportId?: string) => void;
  onReportBug: () => void;
  bugReportsClosed: number;
  onSignInExpired: () => void;
};

// Every page but the frame belongs to its own screen; until those are built each shows its title.
function CurrentPage({ nav, go, projects, email, onSignOut, onOpenReport, onReportBug, bugReportsClosed, onSignInExpired }: PageProps) {
  if ((nav.page === "simulations" || nav.page === "workrooms") && nav.attempt?.kind === "authored") {
    return (
      <AuthoredPage
        key={nav.attempt.id}
        attemptId={nav.attempt.id}
        onBack={() => go({ type: "close-attempt" })}
        onAuthExpired={onSignInExpired}
        onTimedChange={() => {}}
      />
    );
  }
  if ((nav.page === "simulations" || nav.page === "workrooms") && nav.attempt) {
    return <PagePlaceholder title="Engineering task" action={<Back onClick={() => go({ type: "close-attempt" })} />} />;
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
  if (nav.page === "reports" && nav.report) {
    return <PagePlaceholder title="Report" action={<Back onClick={() => go({ type: "back-from-report" })} />} />;
  }
  return <PagePlaceholder title={pageLabel(nav.page)} />;
}

function Back({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="btn ghost" onClick={onClick}>
      Back
    </button>
  );
}
