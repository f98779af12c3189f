import type { ReactNode } from "react";

export type IconName =
  | "check"
  | "x"
  | "circle"
  | "arrow-left"
  | "arrow-right"
  | "external"
  | "refresh"
  | "alert"
  | "wifi-off"
  | "lock"
  | "browser"
  | "folder"
  | "mail";

const DRAWINGS: Record<IconName, ReactNode> = {
  check: <path d="M5 12.5l4.5 4.5L19 7.5" />,
  x: <path d="M6 6l12 12M18 6L6 18" />,
  circle: <circle cx="12" cy="12" r="8" />,
  "arrow-left": <path d="M19 12H5m6-6l-6 6 6 6" />,
  "arrow-right": <path d="M5 12h14m-6-6l6 6-6 6" />,
  external: (
    <>
      <path d="M14 4h6v6M20 4l-9 9" />
      <path d="M18 14v4a2 2 0 01-2 2H6a2 2 0 01-2-2V8a2 2 0 012-2h4" />
    </>
  ),
  refresh: (
    <>
      <path d="M20 12a8 8 0 11-2.34-5.66" />
      <path d="M20 4v4.5h-4.5" />
    </>
  ),
  alert: (
    <>
      <path d="M10.3 4.2L2.8 17.5A2 2 0 004.5 20.5h15a2 2 0 001.7-3L13.7 4.2a2 2 0 00-3.4 0z" />
      <path d="M12 9.5v4M12 17h.01" />
    </>
  ),
  "wifi-off": (
    <>
      <path d="M2 8.8a15 15 0 0120 0M5 12.6a10 10 0 0114 0M8.5 16.1a5 5 0 017 0M12 19.5h.01" />
      <path d="M3 3l18 18" />
    </>
  ),
  lock: (
    <>
      <rect x="5" y="11" width="14" height="9.5" rx="2" />
      <path d="M8 11V7.5a4 4 0 018 0V11" />
    </>
  ),
  browser: (
    <>
      <rect x="3" y="4.5" width="18" height="15" rx="2" />
      <path d="M3 9h18M6.5 6.8h.01M9 6.8h.01" />
    </>
  ),
  folder: <path d="M3.5 7.5a2 2 0 012-2h3.6l2 2.2h7.4a2 2 0 012 2v7.8a2 2 0 01-2 2h-13a2 2 0 01-2-2z" />,
  mail: (
    <>
      <rect x="3" y="5.5" width="18" height="13" rx="2" />
      <path d="M3.5 7l8.5 6 8.5-6" />
    </>
  ),
};

// A line drawing on a 24-unit grid in the current text colour; decorative only.
export function Icon({ name, size = 16, className }: { name: IconName; size?: number; className?: string }) {
  return (
    <LineDrawing size={size} stroke={1.6} className={className ? `icon ${className}` : "icon"}>
      {DRAWINGS[name]}
    </LineDrawing>
  );
}

export function LineDrawing({
  size,
  stroke,
  className,
  children,
}: {
  size: number;
  stroke: number;
  className: string;
  children: ReactNode;
}) {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={stroke}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}
