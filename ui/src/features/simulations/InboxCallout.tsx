import { Icon } from "../../shared/Icon";
import { platformWebHost } from "../../shared/constants";
import { useInboxWeb } from "../../shared/useInboxWeb";

// "Confirm your email to see invitations", with the way to the inbox page on the web.
// `text` names the web site as {host}.
export function InboxCallout({
  text,
  refreshing,
  onRefresh,
  icon,
  refreshingLabel,
}: {
  text: string;
  refreshing: boolean;
  onRefresh: () => void;
  icon?: boolean;
  // The refresh button says so while it runs.
  refreshingLabel?: boolean;
}) {
  const inbox = useInboxWeb();
  return (
    <div className="callout callout-attention" role="status">
      {icon ? <Icon name="mail" className="callout-icon" /> : null}
      <div className="callout-body">
        <p className="callout-title">Confirm your email to see invitations</p>
        <p>{text.replace("{host}", platformWebHost)}</p>
        {inbox.error ? (
          <p className="error" role="alert">
            {inbox.error}
          </p>
        ) : null}
        <div className="callout-actions">
          <button type="button" className="btn sm" onClick={inbox.open}>
            <Icon name="external" />
            Confirm email on {platformWebHost}
          </button>
          <button type="button" className="btn ghost sm" disabled={refreshing} onClick={onRefresh}>
            {refreshing && refreshingLabel ? "Refreshing…" : "I’ve confirmed, refresh"}
          </button>
        </div>
      </div>
    </div>
  );
}
