import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { focusOrigin } from "../../shared/dialogFocus";
import { localStore } from "../../shared/storage";
import { clampPanel, keyedWidth, maxPanel, MIN_PANEL, shownPanelWidth, storedPanelWidth, storePanelWidth } from "./layout";

// `id` tells one panel's content from another's (the evidence of another finding).
export type SidePanel = { name: "Questions panel" | "Evidence panel"; id: string; content: ReactNode };

// The report pages' row: a main column that scrolls by itself and, while a panel is
// shown, a handle and the panel on the right. The width the candidate gives the panel
// is kept for every report page.
export function SplitLayout({ panel, children }: { panel: SidePanel | null; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [layoutWidth, setLayoutWidth] = useState<number | null>(null);
  const [chosen, setChosen] = useState<number | null>(() => storedPanelWidth(localStore()));
  const [dragging, setDragging] = useState(false);
  const width = shownPanelWidth(layoutWidth, chosen);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    setLayoutWidth(element.getBoundingClientRect().width);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => setLayoutWidth(entries[0].contentRect.width));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const measured = layoutWidth ?? 0;
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setDragging(true);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging || !box.current) return;
    setChosen(clampPanel(box.current.getBoundingClientRect().right - e.clientX, measured));
  };
  const release = () => {
    if (!dragging) return;
    setDragging(false);
    storePanelWidth(localStore(), width);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = keyedWidth(e.key, width, measured);
    if (next === null) return;
    e.preventDefault();
    setChosen(next);
    storePanelWidth(localStore(), next);
  };

  return (
    <div className={dragging ? "rp-split dragging" : "rp-split"} ref={box}>
      <div className="rp-main scroll-column">{children}</div>
      {panel ? (
        <>
          <div
            className="rp-handle"
            role="separator"
            aria-orientation="vertical"
            aria-label={`Resize ${panel.name.toLowerCase()}`}
            aria-valuenow={width}
            aria-valuemin={MIN_PANEL}
            aria-valuemax={maxPanel(measured)}
            tabIndex={0}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={release}
            onPointerCancel={release}
            onKeyDown={onKeyDown}
          />
          <Panel panel={panel} width={width} />
        </>
      ) : null}
    </div>
  );
}

// Each panel shown takes the focus, so a keyboard user lands on what they opened, and
// gives it back to the control that opened it last when the panel closes.
function Panel({ panel, width }: { panel: SidePanel; width: number }) {
  const box = useRef<HTMLElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const from = focusOrigin();
    if (from && !box.current?.contains(from)) opener.current = from;
    box.current?.focus();
  }, [panel.id]);
  useEffect(() => {
    const back = opener;
    return () => back.current?.focus();
  }, []);
  return (
    <aside className="rp-panel scroll-column" aria-label={panel.name} style={{ width }} tabIndex={-1} ref={box}>
      {panel.content}
    </aside>
  );
}
