import { useAcknowledge } from "./useThread";

export function UpdateBanner({
  attemptId,
  update,
  read,
  onReload,
}: {
  attemptId: string;
  update: { title: string; body: string; from: string };
  read: boolean;
  onReload: () => void;
}) {
  const ack = useAcknowledge(attemptId, onReload);
  return (
    <section className={read ? "milestone-banner eng-update eng-update-read" : "milestone-banner eng-update"} role="status">
      <div className="milestone-text">
        <p className="milestone-title">
          Requirement update from {update.from}: {update.title}
        </p>
        <p className="milestone-body eng-pre">{update.body}</p>
        {ack.error ? <p className="error">{ack.error}</p> : null}
      </div>
      {read ? (
        <span className="muted">Read</span>
      ) : (
        <button type="button" className="btn ghost sm" disabled={ack.saving} onClick={ack.acknowledge}>
          {ack.saving ? "Saving…" : "Mark as read"}
        </button>
      )}
    </section>
  );
}
