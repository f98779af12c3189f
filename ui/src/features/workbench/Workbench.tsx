import { useEffect, useRef, type RefObject } from "react";
import { BrandLockup } from "../../shared/BrandLockup";
import { Dialog } from "../../shared/Dialog";
import { tabHint, tabHintShort } from "../../shared/monacoSetup";
import type { Receipt } from "../../shared/receipt";
import type { SessionView } from "../../shared/session";
import { EvidenceTag } from "../../shared/Status";
import { EditorArea } from "./EditorArea";
import { FileRail } from "./FileRail";
import { clockText, conflictBody, isReadOnly, saveState, syncLabel, syncPhaseLabel, syncTone, timerText, unsyncedSubject, type Tone } from "./logic";
import { Palette } from "./Palette";
import { SidePanel } from "./SidePanel";
import { useWorkbench, type WorkbenchState } from "./useWorkbench";
import "../../shared/screenStyles";

const FONT_SIZES = [14, 15, 16, 18, 20];

const toneClass = (tone: Tone) => (tone === "none" ? "" : ` tone-${tone}`);

// The working screen of an active simulation session.
export function Workbench({
  session,
  onHome,
  onSubmitted,
}: {
  session: SessionView;
  onHome: () => void;
  onSubmitted: (receipt: Receipt | null) => void;
}) {
  const wb = useWorkbench(session);
  const root = useRef<HTMLDivElement>(null);
  useWindowKeys(wb, root);
  const { layout } = wb;
  const save = saveState(wb.activeTab);
  const goHome = async () => {
    try {
      await wb.flushEdits();
      onHome();
    } catch (e) {
      wb.showFilesError(e);
    }
  };

  return (
    <div className="workbench" ref={root}>
      <header className="wb-top">
        <BrandLockup size={22} />
        <span className="wb-scenario">
          {session.title || session.scenario_id}
          {session.organization ? ` · ${session.organization}` : ""}
        </span>
        <span className={`wb-state${toneClass(save.tone)}`}>{save.label}</span>
        <SyncState wb={wb} />
        <span className="wb-timer tabular">{timerText(session.ends_at, wb.start, wb.elapsed)}</span>
        <span className="spacer" />
        <button type="button" className="btn sm" onClick={layout.requestTests}>
          Run tests
        </button>
        <button type="button" className="btn ghost sm" onClick={() => layout.openSide("submit")}>
          Review submission
        </button>
      </header>

      <Banners wb={wb} />

      <div className="wb-tools">
        <button type="button" className="btn quiet sm" onClick={() => void goHome()}>
          ← Home
        </button>
        <button
          type="button"
          className="btn quiet sm"
          aria-expanded={layout.railOpen}
          onClick={() => layout.setRailOpen(!layout.railOpen)}
        >
          Brief & files
        </button>
        <span className="spacer" />
        <label className="wb-font">
          Editor size{" "}
          <select
            aria-label="Editor font size"
            value={layout.fontSize}
            onChange={(e) => layout.setFontSize(Number(e.target.value))}
          >
            {FONT_SIZES.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className="btn quiet sm"
          onClick={() => {
            layout.setSideOpen(!layout.sideOpen);
            layout.setSideTab("team");
          }}
        >
          Simulated team
        </button>
      </div>

      {wb.filesError ? (
        <div className="wb-files-error" role="alert">
          {wb.filesError}{" "}
          <button type="button" className="btn ghost sm" onClick={() => void wb.loadFiles()}>
            Retry files
          </button>
        </div>
      ) : null}

      <div className="wb-main">
        {layout.railOpen ? <FileRail wb={wb} /> : null}
        <EditorArea wb={wb} />
        <SidePanel wb={wb} onSubmitted={onSubmitted} />
      </div>

      <StatusBar wb={wb} />
      <Dialogs wb={wb} />
      {layout.paletteOpen ? <Palette wb={wb} /> : null}
    </div>
  );
}

function SyncState({ wb }: { wb: WorkbenchState }) {
  const view = wb.sync;
  if (!view) return null;
  if (view.phase === "sync_failed") {
    return (
      <button
        type="button"
        className="btn danger-ghost sm"
        title={view.last_error ?? "Sync failed"}
        disabled={wb.manualSync}
        onClick={() => void wb.syncNowAction()}
      >
        {wb.manualSync ? "Syncing…" : "Sync failed — retry"}
      </button>
    );
  }
  const label = wb.manualSync && view.phase !== "synced" ? "Syncing…" : syncLabel(view.phase, view.dirty_paths.length);
  return (
    <span className={`wb-state${toneClass(syncTone(view.phase))}`} title={view.last_error ?? syncPhaseLabel(view.phase)}>
      {label}
    </span>
  );
}

function Banners({ wb }: { wb: WorkbenchState }) {
  const milestone = wb.milestone;
  return (
    <>
      {wb.recovered ? (
        <div className="callout wb-banner">
          <div className="callout-body">
            <p className="callout-title">
              Recovered work <EvidenceTag kind="attention" />
            </p>
            <p>{wb.recovered}</p>
          </div>
          <button
            type="button"
            className="btn sm"
            onClick={() => {
              wb.dismissRecovered();
              void wb.syncNowAction();
            }}
          >
            Sync now
          </button>
        </div>
      ) : null}
      {wb.sync?.phase === "conflict" ? (
        <div className="callout callout-attention wb-banner" role="alert">
          <div className="callout-body">
            <p className="callout-title">
              Sync conflict <EvidenceTag kind="attention" />
            </p>
            <p>{conflictBody(wb.sync.conflict_server_rev)}</p>
            {wb.resolveError ? <p className="wb-error">{wb.resolveError}</p> : null}
            <div className="callout-actions">
              <button type="button" className="btn ghost sm" onClick={() => void wb.resolveSync("take_remote")}>
                Use server version
              </button>
              <button type="button" className="btn sm" onClick={() => void wb.resolveSync("keep_local")}>
                Keep my version
              </button>
            </div>
          </div>
        </div>
      ) : null}
      {milestone && milestone.shown && !milestone.acknowledged ? (
        <div className="milestone-banner wb-banner" role="alert">
          <div className="milestone-text">
            <p className="milestone-title">
              Requirement update — {milestone.value.title} <EvidenceTag kind="generated" />
            </p>
            <p>{milestone.value.body}</p>
          </div>
          <button type="button" className="btn sm" onClick={() => void wb.acknowledgeMilestone()}>
            Acknowledge
          </button>
        </div>
      ) : null}
    </>
  );
}

function StatusBar({ wb }: { wb: WorkbenchState }) {
  const tests = { idle: "not run", running: "running…", passed: "passed", failed: "failed" }[wb.testStatus];
  const testTone: Tone = wb.testStatus === "passed" ? "ok" : wb.testStatus === "failed" ? "error" : "none";
  const view = wb.sync;
  const syncButtonTone: Tone = !view ? "none" : view.phase === "synced" ? "ok" : view.phase === "sync_failed" || view.phase === "conflict" ? "error" : "none";
  return (
    <footer className="wb-status" aria-label="Session status">
      <span title="Session elapsed time">
        <span className="wb-dot" aria-hidden="true" /> {clockText(wb.elapsed)}
      </span>
      <span className={toneClass(testTone).trim()} title="Last test run">
        Tests: {tests}
      </span>
      {view ? (
        <button
          type="button"
          className={`wb-status-button${toneClass(syncButtonTone)}`}
          title={view.last_error ?? syncPhaseLabel(view.phase)}
          onClick={() => void wb.syncNowAction()}
        >
          {wb.manualSync ? "Syncing…" : syncLabel(view.phase, view.dirty_paths.length)}
        </button>
      ) : null}
      <span className="spacer" />
      {wb.active ? (
        <span title="Current file">
          {wb.active}
          {wb.activeTab?.dirty ? " ●" : ""}
        </span>
      ) : null}
      {wb.cursor ? <span>{`Ln ${wb.cursor.line}, Col ${wb.cursor.column}`}</span> : null}
      {wb.active && !isReadOnly(wb.sessionId, wb.active) ? <span title={tabHint()}>{tabHintShort()}</span> : null}
      <button type="button" className="wb-status-button" title="Command palette (Ctrl+K)" onClick={() => wb.layout.setPaletteOpen(true)}>
        ⌘K
      </button>
    </footer>
  );
}

function Dialogs({ wb }: { wb: WorkbenchState }) {
  const conflict = wb.conflict;
  const quit = wb.quit;
  return (
    <>
      {conflict ? (
        <Dialog
          title="Conflicting changes"
          onClose={wb.dismissConflict}
          actions={[
            { label: "Use server version", kind: "ghost", onClick: wb.takeServerVersion },
            { label: "Keep mine", onClick: wb.keepMine },
          ]}
        >
          <p>
            <strong>{conflict.path}</strong> changed on disk since you started editing. Your unsaved edits are safe —
            choose which version to keep.
          </p>
        </Dialog>
      ) : null}
      {quit ? (
        <Dialog
          title="Quit with unpersisted work?"
          onClose={() => !quit.busy && wb.keepWorking()}
          actions={[
            { label: "Keep working", kind: "ghost", onClick: wb.keepWorking, disabled: quit.busy },
            { label: "Quit without syncing", kind: "ghost", onClick: () => void wb.quitWithoutSyncing(), disabled: quit.busy },
            { label: "Sync & quit", onClick: () => void wb.syncAndQuit(), disabled: quit.busy, busyLabel: "Working…" },
          ]}
        >
          {quit.facts.unsavedTabs ? (
            <p>
              Some tabs still have <strong>unsaved changes</strong> — they exist only in this window and will be lost
              if you quit.
            </p>
          ) : null}
          {quit.facts.unsynced > 0 ? (
            <p>
              <strong>{unsyncedSubject(quit.facts.unsynced)}</strong> but not yet acknowledged by the server. They
              survive a restart and will sync later — quitting is safe, but the server won’t have them yet.
            </p>
          ) : null}
          {quit.facts.conflict ? (
            <p>
              A <strong>sync conflict</strong> is unresolved. Quitting now leaves your local work untouched but
              unreconciled.
            </p>
          ) : null}
        </Dialog>
      ) : null}
    </>
  );
}

// Control or Command with K toggles the palette, with S saves the open file; both only
// while the workbench is on screen, and before the editor takes the keys.
function useWindowKeys(wb: WorkbenchState, root: RefObject<HTMLDivElement | null>) {
  const latest = useRef(wb);
  useEffect(() => {
    latest.current = wb;
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey) || e.altKey) return;
      if (!root.current || root.current.closest("[hidden]")) return;
      const key = e.key.toLowerCase();
      const w = latest.current;
      if (key === "k") {
        e.preventDefault();
        e.stopPropagation();
        w.layout.setPaletteOpen(!w.layout.paletteOpen);
      } else if (key === "s") {
        e.preventDefault();
        e.stopPropagation();
        if (w.active) void w.saveFile(w.active);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [root]);
}
