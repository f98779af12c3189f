import { useEffect, useId, useRef, type ReactNode } from "react";
import { isShown } from "./dialogFocus";
import { useFocusReturn } from "./useFocusReturn";
import { useModalKeys } from "./useModalKeys";

export type DialogAction = {
  label: string;
  kind?: "ghost" | "danger";
  onClick: () => void;
  disabled?: boolean;
  busyLabel?: string;
};

// A modal dialog: Escape and a press on the dimmed overlay close it, Tab stays inside,
// and the focus goes back where it was when it closes.
export function Dialog({
  title,
  children,
  onClose,
  actions,
}: {
  title: string;
  children: ReactNode;
  onClose: () => void;
  actions: DialogAction[];
}) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  useFocusReturn();
  useModalKeys(box, onClose);

  useEffect(() => {
    // A dialog in a hidden host leaves the focus to what is on screen.
    const timer = window.setTimeout(() => {
      if (!box.current || !isShown(box.current)) return;
      const target = box.current.querySelector<HTMLElement>("[data-autofocus]") ?? box.current;
      target.focus();
    }, 0);
    return () => window.clearTimeout(timer);
  }, []);

  return (
    <div
      className="dialog-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} ref={box}>
        <h2 className="dialog-title" id={titleId}>
          {title}
        </h2>
        <div className="dialog-body">{children}</div>
        <div className="dialog-footer">
          {actions.map((action, i) => (
            <button
              key={action.label}
              type="button"
              className={action.kind ? `btn ${action.kind}` : "btn"}
              onClick={action.onClick}
              disabled={action.disabled}
              data-autofocus={i === actions.length - 1 ? "" : undefined}
            >
              {action.disabled && action.busyLabel ? action.busyLabel : action.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
