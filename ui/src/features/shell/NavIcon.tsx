import type { ReactNode } from "react";
import { LineDrawing } from "../../shared/Icon";
import type { NavIconName } from "./logic";

const DRAWINGS: Record<NavIconName, ReactNode> = {
  house: (
    <>
      <path d="M4 10.5L12 4l8 6.5V19a1.5 1.5 0 01-1.5 1.5h-13A1.5 1.5 0 014 19z" />
      <path d="M9.5 20.5v-6h5v6" />
    </>
  ),
  folder: <path d="M3.5 7.5a2 2 0 012-2h3.6l2 2.2h7.4a2 2 0 012 2v7.8a2 2 0 01-2 2h-13a2 2 0 01-2-2z" />,
  code: <path d="M8 7l-5 5 5 5M16 7l5 5-5 5M13.5 4.5l-3 15" />,
  monitor: (
    <>
      <rect x="3" y="4" width="18" height="12" rx="2" />
      <path d="M12 16v4M8 20h8" />
    </>
  ),
  person: (
    <>
      <circle cx="12" cy="8" r="3.8" />
      <path d="M4.5 20.5a7.5 7.5 0 0115 0" />
    </>
  ),
  page: (
    <>
      <path d="M14 3.5H7a1.5 1.5 0 00-1.5 1.5v14A1.5 1.5 0 007 20.5h10a1.5 1.5 0 001.5-1.5V8z" />
      <path d="M14 3.5V8h4.5M9 12.5h6M9 16h6" />
    </>
  ),
  lines: <path d="M4 6.5h12M4 12h12M4 17.5h8M19.5 17.5h.01" />,
  bars: <path d="M6 20V12M12 20V5M18 20v-5" />,
  link: (
    <>
      <circle cx="8.5" cy="12" r="4.5" />
      <circle cx="15.5" cy="12" r="4.5" />
    </>
  ),
  sliders: (
    <>
      <path d="M4 8h9M17 8h3M4 16h3M11 16h9" />
      <circle cx="15" cy="8" r="2" />
      <circle cx="9" cy="16" r="2" />
    </>
  ),
};

export function NavIcon({ name }: { name: NavIconName }) {
  return (
    <LineDrawing size={16} stroke={1.6} className="icon nav-icon">
      {DRAWINGS[name]}
    </LineDrawing>
  );
}
