import { useEffect, useRef } from "react";

export const TOAST_MS = 12_000;

// A status card at the bottom right that dismisses itself after 12 s.
export function Toast({
  message,
  actionLabel,
  onAction,
  onDismiss,
}: {
  message: string;
  actionLabel?: string;
  onAction?: () => void;
  onDismiss: () => void;
}) {
  const latest = useRef(onDismiss);
  const done = useRef(false);
  useEffect(() => {
    latest.current = onDismiss;
  });
  // Dismissed once, by hand or by time, whichever comes first.
  const dismiss = () => {
    if (done.current) return;
    done.current = true;
    latest.current();
  };
  const timedOut = useRef(dismiss);
  useEffect(() => {
    const timer = window.setTimeout(() => timedOut.current(), TOAST_MS);
    return () => window.clearTimeout(timer);
  }, []);
  return (
    <div className="app-toast" role="status">
      <span className="app-toast-message">{message}</span>
      {actionLabel && onAction ? (
        <button type="button" className="btn ghost sm" onClick={onAction}>
          {actionLabel}
        </button>
      ) : null}
      <button type="button" className="btn quiet sm app-toast-close" aria-label="Dismiss" onClick={dismiss}>
        ×
      </button>
    </div>
  );
}
