import { useEffect, useId, useRef, type ReactNode } from "react";
import { cycledIndex, FOCUSABLE } from "./dialogFocus";
import { useFocusReturn } from "./useFocusReturn";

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
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });
  useFocusReturn();

  useEffect(() => {
    // A dialog in a hidden host (the shell behind the workbench) leaves the keys and the
    // focus to what is on screen until it is shown.
    const shown = () => box.current !== null && box.current.closest("[hidden]") === null;
    const timer = window.setTimeout(() => {
      if (!shown()) return;
      const target = box.current?.querySelector<HTMLElement>("[data-autofocus]") ?? box.current;
      target?.focus();
    }, 0);
    const onKey = (e: KeyboardEvent) => {
      if (!shown()) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopImmediatePropagation();
        close.current();
        return;
      }
      if (e.key !== "Tab" || !box.current) return;
      const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
      const next = cycledIndex(items.length, items.indexOf(document.activeElement as HTMLElement), e.shiftKey);
      e.preventDefault();
      e.stopImmediatePropagation();
      if (next >= 0) items[next].focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener("keydown", onKey, true);
    };
  }, []);

  return (
    <div
      className="dialog-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close.current();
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
