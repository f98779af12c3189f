import { useState } from "react";
import { errorText, reportClient } from "../../bridge";
import { Callout } from "../../shared/Callout";
import { Skeleton } from "../../shared/Status";
import { useAlive } from "../../shared/useAlive";
import { lineRange, reportTime, shortRevision, type ProjectReport } from "./report";
import {
  byNewest,
  claimChanged,
  decodeComparison,
  defaultPartner,
  findingsCount,
  placeChanged,
  summarySentence,
  type ComparedFinding,
  type Comparison,
} from "./versions";

type CompareState =
  | { status: "idle" }
  | { status: "loading" }
  | { status: "ready"; comparison: Comparison }
  | { status: "error"; message: string };

const NOT_VERSIONS = "These two analyses are not versions of the same repository.";

export function VersionHistory({
  report,
  online,
  onOpenVersion,
  onOpenFinding,
}: {
  report: ProjectReport;
  online: boolean;
  onOpenVersion: (id: string) => void;
  onOpenFinding: (id: string) => void;
}) {
  const current = report.project.id;
  const versions = report.versions;
  // The report page mounts anew for another version, so the partner and the comparison
  // start afresh with it.
  const [partner, setPartner] = useState(() => defaultPartner(versions, current));
  const [compare, setCompare] = useState<CompareState>({ status: "idle" });
  const alive = useAlive();
  const others = versions.filter((v) => v.id !== current);

  const run = () => {
    if (!partner) return;
    setCompare({ status: "loading" });
    reportClient.compare(current, partner).then(
      (value) => {
        if (!alive.current) return;
        const comparison = decodeComparison(value);
        setCompare(comparison ? { status: "ready", comparison } : { status: "error", message: NOT_VERSIONS });
      },
      (e: unknown) => {
        if (alive.current) setCompare({ status: "error", message: errorText(e) });
      },
    );
  };

  return (
    <section className="rp-section" aria-label="Version history">
      <h2 className="eng-panel-title">Version history</h2>
      <ul className="rp-versions" aria-label="Analysed versions">
        {byNewest(versions).map((v) => (
          <li key={v.id} className={v.id === current ? "current" : undefined} aria-current={v.id === current ? "true" : undefined}>
            <span className="mono">{shortRevision(v.commitSha)}</span>
            <span className="muted">{reportTime(v.analyzedAt)}</span>
            <span className="muted">
              {findingsCount(v.findings)}
              {v.id === report.project.latestId ? " · latest" : ""}
            </span>
            <span className="spacer" />
            {v.id === current ? (
              <span className="muted">Open now</span>
            ) : (
              <button type="button" className="link-btn" onClick={() => onOpenVersion(v.id)}>
                Open this version
              </button>
            )}
          </li>
        ))}
      </ul>
      {others.length === 0 ? (
        <p className="muted mt-2">This is the only analysed version. Analyse the project again after changes to compare versions.</p>
      ) : (
        <div className="rp-compare-bar">
          <label className="row">
            <span>Compare this version with</span>
            <select className="input rp-select" value={partner} onChange={(e) => setPartner(e.target.value)}>
              {others.map((v) => (
                <option key={v.id} value={v.id}>
                  {shortRevision(v.commitSha)} · {reportTime(v.analyzedAt)}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="btn ghost sm" disabled={!partner || !online || compare.status === "loading"} onClick={run}>
            {compare.status === "loading" ? "Comparing…" : "Compare"}
          </button>
        </div>
      )}
      {compare.status === "loading" ? (
        <div className="mt-3" role="status" aria-label="Comparing versions">
          <Skeleton width="70%" height={14} />
        </div>
      ) : null}
      {compare.status === "error" ? (
        <Callout
          tone="error"
          className="mt-3"
          title="Could not compare these versions"
          actions={
            <button type="button" className="btn ghost sm" disabled={!online} onClick={run}>
              Try again
            </button>
          }
        >
          <p>{compare.message}</p>
        </Callout>
      ) : null}
      {compare.status === "ready" ? <ComparisonView comparison={compare.comparison} current={current} onOpenFinding={onOpenFinding} /> : null}
    </section>
  );
}

function ComparisonView({ comparison: c, current, onOpenFinding }: { comparison: Comparison; current: string; onOpenFinding: (id: string) => void }) {
  const laterShown = c.target.id === current;
  const earlierShown = c.base.id === current;
  return (
    <div className="rp-comparison" aria-label="Comparison">
      <p>
        From {shortRevision(c.base.commitSha)} ({reportTime(c.base.analyzedAt)}) to {shortRevision(c.target.commitSha)} (
        {reportTime(c.target.analyzedAt)}): {summarySentence(c)}
      </p>
      {c.added.length > 0 ? (
        <>
          <h3 className="eng-h3">
            <span aria-hidden="true">+ </span>New in the later version
          </h3>
          <ul className="rp-plain">
            {c.added.map((f, i) => (
              <li key={f.id || i}>
                <ComparedRow finding={f} linked={laterShown} onOpenFinding={onOpenFinding} />
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {c.removed.length > 0 ? (
        <>
          <h3 className="eng-h3">
            <span aria-hidden="true">− </span>No longer found in the later version
          </h3>
          <p className="muted">
            A finding that is no longer found may have moved beyond what the analysis reads, or the code changed. It is not a judgment.
          </p>
          <ul className="rp-plain">
            {c.removed.map((f, i) => (
              <li key={f.id || i}>
                <ComparedRow finding={f} linked={earlierShown} onOpenFinding={onOpenFinding} />
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {c.changed.length > 0 ? (
        <>
          <h3 className="eng-h3">
            <span aria-hidden="true">~ </span>Moved or reworded
          </h3>
          <ul className="rp-plain">
            {c.changed.map((pair, i) => (
              <li key={pair.after.id || i}>
                <ComparedRow finding={pair.after} linked={laterShown} onOpenFinding={onOpenFinding} />
                {claimChanged(pair.before, pair.after) ? <p className="muted">Before: {pair.before.claim}</p> : null}
                {placeChanged(pair.before, pair.after) ? (
                  <p className="muted">
                    Before: <span className="mono">{lineRange(pair.before)}</span>
                  </p>
                ) : null}
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </div>
  );
}

function ComparedRow({ finding: f, linked, onOpenFinding }: { finding: ComparedFinding; linked: boolean; onOpenFinding: (id: string) => void }) {
  return (
    <div>
      <p>{f.claim}</p>
      <p className="muted">
        {f.areaLabel} ·{" "}
        {linked ? (
          <button type="button" className="link-btn mono" onClick={() => onOpenFinding(f.id)}>
            {lineRange(f)}
          </button>
        ) : (
          <span className="mono">{lineRange(f)}</span>
        )}
      </p>
    </div>
  );
}
