import { useEffect, useState } from "react";
import { errorText, sessionClient } from "../../bridge";
import { isRecord, list, num, text } from "../../shared/decode";
import { diagnosticsText } from "../../shared/diagnostics";
import { EmptyState } from "../../shared/EmptyState";
import { EvidenceTag } from "../../shared/Status";
import { useAlive } from "../../shared/useAlive";
import { syncPhaseLabel } from "./logic";

const COPIED_MS = 2_000;

type Event = { seq: number; ts: string; kind: string };

function decodeEvents(value: unknown): Event[] {
  return list(value)
    .filter(isRecord)
    .map((e) => ({ seq: num(e.seq) ?? 0, ts: text(e.ts) ?? "", kind: text(e.kind) ?? "" }));
}

const localTime = (ts: string) => {
  const at = new Date(ts);
  return Number.isNaN(at.getTime()) ? "" : at.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit", second: "2-digit" });
};

// The session's activity log, read afresh on each visit, and the diagnostics block.
export function Timeline() {
  const alive = useAlive();
  const [events, setEvents] = useState<Event[] | null>(null);
  useEffect(() => {
    sessionClient.getEvents().then(
      (v) => alive.current && setEvents(decodeEvents(v)),
      () => alive.current && setEvents([]),
    );
  }, [alive]);
  return (
    <section className="wb-timeline">
      <h3 className="wb-panel-title">
        Your evidence trail <EvidenceTag kind="observed" />
      </h3>
      <p className="muted">Everything recorded in this session. This ships with your submission.</p>
      {events !== null && events.length === 0 ? (
        <EmptyState
          icon="clock"
          title="No events yet"
          body="File saves, test runs, and messages will appear here as observed evidence."
        />
      ) : null}
      {events && events.length > 0 ? (
        <ol className="wb-events">
          {events.map((e) => (
            <li key={e.seq}>
              <span className="mono">#{e.seq}</span> <span>{e.kind}</span>{" "}
              <time className="muted" dateTime={e.ts}>
                {localTime(e.ts)}
              </time>
            </li>
          ))}
        </ol>
      ) : null}
      <DiagnosticsBlock />
    </section>
  );
}

const shown = (v: unknown) => (v === undefined || v === null ? "none" : String(v));

function DiagnosticsBlock() {
  const alive = useAlive();
  const [report, setReport] = useState<Record<string, unknown> | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    sessionClient.diagnostics().then(
      (r) => alive.current && setReport(isRecord(r) ? r : {}),
      (e: unknown) => alive.current && setError(errorText(e)),
    );
  }, [alive]);
  useEffect(() => {
    if (!copied) return;
    const t = window.setTimeout(() => setCopied(false), COPIED_MS);
    return () => window.clearTimeout(t);
  }, [copied]);

  const copy = async (textToCopy: string) => {
    try {
      await navigator.clipboard.writeText(textToCopy);
      if (alive.current) setCopied(true);
    } catch {
      if (alive.current) setError("Couldn't reach the clipboard.");
    }
  };

  // Without a session part (no session state on this device) its values read "none".
  const session = report && isRecord(report.session) ? report.session : null;
  const errors = report ? list(report.recent_errors).filter(isRecord) : [];
  const copyText = report ? diagnosticsText(report) : null;
  return (
    <section className="wb-diagnostics">
      <h3 className="wb-panel-title">
        Diagnostics <EvidenceTag kind="observed" />
      </h3>
      <p className="muted">
        Scoped technical details for support. Contains versions, sync state, and error references — never your code,
        tokens, or message bodies.
      </p>
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      {report ? (
        <>
          <dl className="wb-facts mono">
            <dt>app</dt>
            <dd>{shown(report.app_version)}</dd>
            <dt>os</dt>
            <dd>{`${shown(report.os)}/${shown(report.arch)}`}</dd>
            <dt>session</dt>
            <dd>{shown(session?.status)}</dd>
            <dt>rev</dt>
            <dd>{shown(session?.server_revision)}</dd>
            <dt>sync</dt>
            <dd>{typeof session?.sync_phase === "string" ? syncPhaseLabel(session.sync_phase) : "none"}</dd>
            <dt>unsynced</dt>
            <dd>{shown(session?.unsynced_files)}</dd>
            <dt>files</dt>
            <dd>{shown(report.file_count)}</dd>
            <dt>events</dt>
            <dd>{shown(report.event_count)}</dd>
            {errors.length > 0 ? (
              <>
                <dt>recent errors</dt>
                <dd>
                  {errors.map((e, i) => (
                    <div key={i}>{`${shown(e.ref)} (${shown(e.code)})`}</div>
                  ))}
                </dd>
              </>
            ) : null}
          </dl>
          {copyText !== null ? (
            <button type="button" className="btn ghost sm mt-2" onClick={() => void copy(copyText)}>
              {copied ? "Copied" : "Copy diagnostics"}
            </button>
          ) : null}
        </>
      ) : !error ? (
        <p className="muted">Loading…</p>
      ) : null}
    </section>
  );
}
