import type { ReactNode } from "react";
import { expiryText, urgency } from "../../shared/format";
import { employer } from "../../shared/taskList";

// The expiry of an invitation, marked when it is less than two days away.
export function Expiry({ expiresAt }: { expiresAt: string }) {
  return <span className={urgency(expiresAt) === "soon" ? "sim-expiry soon" : "sim-expiry"}>{expiryText(expiresAt)}</span>;
}

// "{organisation} · {minutes} min once started · {expiry}" of an engineering invitation.
export function InvitationMeta({
  organizationName,
  minutes,
  expiresAt,
  lead,
}: {
  organizationName?: string;
  minutes: number;
  expiresAt: string;
  lead?: ReactNode;
}) {
  return (
    <p className="task-row-meta">
      {lead}
      {organizationName !== undefined ? `${employer(organizationName)} · ` : null}
      {minutes} min once started · <Expiry expiresAt={expiresAt} />
    </p>
  );
}
