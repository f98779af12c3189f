import { useCallback, useEffect, useMemo, useState } from "react";
import { captureClient, errorText, projectsClient } from "../../bridge";
import { Callout } from "../../shared/Callout";
import { Icon } from "../../shared/Icon";
import type { ProjectsData } from "../../shared/projects";
import { Skeleton, Spinner } from "../../shared/Status";
import { useAlive } from "../../shared/useAlive";
import { captureCounts, captureHint, projectCounts, type CaptureCounts } from "./logic";

export function AnalyticsScreen({ projects }: { projects: ProjectsData }) {
  const alive = useAlive();
  const [capture, setCapture] = useState<CaptureCounts | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const counts = useMemo(() => projectCounts(projects.server), [projects.server]);

  const fetchSessions = useCallback(
    () =>
      captureClient
        .listSessions()
        .then(
          (answer) => {
            if (alive.current) setCapture(captureCounts(answer));
          },
          (e: unknown) => {
            if (!alive.current) return;
            setError(errorText(e));
            setCapture(null);
          },
        )
        .finally(() => {
          if (alive.current) setLoading(false);
        }),
    [alive],
  );
  // The first load runs with `loading` already set.
  useEffect(() => {
    void fetchSessions();
  }, [fetchSessions]);
  const load = () => {
    setLoading(true);
    setError(null);
    void fetchSessions();
  };

  return (
    <div className="page">
      <header className="page-head">
        <div>
          <h1 className="page-title">Analytics</h1>
          <p className="page-sub">Counts from your real projects and capture sessions — no scores or rankings.</p>
        </div>
        <span className="spacer" />
        <button type="button" className="btn ghost sm" aria-label="Refresh" onClick={load} disabled={loading}>
          {loading ? <Spinner /> : <Icon name="refresh" />}
        </button>
        <button type="button" className="btn sm" onClick={() => void projectsClient.openWeb("analytics", null).catch(() => {})}>
          <Icon name="external" /> Open full analytics on web
        </button>
      </header>
      {error ? (
        <Callout tone="error" className="mb-4">
          {error}
        </Callout>
      ) : null}
      <p className="muted mb-4">
        Per-project analysis history on the web may still be rolling out. If a project page shows “analysis history not available yet”, that
        is an honest empty state — not missing data on your device.
      </p>
      {projects.loading && projects.server === null ? (
        <Skeleton height={80} />
      ) : (
        <div className="pj-tiles">
          <Tile label="Projects on Quorin" value={String(counts.total)} hint={`${counts.analysed} with an analysis snapshot`} />
          <Tile label="Validation complete" value={String(counts.complete)} hint={`${counts.partial} partial · ${counts.failed} failed`} />
          <Tile
            label="Capture sessions (CLI)"
            value={capture ? String(capture.sessions) : "—"}
            hint={captureHint(error !== null, capture?.waiting ?? null)}
          />
          <Tile label="Connected folders" value={String(projects.links?.length ?? 0)} hint="Folders linked on this device" />
        </div>
      )}
    </div>
  );
}

function Tile({ label, value, hint }: { label: string; value: string; hint?: string }) {
  return (
    <div className="pj-tile" role="group" aria-label={label}>
      <p className="pj-tile-label">{label}</p>
      <p className="pj-tile-value tabular">{value}</p>
      {hint ? <p className="muted">{hint}</p> : null}
    </div>
  );
}
