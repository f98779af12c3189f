// The session workbench's working state: open tabs with their saves, the file list, the
// sync view and its timers, the requirement update, the quit guard and the layout.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { errorText, loadWindowInterface, onEvent, sessionClient, subscribeWhileShown } from "../../bridge";
import type { EditorInstance } from "../../shared/CodeEditor";
import type { SessionView } from "../../shared/session";
import { useAlive } from "../../shared/useAlive";
import { loadedEditor } from "../../shared/useCodeEditor";
import {
  decodeFileContent,
  decodeFiles,
  decodeSyncView,
  FLUSH_FAILED,
  needsQuitDialog,
  parseMilestone,
  recoveredMessage,
  referenceStart,
  type FileContent,
  type FileEntry,
  type Milestone,
  type QuitFacts,
  type SyncView,
  type Tab,
} from "./logic";

export const SAVE_AFTER_MS = 1_200;
export const RESAVE_AFTER_MS = 300;
export const SYNC_AFTER_MS = 2_500;
export const TICK_MS = 1_000;
const WIDE_WINDOW = 1_500;

export type RailTab = "brief" | "files" | "changes";
export type SideTab = "team" | "analysis" | "submit" | "timeline";
export type TestStatus = "idle" | "running" | "passed" | "failed";

export const isRevisionConflict = (e: unknown) =>
  e !== null && typeof e === "object" && (e as { code?: unknown }).code === "revision_conflict";

