import { useCallback, useEffect, useState } from "react";
import { captureClient, errorText, projectsClient } from "../../bridge";
import { Callout } from "../../shared/Callout";
import { Dialog } from "../../shared/Dialog";
import { EmptyState } from "../../shared/EmptyState";
import { Icon } from "../../shared/Icon";
import { platformWebHost } from "../../shared/constants";
import { decodeFolders, type ConnectedFolder } from "../../shared/projects";
import { Skeleton, Spinner, StatusChip } from "../../shared/Status";
import { FactsList } from "../../shared/TaskWidgets";
import { useAlive } from "../../shared/useAlive";
import { decodeCli, decodeGitHub, gitHubChip, gitHubDetail, type CliState, type GitHubStatus } from "./logic";

type Source<T> = T | "failed" | null;

export function ConnectionsScreen() {
  const alive = useAlive();
  const [links, setLinks] = useState<ConnectedFolder[] | null>(null);
  const [github, setGitHub] = useState<Source<GitHubStatus>>(null);
  const [cli, setCli] = useState<Source<CliState>>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [disconnect, setDisconnect] = useState<ConnectedFolder | null>(null);
  const [busy, setBusy] = useState(false);

  const fetchAll = useCallback(
    () =>
      Promise.allSettled([projectsClient.links(), captureClient.githubStatus(), captureClient.cliLinkState()]).then(([l, g, c]) => {
        if (!alive.current) return;
        const errors: string[] = [];
        if (l.status === "fulfilled") setLinks(decodeFolders(Array.isArray(l.value) ? l.value : []));
        else errors.push(errorText(l.reason));
        if (g.status === "fulfilled") setGitHub(decodeGitHub(g.value));
        else {
          setGitHub("failed");
          errors.push(errorText(g.reason));
        }
        setCli(c.status === "fulfilled" ? decodeCli(c.value) : "failed");
        setError(errors[0] ?? null);
        setLoading(false);
      }),
    [alive],
  );
  // The first load runs with `loading` already set.
  useEffect(() => {
    void fetchAll();
  }, [fetchAll]);
  const load = () => {
    setLoading(true);
    setError(null);
    return fetchAll();
  };

  const confirmDisconnect = async () => {
    if (!disconnect) return;
    setBusy(true);
    try {
      await projectsClient.unlink(disconnect.id);
      if (!alive.current) return;
      setDisconnect(null);
      void load();
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return (
    <div className="page">
      <header className="page-head">
        <div>
          <h1 className="page-title">Connections</h1>
          <p className="page-sub">GitHub App access, folders on this computer, and the Quorin CLI capture store.</p>
        </div>
        <span className="spacer" />
        <button type="button" className="btn ghost sm" aria-label="Refresh" onClick={() => void load()} disabled={loading}>
          {loading ? <Spinner /> : <Icon name="refresh" />}
        </button>
      </header>
      {error ? (
        <Callout tone="error" icon="alert" className="mb-4">
          {error}
        </Callout>
      ) : null}

      <section className="eng-panel" aria-label="GitHub App">
        <h2 className="eng-panel-title">GitHub App</h2>
        {github === null ? (
          <div className="pj-skeletons">
            <Skeleton width="50%" />
          </div>
        ) : github === "failed" ? (
          <p className="muted mt-2">GitHub App status could not be read. Use Manage on {platformWebHost} to connect repositories.</p>
        ) : (
          <div className="row mt-2">
            <div>
              <p className="strong">{github.message}</p>
              <p className="muted">{gitHubDetail(github)}</p>
            </div>
            <span className="spacer" />
            <StatusChip {...gitHubChip(github)} />
          </div>
        )}
        <div className="eng-actions">
          <button type="button" className="btn ghost sm" onClick={() => void projectsClient.openWeb("connections", null).catch(() => {})}>
            <Icon name="external" /> Manage on {platformWebHost}
          </button>
        </div>
      </section>

      <section className="eng-panel mt-4" aria-label="Local folders">
        <h2 className="eng-panel-title">Local folders</h2>
        {links === null ? (
          <Skeleton height={40} />
        ) : links.length === 0 ? (
          <EmptyState icon="folder" title="No folders connected" body="Connect a project folder from Projects or Home when you are ready." />
        ) : (
          <ul className="task-list mt-3">
            {links.map((f) => (
              <li key={f.id} className="task-row">
                <div className="task-row-main">
                  <p className="task-row-title">{f.name}</p>
                  <p className="task-row-meta mono">{f.folder}</p>
                </div>
                <button type="button" className="btn ghost sm" disabled={busy} onClick={() => setDisconnect(f)}>
                  Disconnect
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>

      <section className="eng-panel mt-4" aria-label="Quorin CLI">
        <h2 className="eng-panel-title">Quorin CLI</h2>
        {cli === null ? (
          <div className="pj-skeletons">
            <Skeleton width="60%" />
          </div>
        ) : cli === "failed" ? (
          <p className="muted mt-2">
            CLI state could not be read on this computer. Install the Quorin CLI and run quorin session start to record agent sessions.
          </p>
        ) : (
          <>
            <p className="muted mt-2">{cli.note}</p>
            <FactsList
              items={[
                {
                  label: "CLI state folder",
                  value: cli.cliStateRoot ? <span className="mono">{cli.cliStateRoot}</span> : "Not found on this computer",
                },
                { label: "Capture sessions", value: cli.sessionCount },
              ]}
            />
          </>
        )}
      </section>

      {disconnect ? (
        <Dialog
          title={`Disconnect ${disconnect.name}?`}
          onClose={() => setDisconnect(null)}
          actions={[
            { label: "Cancel", kind: "ghost", onClick: () => setDisconnect(null) },
            { label: busy ? "Disconnecting…" : "Disconnect", kind: "danger", onClick: () => void confirmDisconnect(), disabled: busy },
          ]}
        >
          <p>This removes the link on this computer only. Nothing is deleted on Quorin unless you delete it on the web.</p>
        </Dialog>
      ) : null}
    </div>
  );
}
