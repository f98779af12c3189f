import { BrandLockup } from "../../shared/BrandLockup";
import type { SessionView } from "../../shared/session";
import { accountView, isActive, NAV_GROUPS, type Nav, type PageId } from "./logic";
import { NavIcon } from "./NavIcon";

export function Sidebar({
  nav,
  onGo,
  invitations,
  readyReports,
  session,
  onContinueSession,
  displayName,
  email,
  onReportBug,
  onSignOut,
}: {
  nav: Nav;
  onGo: (page: PageId) => void;
  invitations: number | null;
  readyReports: number;
  session: SessionView | null;
  onContinueSession: () => void;
  displayName: string | null;
  email: string | null;
  onReportBug: () => void;
  onSignOut: () => void;
}) {
  const account = accountView(displayName, email);
  const sessionShown =
    session !== null && (session.status === "active" || session.status === "joined") && !!session.platform_session_id;
  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <BrandLockup size={36} />
      </div>
      <nav className="sidebar-nav" aria-label="Main">
        {NAV_GROUPS.map((group) => (
          <div className="nav-group" key={group.label}>
            <p className="nav-group-label">{group.label}</p>
            {group.items.map((item) => {
              const active = isActive(nav, item.id);
              const badge =
                item.id === "simulations" && invitations !== null && invitations > 0
                  ? { n: invitations, label: `${invitations} new invitations` }
                  : item.id === "reports" && readyReports > 0
                    ? { n: readyReports, label: `${readyReports} reports ready to review` }
                    : null;
              return (
                <button
                  key={item.id}
                  type="button"
                  className={active ? "nav-item active" : "nav-item"}
                  aria-current={active ? "page" : undefined}
                  onClick={() => onGo(item.id)}
                >
                  <NavIcon name={item.icon} />
                  <span className="nav-item-label">{item.label}</span>
                  {badge ? (
                    <span className="nav-badge" aria-label={badge.label}>
                      {badge.n}
                    </span>
                  ) : null}
                </button>
              );
            })}
          </div>
        ))}
      </nav>
      {sessionShown ? (
        <section className="sidebar-session" aria-label="Simulation">
          <p className="sidebar-session-label">Simulation</p>
          <p className="sidebar-session-title">{session.title ?? "Your assignment"}</p>
          <button type="button" className="btn sm" onClick={onContinueSession}>
            {session.status === "active" ? "Continue" : "Continue setup"}
          </button>
        </section>
      ) : null}
      <div className="sidebar-foot">
        <button
          type="button"
          className={nav.page === "profile" ? "sidebar-account active" : "sidebar-account"}
          title={account.tooltip}
          onClick={() => onGo("profile")}
        >
          <span className="sidebar-avatar" aria-hidden="true">
            {account.avatar}
          </span>
          <span className="sidebar-who">
            <span className="sidebar-name">{account.name}</span>
            <span className="sidebar-email">{account.email}</span>
          </span>
        </button>
        <div className="sidebar-foot-actions">
          <button type="button" className="btn quiet sm" onClick={onReportBug}>
            Report a bug
          </button>
          <button
            type="button"
            className="btn quiet sm sidebar-signout"
            title="Sign out and use a different account"
            onClick={onSignOut}
          >
            Sign out
          </button>
        </div>
      </div>
    </aside>
  );
}