export function useWorkbench(session: SessionView) {
  const alive = useAlive();
  const sessionId = session.platform_session_id;

  // Tabs as displayed, and a mirror that a timer's save reads synchronously.
  const [tabs, setTabsState] = useState<Tab[]>([]);
  const tabsRef = useRef<Tab[]>([]);
  const setTabs = useCallback((next: (tabs: Tab[]) => Tab[]) => {
    tabsRef.current = next(tabsRef.current);
    setTabsState(tabsRef.current);
  }, []);
  const patchTab = useCallback(
    (path: string, patch: (tab: Tab) => Partial<Tab>) =>
      setTabs((all) => all.map((t) => (t.path === path ? { ...t, ...patch(t) } : t))),
    [setTabs],
  );
  const findTab = (path: string) => tabsRef.current.find((t) => t.path === path);

  const [active, setActiveState] = useState<string | null>(null);
  const activeRef = useRef<string | null>(null);
  const setActive = useCallback((path: string | null) => {
    activeRef.current = path;
    setActiveState(path);
  }, []);

  const [files, setFiles] = useState<FileEntry[]>([]);
  const [filesError, setFilesError] = useState<string | null>(null);
  const [sync, setSyncState] = useState<SyncView | null>(null);
  // Raised with every view taken, so a status read overtaken by a newer view is dropped.
  const syncSeq = useRef(0);
  const setSync = useCallback((view: SyncView) => {
    syncSeq.current += 1;
    setSyncState(view);
  }, []);
  const [manualSync, setManualSync] = useState(false);
  const manualRef = useRef(false);
  const [testStatus, setTestStatus] = useState<TestStatus>("idle");
  const [cursor, setCursor] = useState<{ line: number; column: number } | null>(null);
  const [milestone, setMilestone] = useState<{ value: Milestone; shown: boolean; acknowledged: boolean } | null>(null);
  const [recovered, setRecovered] = useState<string | null>(null);
  const [conflict, setConflict] = useState<FileContent | null>(null);
  const [quit, setQuit] = useState<{ facts: QuitFacts; busy: boolean } | null>(null);
  const quitApproved = useRef(false);
  const [resolveError, setResolveError] = useState<string | null>(null);
  const [brief, setBrief] = useState<{ text: string | null } | null>(null);

  const [railOpen, setRailOpen] = useState(true);
  const [railTab, setRailTab] = useState<RailTab>("files");
  const [sideOpen, setSideOpen] = useState(() => window.innerWidth >= WIDE_WINDOW);
  const [sideTab, setSideTab] = useState<SideTab>("team");
  const [dockOpen, setDockOpen] = useState(false);
  const [runRequests, setRunRequests] = useState(0);
  const [fontSize, setFontSize] = useState(15);
  const [paletteOpen, setPaletteOpen] = useState(false);

  const [openedAt] = useState(() => Date.now());
  // The screen is committed, and none of its commands has run yet (they run in passive
  // effects): where timings of its opening start.
  useLayoutEffect(() => {
    performance.mark("quorin-workbench-opened");
  }, []);
  const start = referenceStart(session.started_at, openedAt);
  const [elapsed, setElapsed] = useState(0);

  const editor = useRef<EditorInstance | null>(null);
  const saveTimers = useRef(new Map<string, number>());
  const syncTimer = useRef<number | undefined>(undefined);
  const saving = useRef(new Map<string, Promise<void>>());

  const loadFiles = useCallback(async () => {
    try {
      const listed = decodeFiles(await sessionClient.listFiles());
      if (!alive.current) return;
      setFiles(listed);
      setFilesError(null);
    } catch (e) {
      if (alive.current) setFilesError(errorText(e));
    }
  }, [alive]);

  // The sync view the native side holds now, unless a newer one arrived meanwhile.
  const refreshSync = useCallback(async () => {
    const seq = syncSeq.current;
    try {
      const view = decodeSyncView(await sessionClient.syncStatus());
      if (alive.current && view && syncSeq.current === seq) setSync(view);
    } catch {
      // The next sync or event brings the view.
    }
  }, [alive, setSync]);

  const syncNowAction = useCallback(async () => {
    if (manualRef.current) return;
    manualRef.current = true;
    setManualSync(true);
    try {
      const view = decodeSyncView(await sessionClient.syncNow());
      if (alive.current && view) setSync(view);
    } catch {
      // The sync view's own phase and error say what went wrong.
      try {
        const view = decodeSyncView(await sessionClient.syncStatus());
        if (alive.current && view) setSync(view);
      } catch {
        // Nothing more to learn now.
      }
    } finally {
      manualRef.current = false;
      if (alive.current) setManualSync(false);
    }
  }, [alive, setSync]);

  const clearSaveTimer = (path: string) => {
    window.clearTimeout(saveTimers.current.get(path));
    saveTimers.current.delete(path);
  };
  const clearSaveTimers = () => {
    for (const id of saveTimers.current.values()) window.clearTimeout(id);
    saveTimers.current.clear();
  };

  const saveFileRef = useRef<(path: string) => Promise<void>>(async () => {});
  const scheduleSave = useCallback((path: string, after: number) => {
    clearSaveTimer(path);
    saveTimers.current.set(
      path,
      window.setTimeout(() => {
        saveTimers.current.delete(path);
        void saveFileRef.current(path);
      }, after),
    );
  }, []);

  const writeTab = useCallback(
    async (path: string) => {
      const tab = findTab(path);
      if (!tab || !tab.dirty || tab.saving) return;
      const content = tab.content;
      patchTab(path, () => ({ saving: true, saveError: null }));
      try {
        const written = decodeFileContent(await sessionClient.writeFile({ path, content, rev: tab.rev }));
        let stillDirty = false;
        patchTab(path, (t) => {
          stillDirty = t.content !== content;
          return { rev: written.rev, dirty: stillDirty, saving: false };
        });
        if (!alive.current) return;
        if (stillDirty) scheduleSave(path, RESAVE_AFTER_MS);
        void loadFiles();
        // The write put the path in the sync journal; the labels say so at once, not
        // only after the sync below.
        void refreshSync();
        // A burst of saves leads to one sync, after the last of them.
        window.clearTimeout(syncTimer.current);
        syncTimer.current = window.setTimeout(() => void syncNowAction(), SYNC_AFTER_MS);
      } catch (e) {
        if (isRevisionConflict(e)) {
          try {
            const read = decodeFileContent(await sessionClient.readFile(path));
            if (alive.current) setConflict(read);
          } catch {
            // The next save meets the conflict again.
          }
          patchTab(path, () => ({ saving: false }));
        } else {
          patchTab(path, () => ({ saving: false, saveError: errorText(e) }));
        }
      }
    },
    [alive, loadFiles, patchTab, refreshSync, scheduleSave, syncNowAction],
  );

  // One write per tab at a time; a call during a write waits for it.
  const saveFile = useCallback(
    async (path: string) => {
      const inFlight = saving.current.get(path);
      if (inFlight) return inFlight;
      const run = writeTab(path).finally(() => saving.current.delete(path));
      saving.current.set(path, run);
      return run;
    },
    [writeTab],
  );
  useEffect(() => {
    saveFileRef.current = saveFile;
  });

  const edit = useCallback(
    (text: string) => {
      const path = activeRef.current;
      const tab = path ? findTab(path) : undefined;
      if (!path || !tab || tab.content === text) return;
      patchTab(path, () => ({ content: text, dirty: true }));
      scheduleSave(path, SAVE_AFTER_MS);
    },
    [patchTab, scheduleSave],
  );

  const openFile = useCallback(
    async (path: string) => {
      if (findTab(path)) {
        setActive(path);
        return;
      }
      try {
        const read = decodeFileContent(await sessionClient.readFile(path));
        if (!alive.current) return;
        if (!findTab(path)) {
          setTabs((all) => [...all, { path, content: read.content, rev: read.rev, dirty: false, saving: false, saveError: null }]);
        }
        setActive(path);
      } catch (e) {
        if (alive.current) setFilesError(errorText(e));
      }
    },
    [alive, setActive, setTabs],
  );

  const flushEdits = useCallback(async () => {
    // The text as the editor hands it back: its own has no BOM and one line ending.
    const shown = editor.current ? (await loadedEditor())?.shownText(editor.current) : undefined;
    const path = activeRef.current;
    const tab = path ? findTab(path) : undefined;
    if (path && tab && shown !== undefined && shown !== tab.content) patchTab(path, () => ({ content: shown, dirty: true }));
    clearSaveTimers();
    for (const t of [...tabsRef.current]) {
      await saving.current.get(t.path);
      if (findTab(t.path)?.dirty) await saveFile(t.path);
    }
    if (tabsRef.current.some((t) => t.dirty || t.saving)) throw new Error(FLUSH_FAILED);
  }, [patchTab, saveFile]);

  const closeTab = useCallback(
    async (path: string) => {
      await saveFile(path);
      const tab = findTab(path);
      if (!tab || tab.dirty || tab.saving) return;
      clearSaveTimer(path);
      const rest = tabsRef.current.filter((t) => t.path !== path);
      setTabs(() => rest);
      if (activeRef.current === path) setActive(rest.length > 0 ? rest[rest.length - 1].path : null);
    },
    [saveFile, setActive, setTabs],
  );

  const keepMine = useCallback(() => {
    if (!conflict) return;
    patchTab(conflict.path, () => ({ rev: conflict.rev }));
    setConflict(null);
    void saveFile(conflict.path);
  }, [conflict, patchTab, saveFile]);

  // The dropped text must leave the editor's kept model too, shown or not, or the next
  // keystroke in that file would write it back.
  const takeServerVersion = useCallback(() => {
    if (!conflict) return;
    const { path, content, rev } = conflict;
    clearSaveTimer(path);
    patchTab(path, () => ({ content, rev, dirty: false, saveError: null }));
    setConflict(null);
    void loadedEditor()?.then((m) => m.replaceModelText(modelPath(sessionId, path), content));
  }, [conflict, patchTab, sessionId]);

  const resolveSync = useCallback(
    async (strategy: "take_remote" | "keep_local") => {
      setResolveError(null);
      try {
        const view = decodeSyncView(await sessionClient.resolveSyncConflict(strategy));
        if (!alive.current) return;
        if (view) setSync(view);
        void loadFiles();
      } catch (e) {
        if (!alive.current) return;
        setResolveError(errorText(e));
        try {
          const view = decodeSyncView(await sessionClient.syncStatus());
          if (alive.current && view) setSync(view);
        } catch {
          // The banner stays as it was.
        }
      }
    },
    [alive, loadFiles, setSync],
  );

  const acknowledgeMilestone = useCallback(async () => {
    if (!milestone) return;
    try {
      await sessionClient.appendEvent({ kind: "milestone_acknowledged", payload: { milestone_id: milestone.value.id } });
    } catch {
      // Acknowledging on screen does not depend on the record.
    }
    if (alive.current) setMilestone((m) => (m ? { ...m, shown: false, acknowledged: true } : m));
  }, [alive, milestone]);

  const testsRan = useCallback(() => {
    setMilestone((m) => (m && !m.shown && !m.acknowledged ? { ...m, shown: true } : m));
  }, []);

  // Opening: editor, files, requirement update, sync view, recovery, the brief.
  useEffect(() => {
    void loadFiles();
    void (async () => {
      try {
        const read = decodeFileContent(await sessionClient.readFile(".quorin/milestones.json"));
        const parsed = parseMilestone(read.content);
        if (alive.current && parsed) setMilestone({ value: parsed, shown: false, acknowledged: false });
      } catch {
        // No requirement update in this workspace.
      }
    })();
    void (async () => {
      try {
        const view = decodeSyncView(await sessionClient.syncStatus());
        if (alive.current && view && syncSeq.current === 0) setSync(view);
      } catch {
        // Shown once a sync reports.
      }
    })();
    void (async () => {
      try {
        const message = recoveredMessage(await sessionClient.recoveryStatus());
        if (alive.current) setRecovered(message);
      } catch {
        // Nothing recovered to mention.
      }
    })();
    void (async () => {
      try {
        const read = decodeFileContent(await sessionClient.readFile("BRIEF.md"));
        if (alive.current) setBrief({ text: read.content });
      } catch {
        if (alive.current) setBrief({ text: null });
      }
    })();
  }, [alive, loadFiles, setSync]);

  useEffect(
    () =>
      subscribeWhileShown(onEvent, "sync-changed", (e) => {
        const view = decodeSyncView(e.payload);
        if (view) setSync(view);
      }),
    [setSync],
  );

  useEffect(() => {
    const tick = window.setInterval(() => setElapsed(Date.now() - start), TICK_MS);
    return () => window.clearInterval(tick);
  }, [start]);

  // Every timer ends with the workbench.
  useEffect(
    () => () => {
      for (const id of saveTimers.current.values()) window.clearTimeout(id);
      window.clearTimeout(syncTimer.current);
    },
    [],
  );

  // The quit guard: a close request first saves what it can, then asks when work would
  // be left unpersisted.
  const closeRequested = useCallback(async () => {
    clearSaveTimers();
    for (const t of [...tabsRef.current]) {
      if (!t.dirty) continue;
      try {
        await saveFile(t.path);
      } catch {
        // The dialog tells of what stayed unsaved.
      }
    }
    const unsavedTabs = tabsRef.current.some((t) => t.dirty);
    let view: SyncView | null = null;
    try {
      view = decodeSyncView(await sessionClient.syncStatus());
      if (view && alive.current) setSync(view);
    } catch {
      view = null;
    }
    const facts: QuitFacts = { unsavedTabs, unsynced: view?.dirty_paths.length ?? 0, conflict: view?.phase === "conflict" };
    if (needsQuitDialog(facts, view?.phase === "sync_failed")) {
      if (alive.current) setQuit({ facts, busy: false });
      return;
    }
    quitApproved.current = true;
    await (await loadWindowInterface()).closeWindow();
  }, [alive, saveFile, setSync]);

  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | undefined;
    loadWindowInterface()
      .then((w) =>
        w.onCloseRequested((request) => {
          if (quitApproved.current) return;
          request.preventDefault();
          void closeRequested();
        }),
      )
      .then(
        (u) => (stopped ? u() : (unlisten = u)),
        () => {
          // Without the window interface there is no guard.
        },
      );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [closeRequested]);

  const quitWithoutSyncing = useCallback(async () => {
    quitApproved.current = true;
    setQuit((q) => (q ? { ...q, busy: true } : q));
    await (await loadWindowInterface()).closeWindow();
  }, []);

  const syncAndQuit = useCallback(async () => {
    setQuit((q) => (q ? { ...q, busy: true } : q));
    try {
      const view = decodeSyncView(await sessionClient.syncNow());
      if (view && alive.current) setSync(view);
    } catch {
      // The next request's facts say what is left.
    }
    // Asked again without approval: it closes only when nothing is left pending.
    await (await loadWindowInterface()).closeWindow();
  }, [alive, setSync]);

  const requestTests = useCallback(() => {
    setDockOpen(true);
    setRunRequests((n) => n + 1);
  }, []);

  const openSide = useCallback((tab: SideTab) => {
    setSideOpen(true);
    setSideTab(tab);
  }, []);

  // The editor on screen: the one flushEdits reads.
  const attachEditor = useCallback((instance: EditorInstance) => {
    editor.current = instance;
    instance.onDidDispose(() => {
      if (editor.current === instance) editor.current = null;
    });
  }, []);

  const showCursor = useCallback((line: number, column: number) => setCursor({ line, column }), []);

  const activeTab = useMemo(() => tabs.find((t) => t.path === active) ?? null, [tabs, active]);

  return {
    session,
    sessionId,
    tabs,
    active,
    activeTab,
    setActive,
    files,
    filesError,
    loadFiles,
    showFilesError: (e: unknown) => setFilesError(errorText(e)),
    sync,
    manualSync,
    syncNowAction,
    testStatus,
    setTestStatus,
    cursor,
    showCursor,
    attachEditor,
    milestone,
    acknowledgeMilestone,
    testsRan,
    recovered,
    dismissRecovered: () => setRecovered(null),
    conflict,
    dismissConflict: () => setConflict(null),
    keepMine,
    takeServerVersion,
    quit,
    keepWorking: () => setQuit(null),
    quitWithoutSyncing,
    syncAndQuit,
    resolveError,
    resolveSync,
    brief,
    edit,
    openFile,
    saveFile,
    flushEdits,
    closeTab,
    layout: {
      railOpen,
      setRailOpen,
      railTab,
      setRailTab,
      sideOpen,
      setSideOpen,
      sideTab,
      setSideTab,
      openSide,
      dockOpen,
      setDockOpen,
      runRequests,
      requestTests,
      fontSize,
      setFontSize,
      paletteOpen,
      setPaletteOpen,
    },
    start,
    elapsed,
  };
}

export type WorkbenchState = ReturnType<typeof useWorkbench>;

export const modelPath = (sessionId: string | null, path: string) => `${sessionId ?? "session"}/${path}`;
