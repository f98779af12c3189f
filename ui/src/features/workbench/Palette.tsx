import { Command } from "cmdk";
import { useEffect, useMemo, useRef, useState } from "react";
import { useFocusReturn } from "../../shared/useFocusReturn";
import { useModalKeys } from "../../shared/useModalKeys";
import { fileIcon } from "./logic";
import { paletteResults, type PaletteActionId, type PaletteResult } from "./palette";
import type { WorkbenchState } from "./useWorkbench";

const valueOf = (r: PaletteResult) => (r.kind === "file" ? `file:${r.path}` : `action:${r.id}`);

// The workbench's keyboard-first overlay: files and actions by a few typed letters.
export function Palette({ wb }: { wb: WorkbenchState }) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState("");
  const results = useMemo(() => paletteResults(wb.files.map((f) => f.path), query), [wb.files, query]);
  const close = () => wb.layout.setPaletteOpen(false);
  const input = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLDivElement>(null);
  // The input takes the focus only once the element that had it is remembered.
  useFocusReturn();
  useModalKeys(box, close);
  useEffect(() => input.current?.focus(), []);
  const current = results.some((r) => valueOf(r) === selected) ? selected : results[0] ? valueOf(results[0]) : "";

  const act = (id: PaletteActionId) => {
    const { layout } = wb;
    switch (id) {
      case "run-tests":
        layout.requestTests();
        break;
      case "open-brief":
        layout.setRailOpen(true);
        layout.setRailTab("brief");
        break;
      case "open-team":
        layout.openSide("team");
        break;
      case "open-analysis":
        layout.openSide("analysis");
        break;
      case "open-submit":
        layout.openSide("submit");
        break;
      case "sync":
        void wb.syncNowAction();
        break;
    }
  };
  const choose = (r: PaletteResult) => {
    close();
    if (r.kind === "file") void wb.openFile(r.path);
    else act(r.id);
  };

  return (
    <div
      className="wb-palette-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <Command
        ref={box}
        className="wb-palette"
        label="Search files and commands"
        role="dialog"
        aria-label="Command palette"
        aria-modal="true"
        shouldFilter={false}
        loop={false}
        value={current}
        onValueChange={setSelected}
      >
        <Command.Input
          ref={input}
          value={query}
          onValueChange={(q) => {
            setQuery(q);
            setSelected("");
          }}
          placeholder="Type a file name or command…"
          aria-label="Search files and commands"
          spellCheck={false}
          className="wb-palette-input"
        />
        <Command.List className="wb-palette-list">
          {results.length === 0 ? <Command.Empty className="wb-palette-empty">No matches.</Command.Empty> : null}
          {results.map((r) => (
            <Command.Item key={valueOf(r)} value={valueOf(r)} onSelect={() => choose(r)} className="wb-palette-item">
              {r.kind === "file" ? (
                <>
                  <span aria-hidden="true">{fileIcon(r.path)}</span> <span>{r.path}</span>
                </>
              ) : (
                <>
                  <span className="wb-dot" aria-hidden="true" /> <span>{r.label}</span> <span className="muted">{r.hint}</span>
                </>
              )}
            </Command.Item>
          ))}
        </Command.List>
        <div className="wb-palette-foot" aria-hidden="true">
          <span>
            <kbd>↑↓</kbd> navigate
          </span>
          <span>
            <kbd>↵</kbd> open
          </span>
          <span>
            <kbd>esc</kbd> close
          </span>
        </div>
      </Command>
    </div>
  );
}
