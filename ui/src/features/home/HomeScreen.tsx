import { useId, useState, type ReactNode } from "react";
import type { OpenAttempt } from "../../shared/attempts";
import { EmptyState } from "../../shared/EmptyState";
import { Icon, type IconName } from "../../shared/Icon";
import { decodeFolders, decodeJobs, type ProjectsData } from "../../shared/projects";
import type { SessionView } from "../../shared/session";
import { Skeleton, Spinner, StatusChip } from "../../shared/Status";
import { useConnectForm } from "../../shared/useConnectForm";
import { useInboxWeb } from "../../shared/useInboxWeb";
import {
  attentionItems,
  continueRows,
  homeHeading,
  isSimulationActive,
  readyRows,
  type HomeAction,
  type HomeRow,
} from "./logic";
import { useHome } from "./useHome";

export type HomeProps = {
  session: SessionView | null;
  email: string | null;
  projects: ProjectsData;
  onContinueSession: () => void;
  onOpenInvitations: () => void;
  onOpenAttempt: (attempt: OpenAttempt) => void;
  onOpenPassport: () => void;
  onOpenProjects: () => void;
  onOpenProjectRow: (key: string) => void;
  onOpenReport: (projectId: string, reportId: string) => void;
  onOpenAgentSessions: () => void;
};

// What to do next: work to continue, reports to review, and what needs attention.
export function HomeScreen(props: HomeProps) {
  const { session, email, projects } = props;
  const home = useHome();
  const inbox = useInboxWeb();
  const connect = useConnectForm((folder) => {
    projects.reload();
    props.onOpenProjectRow(`link:${folder.id}`);
  });

  const links = decodeFolders(projects.links);
  const jobs = decodeJobs(projects.jobs);
  // The screen does not poll; its times count from when it was shown.
  const [now] = useState(() => Date.now());
  const simulationActive = isSimulationActive(session);
  const continuing = continueRows(session, home.tasks, jobs, projects.rows, now);
  const ready = readyRows(projects.server, home.opened, now);
  const attention = attentionItems({
    links,
    jobs,
    rows: projects.rows,
    sync: home.sync,
    simulationActive,
    inboxVerified: home.tasks?.inboxVerified,
    captureWaiting: home.captureWaiting,
  });
  const loading = (home.loading && home.tasks === null) || (projects.loading && projects.links === null);
  const welcome =
    !loading &&
    !simulationActive &&
    continuing.length === 0 &&
    ready.length === 0 &&
    attention.length === 0 &&
    projects.rows.length === 0;
  const heading = homeHeading(email, welcome);
  const busy = home.loading || projects.loading;
  const refresh = () => {
    home.load();
    projects.reload();
  };
  const actionError = inbox.error ?? connect.error;

  const press = (go: HomeAction) => {
    switch (go.kind) {
      case "session":
        return props.onContinueSession();
      case "attempt":
        return props.onOpenAttempt(go.attempt);
      case "projects":
        return props.onOpenProjects();
      case "project-row":
        return props.onOpenProjectRow(go.key);
      case "report":
        return props.onOpenReport(go.projectId, go.reportId);
      case "inbox":
        return inbox.open();
      case "agent-sessions":
        return props.onOpenAgentSessions();
    }
  };

  return (
    <div className="page home">
      <header className="page-head">
        <div>
          <h1 className="page-title">{heading.title}</h1>
          <p className="page-sub">{heading.subtitle}</p>
        </div>
        <span className="spacer" />
        <button type="button" className="btn ghost" aria-label="Refresh" disabled={busy} onClick={refresh}>
          {busy ? <Spinner /> : <Icon name="refresh" />}
        </button>
      </header>

      {connect.dialog}

      {home.loadErrors.length > 0 || projects.serverError ? (
        <div className="callout callout-attention home-callout" role="status">
          <Icon name="alert" className="callout-icon" />
          <div className="callout-body">
            <p className="callout-title">Some information is unavailable</p>
            {home.loadErrors.map((e) => (
              <p key={e}>{e}</p>
            ))}
            {projects.serverError ? <p>Projects on Quorin: {projects.serverError}</p> : null}
            <div className="callout-actions">
              <button type="button" className="btn ghost sm" onClick={refresh}>
                Try again
              </button>
            </div>
          </div>
        </div>
      ) : null}

      {actionError ? (
        <div className="callout callout-error home-callout" role="alert">
          <Icon name="alert" className="callout-icon" />
          <div className="callout-body">{actionError}</div>
        </div>
      ) : null}

      {loading ? (
        <section className="home-section" aria-label="Loading" aria-busy="true">
          <ul className="task-list">
            {[0, 1, 2].map((i) => (
              <li className="task-row" key={i}>
                <div className="task-row-main">
                  <Skeleton width="35%" height={14} />
                  <Skeleton width="55%" height={10} />
                </div>
              </li>
            ))}
          </ul>
        </section>
      ) : welcome ? (
        <section className="home-welcome" aria-label="Get started">
          <p className="page-sub">Start with whichever applies to you. Nothing is uploaded or shared until you choose to.</p>
          <div className="home-choices">
            <Choice
              icon="folder"
              title="Connect a project"
              text="Choose a folder on this computer and review exactly what Quorin would read."
              onPress={connect.start}
              busy={connect.picking}
            />
            <Choice
              icon="browser"
              title="Preview your Quorin Passport"
              text="See what employers see once you add work."
              onPress={props.onOpenPassport}
            />
            <Choice
              icon="mail"
              title="Open an assignment"
              text="Accept an invitation from your inbox, or enter an QRN-XXXX-XXXX code in the bar at the top of the app."
              onPress={props.onOpenInvitations}
            />
          </div>
        </section>
      ) : continuing.length === 0 && ready.length === 0 && attention.length === 0 ? (
        <EmptyState
          icon="inbox"
          title="Nothing queued"
          body="When you have a simulation in progress, an unfinished import, a report to review, or something that failed, it appears here."
        />
      ) : (
        <div className="home-sections">
          {continuing.length > 0 ? <Section title="Continue" rows={continuing} primary onPress={press} /> : null}
          {ready.length > 0 ? (
            <Section title="Ready to review" count={ready.length} rows={ready} primary={continuing.length === 0} onPress={press} />
          ) : null}
          {attention.length > 0 ? (
            <Section title="Needs attention" count={attention.length} rows={attention} onPress={press} />
          ) : null}
        </div>
      )}
    </div>
  );
}

