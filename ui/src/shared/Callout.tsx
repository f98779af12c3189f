import type { ReactNode } from "react";
import { Icon, type IconName } from "./Icon";

// A titled message in a panel's flow, with its actions under the text. Errors are
// announced at once; the other tones politely.
export function Callout({
  tone,
  title,
  icon,
  actions,
  className,
  children,
}: {
  tone?: "error" | "attention";
  title?: ReactNode;
  icon?: IconName;
  actions?: ReactNode;
  className?: string;
  children?: ReactNode;
}) {
  const classes = ["callout", tone ? `callout-${tone}` : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <div className={classes} role={tone === "error" ? "alert" : "status"}>
      {icon ? <Icon name={icon} className="callout-icon" /> : null}
      <div className="callout-body">
        {title ? <p className="callout-title">{title}</p> : null}
        {children}
        {actions ? <div className="callout-actions">{actions}</div> : null}
      </div>
    </div>
  );
}
