// The report pages' resizable side panel: its width rules and the stored choice.
import { readText, writeText, type Store } from "../../shared/storage";

export const PANE_WIDTH_KEY = "quorin.reports.paneWidth";
export const MIN_PANEL = 320;
export const MIN_MAIN = 400;
export const KEY_STEP = 32;
export const DEFAULT_SHARE = 0.45;

// The widest panel a layout of this width allows; never below the narrowest.
export function maxPanel(layoutWidth: number): number {
  return Math.max(MIN_PANEL, layoutWidth - MIN_MAIN);
}

// The panel is never narrower than MIN_PANEL, even when the main column then gets less
// than MIN_MAIN.
export function clampPanel(wanted: number, layoutWidth: number): number {
  return Math.round(Math.min(maxPanel(layoutWidth), Math.max(MIN_PANEL, wanted)));
}

// The width shown: MIN_PANEL before the layout is measured, else the clamp of the
// chosen width or of the default share.
export function shownPanelWidth(layoutWidth: number | null, chosen: number | null): number {
  if (layoutWidth === null) return MIN_PANEL;
  return clampPanel(chosen ?? Math.round(layoutWidth * DEFAULT_SHARE), layoutWidth);
}

// The width a key gives the focused handle, or none for a key it does not take.
export function keyedWidth(key: string, current: number, layoutWidth: number): number | null {
  switch (key) {
    case "ArrowLeft":
      return clampPanel(current + KEY_STEP, layoutWidth);
    case "ArrowRight":
      return clampPanel(current - KEY_STEP, layoutWidth);
    case "Home":
      return clampPanel(maxPanel(layoutWidth), layoutWidth);
    case "End":
      return MIN_PANEL;
    default:
      return null;
  }
}

export function storedPanelWidth(store: Store | null): number | null {
  const raw = readText(store, PANE_WIDTH_KEY);
  if (raw === null || raw.trim() === "") return null;
  const n = Number(raw);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function storePanelWidth(store: Store | null, width: number): void {
  writeText(store, PANE_WIDTH_KEY, String(width));
}
