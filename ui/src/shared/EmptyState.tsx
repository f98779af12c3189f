import type { ReactNode } from "react";
import { LineDrawing } from "./Icon";

export type EmptyIcon = "flask" | "chat" | "clock" | "inbox" | "folder" | "file";

const DRAWINGS: Record<EmptyIcon, ReactNode> = {
  flask: <path d="M9.5 3.5h5M10 3.5v5.8L4.8 18.2a1.5 1.5 0 001.3 2.3h11.8a1.5 1.5 0 001.3-2.3L14 9.3V3.5M7.3 14.5h9.4" />,
  chat: <path d="M20 11.5a7.5 7.5 0 01-11 6.6L4 19.5l1.4-4.3A7.5 7.5 0 1120 11.5z" />,
  clock: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M12 7.5V12l3 2" />
    </>
  ),
  inbox: (
    <>
      <path d="M3.5 13.5l2.6-7.3A1.5 1.5 0 017.5 5.2h9a1.5 1.5 0 011.4 1l2.6 7.3v4.8a1.5 1.5 0 01-1.5 1.5h-14a1.5 1.5 0 01-1.5-1.5z" />
      <path d="M3.5 13.5h4.8l1.5 2.5h4.4l1.5-2.5h4.8" />
    </>
  ),
  folder: <path d="M3.5 7.5a2 2 0 012-2h3.6l2 2.2h7.4a2 2 0 012 2v7.8a2 2 0 01-2 2h-13a2 2 0 01-2-2z" />,
  file: (
    <>
      <path d="M14 3.5H7a1.5 1.5 0 00-1.5 1.5v14A1.5 1.5 0 007 20.5h10a1.5 1.5 0 001.5-1.5V8z" />
      <path d="M14 3.5V8h4.5M9 12.5h6M9 16h4" />
    </>
  ),
};

export function EmptyState({
  icon,
  title,
  body,
  actionLabel,
  onAction,
}: {
  icon: string;
  title: string;
  body: ReactNode;
  actionLabel?: string;
  onAction?: () => void;
}) {
  const drawing = Object.hasOwn(DRAWINGS, icon) ? DRAWINGS[icon as EmptyIcon] : DRAWINGS.file;
  return (
    <div className="empty-state" role="status">
      <LineDrawing size={40} stroke={1.5} className="empty-icon">
        {drawing}
      </LineDrawing>
      <p className="empty-title">{title}</p>
      <p className="empty-body">{body}</p>
      {actionLabel && onAction ? (
        <button type="button" className="btn ghost" onClick={onAction}>
          {actionLabel}
        </button>
      ) : null}
    </div>
  );
}
