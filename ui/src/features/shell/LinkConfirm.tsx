import { Dialog } from "../../shared/Dialog";
import type { PendingLink } from "./logic";

// What a deep link will do, asked before anything happens.
export function LinkConfirm({
  link,
  busy,
  onConfirm,
  onCancel,
}: {
  link: PendingLink;
  busy: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const assignment = link.kind === "assignment";
  return (
    <Dialog
      title={assignment ? "Open this assignment?" : "Open this workroom?"}
      onClose={onCancel}
      actions={[
        { label: "Cancel", kind: "ghost", onClick: onCancel, disabled: busy },
        {
          label: assignment ? "Accept and open" : "Open workroom",
          onClick: onConfirm,
          disabled: busy,
          busyLabel: "Opening…",
        },
      ]}
    >
      <p>
        {assignment
          ? "A link asks Quorin to accept this engineering-task invitation and open it on the Simulations page. Continue only if you expected an invitation from an employer."
          : "A link asks Quorin to open a workroom with this open code and show it on My Workrooms. Continue only if you got the code from the Quorin website."}
      </p>
      <p className="link-confirm-value mono">{assignment ? link.id : link.code}</p>
    </Dialog>
  );
}
