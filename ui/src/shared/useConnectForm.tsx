import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from "react";
import { errorText, projectsClient } from "../bridge";
import { Callout } from "./Callout";
import { Dialog } from "./Dialog";
import { Icon } from "./Icon";
import { decodeFolder, isValidProjectName, PROJECT_NAME_MAX, proposedName, type ConnectedFolder } from "./projects";
import { useAlive } from "./useAlive";

export type ConnectForm = {
  start: () => void;
  picking: boolean;
  // The dialog, while a folder is chosen.
  dialog: ReactNode;
  // The picker's failure.
  error: string | null;
};

type Chosen = { folder: string; name: string; connecting: boolean; error: string | null };

// Connecting a folder: the system picker, then a dialog that names the project.
// `onConnected` gets the new connected folder.
export function useConnectForm(onConnected: (folder: ConnectedFolder) => void): ConnectForm {
  const [picking, setPicking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Chosen | null>(null);
  const alive = useAlive();
  const connected = useRef(onConnected);
  useEffect(() => {
    connected.current = onConnected;
  });

  const start = useCallback(() => {
    setPicking(true);
    setError(null);
    projectsClient
      .pickFolder()
      .then((path) => {
        if (!alive.current || typeof path !== "string" || path === "") return;
        setChosen({ folder: path, name: proposedName(path), connecting: false, error: null });
      })
      .catch((e: unknown) => {
        if (alive.current) setError(errorText(e));
      })
      .finally(() => {
        if (alive.current) setPicking(false);
      });
  }, [alive]);

  const connect = (c: Chosen) => {
    if (c.connecting || !isValidProjectName(c.name)) return;
    setChosen({ ...c, connecting: true, error: null });
    projectsClient
      .connect(c.folder, c.name.trim())
      .then((answer) => {
        if (!alive.current) return;
        setChosen(null);
        const folder = decodeFolder(answer);
        if (folder) connected.current(folder);
      })
      .catch((e: unknown) => {
        if (alive.current) setChosen((now) => (now ? { ...now, connecting: false, error: errorText(e) } : now));
      });
  };

  const dialog = chosen ? (
    <ConnectDialog
      chosen={chosen}
      onName={(name) => setChosen({ ...chosen, name })}
      onConnect={() => connect(chosen)}
      onClose={() => {
        if (!chosen.connecting) setChosen(null);
      }}
    />
  ) : null;

  return { start, picking, dialog, error };
}

function ConnectDialog({
  chosen,
  onName,
  onConnect,
  onClose,
}: {
  chosen: Chosen;
  onName: (name: string) => void;
  onConnect: () => void;
  onClose: () => void;
}) {
  const valid = isValidProjectName(chosen.name);
  const hintId = useId();
  return (
    <Dialog
      title="Connect this folder"
      onClose={onClose}
      actions={[
        { label: "Cancel", kind: "ghost", onClick: onClose, disabled: chosen.connecting },
        {
          label: chosen.connecting ? "Connecting…" : "Connect",
          onClick: onConnect,
          disabled: chosen.connecting || !valid,
        },
      ]}
    >
      <div className="pj-connect-folder">
        <Icon name="folder" />
        <span className="mono">{chosen.folder}</span>
      </div>
      <label className="field">
        <span>Project name</span>
        <input
          className="input"
          value={chosen.name}
          maxLength={PROJECT_NAME_MAX}
          aria-invalid={!valid}
          aria-describedby={hintId}
          data-autofocus=""
          onChange={(e) => onName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              onConnect();
            }
          }}
        />
      </label>
      <p id={hintId} className={valid ? "pj-field-hint" : "pj-field-hint invalid"}>
        {valid
          ? "Shown in your passport and reports. You can change it before the first analysis."
          : "Use at least two letters or numbers."}
      </p>
      <p className="muted mt-3">
        Quorin reads only this folder, never the rest of your computer. Nothing is uploaded until you review the files
        and choose Analyze.
      </p>
      {chosen.error ? (
        <Callout tone="error" className="mt-3" title="This folder could not be connected">
          <p>{chosen.error}</p>
        </Callout>
      ) : null}
    </Dialog>
  );
}
