import type { ReactNode } from "react";
import { LineDrawing } from "../../shared/Icon";

export type WorkspaceIconName = "inbox" | "tasks" | "code" | "resources" | "team" | "panel-bottom" | "panel-right" | "sidebar";

const DRAWINGS: Record<WorkspaceIconName, ReactNode> = {
  inbox: (
    <>
      <path d="M3.5 13.5l2.6-7.3A1.5 1.5 0 017.5 5.2h9a1.5 1.5 0 011.4 1l2.6 7.3v4.8a1.5 1.5 0 01-1.5 1.5h-14a1.5 1.5 0 01-1.5-1.5z" />
      <path d="M3.5 13.5h4.8l1.5 2.5h4.4l1.5-2.5h4.8" />
    </>
  ),
  tasks: <path d="M9 6.5h11M9 12h11M9 17.5h11M4 6.5l1 1 2-2M4 12l1 1 2-2M4 17.5l1 1 2-2" />,
  code: <path d="M8.5 7L3.5 12l5 5M15.5 7l5 5-5 5M13.5 4.5l-3 15" />,
  resources: <path d="M4 5.5A1.5 1.5 0 015.5 4H11v16H5.5A1.5 1.5 0 014 18.5zM20 5.5A1.5 1.5 0 0018.5 4H13v16h5.5a1.5 1.5 0 001.5-1.5z" />,
  team: (
    <>
      <circle cx="9" cy="8.5" r="3.2" />
      <path d="M3 19.5a6 6 0 0112 0M16 5.5a3 3 0 010 6M18 14.2a5.5 5.5 0 013 5.3" />
    </>
  ),
  "panel-bottom": (
    <>
      <rect x="3.5" y="4.5" width="17" height="15" rx="2" />
      <path d="M3.5 14h17" />
    </>
  ),
  "panel-right": (
    <>
      <rect x="3.5" y="4.5" width="17" height="15" rx="2" />
      <path d="M14.5 4.5v15" />
    </>
  ),
  sidebar: (
    <>
      <rect x="3.5" y="4.5" width="17" height="15" rx="2" />
      <path d="M9.5 4.5v15" />
    </>
  ),
};

export function WorkspaceIcon({ name }: { name: WorkspaceIconName }) {
  return (
    <LineDrawing size={18} stroke={1.6} className="icon">
      {DRAWINGS[name]}
    </LineDrawing>
  );
}
