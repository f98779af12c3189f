import { Icon } from "./Icon";
import { useOnline } from "./useOnline";

const DEFAULT_OFFLINE_TEXT = "Anything that needs Quorin cannot load or send until you reconnect.";

// Describes a lost connection; it blocks nothing.
export function OfflineNotice({ text }: { text?: string }) {
  const online = useOnline();
  if (online) return null;
  return (
    <div className="offline-notice" role="status">
      <Icon name="wifi-off" />
      <span>
        <strong>This computer has no network connection.</strong> {text ?? DEFAULT_OFFLINE_TEXT}
      </span>
    </div>
  );
}

export function ReconnectBanner({ offline, buffered }: { offline: boolean; buffered: string | null }) {
  if (!offline && !buffered) return null;
  return (
    <div className="reconnect-banner" role="status">
      {offline ? (
        <span className="reconnect-offline">
          <Icon name="wifi-off" />
          <span>
            <strong>Offline.</strong> Quorin cannot reach the server until this computer reconnects.
          </span>
        </span>
      ) : null}
      {buffered ? <span className="muted">{buffered}</span> : null}
    </div>
  );
}