function Choice({
  icon,
  title,
  text,
  onPress,
  busy,
}: {
  icon: IconName;
  title: string;
  text: string;
  onPress: () => void;
  busy?: boolean;
}) {
  return (
    <button type="button" className="home-choice" onClick={onPress} disabled={busy}>
      {busy ? <Spinner /> : <Icon name={icon} size={20} />}
      <span className="home-choice-title">{title}</span>
      <span className="home-choice-text">{text}</span>
    </button>
  );
}

function Section({
  title,
  count,
  rows,
  primary,
  onPress,
}: {
  title: string;
  count?: number;
  rows: HomeRow[];
  // The first row's button is the primary one.
  primary?: boolean;
  onPress: (go: HomeAction) => void;
}) {
  const id = useId();
  const badge: ReactNode = count !== undefined ? <span className="chip">{count}</span> : null;
  return (
    <section className="home-section" aria-labelledby={id}>
      <h2 className="list-title" id={id}>
        {title} {badge}
      </h2>
      <ul className="task-list">
        {rows.map((row, i) => (
          <li className="task-row" key={row.key}>
            <div className="task-row-main">
              <p className="task-row-title">{row.title}</p>
              <p className="task-row-meta">{row.meta}</p>
            </div>
            {row.tone ? (
              <StatusChip tone={row.tone} label={row.tone === "error" ? "Needs action" : "Attention"} />
            ) : null}
            <button type="button" className={primary && i === 0 ? "btn sm" : "btn ghost sm"} onClick={() => onPress(row.go)}>
              {row.action}
              <Icon name="arrow-right" />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
