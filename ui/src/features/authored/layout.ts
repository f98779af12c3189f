// The workspace shell's layout: which views and bottom tabs a specialty track shows,
// the panel sizes with their limits, and the sizes kept per scenario in local storage.
import { readText, removeText, writeText, type RemovableStore } from "../../shared/storage";

export type NavItem = "inbox" | "tasks" | "code" | "resources" | "team";

export type Capabilities = {
  editor: boolean;
  terminal: boolean;
  publicTests: boolean;
  coworkers: boolean;
  browserPreview: boolean;
};

export type Limits = { initial: number; min: number; max: number };

type Layout = {
  navItems: NavItem[];
  defaultNav: NavItem;
  bottomTabs: string[];
  defaultBottomTab: string;
  left: Limits;
  right: Limits;
  bottom: Limits;
  centreMin: number;
  capabilities: Capabilities;
};

export type LayoutConfig = Omit<Layout, "bottomTabs"> & {
  // The tabs the panel shows ("terminal", "tests"), and those this app cannot show.
  bottomTabs: string[];
  unavailableTabs: string[];
  specialtyLabel: string | null;
  storageKey: string;
};

export const TRACKS: ReadonlyArray<readonly [string, string]> = [
  ["backend", "Backend engineering"],
  ["frontend", "Frontend engineering"],
  ["full_stack", "Full-stack engineering"],
  ["mobile", "Mobile engineering"],
  ["applied_ai_llm", "Applied AI / LLM engineering"],
  ["ml_systems", "ML systems / model engineering"],
  ["data", "Data engineering"],
  ["platform_infra", "Platform and infrastructure"],
  ["security", "Security engineering"],
  ["devtools_systems", "Developer tools and systems"],
  ["embedded_firmware", "Embedded and firmware"],
  ["test_quality", "Test and quality engineering"],
  ["game_graphics", "Game and graphics engineering"],
];

const DEFAULT_LAYOUT: Layout = {
  navItems: ["inbox", "tasks", "code", "resources", "team"],
  defaultNav: "code",
  bottomTabs: ["terminal", "tests"],
  defaultBottomTab: "tests",
  left: { initial: 248, min: 200, max: 420 },
  right: { initial: 340, min: 280, max: 520 },
  bottom: { initial: 240, min: 140, max: 520 },
  centreMin: 420,
  capabilities: { editor: true, terminal: true, publicTests: true, coworkers: true, browserPreview: false },
};

const PREVIEW_PATCH: Partial<Layout> = {
  bottomTabs: ["terminal", "tests", "preview"],
  capabilities: { ...DEFAULT_LAYOUT.capabilities, browserPreview: true },
};

const PATCHES: Record<string, Partial<Layout>> = { frontend: PREVIEW_PATCH, full_stack: PREVIEW_PATCH };

const SHOWN_TABS = new Set(["terminal", "tests"]);

export function layoutConfig(specialtyTrack: string | null, scenarioKey: string | null): LayoutConfig {
  const known = TRACKS.find(([id]) => id === specialtyTrack);
  const track = known ? known[0] : null;
  const layout: Layout = { ...DEFAULT_LAYOUT, ...(track && Object.hasOwn(PATCHES, track) ? PATCHES[track] : {}) };
  const caps = layout.capabilities;
  const enabled = layout.bottomTabs.filter((tab) =>
    tab === "terminal" ? caps.terminal : tab === "tests" ? caps.publicTests : caps.browserPreview,
  );
  const bottomTabs = enabled.filter((tab) => SHOWN_TABS.has(tab));
  const navItems = layout.navItems.filter(
    (item) => (item !== "code" || caps.editor) && (item !== "team" || caps.coworkers),
  );
  const defaultNav = navItems.includes(layout.defaultNav) ? layout.defaultNav : (navItems[0] ?? "tasks");
  const defaultBottomTab = bottomTabs.includes(layout.defaultBottomTab)
    ? layout.defaultBottomTab
    : (bottomTabs[0] ?? "tests");
  return {
    ...layout,
    navItems,
    defaultNav,
    bottomTabs,
    unavailableTabs: enabled.filter((tab) => !SHOWN_TABS.has(tab)),
    defaultBottomTab,
    specialtyLabel: known ? known[1] : null,
    storageKey: `quorin.sim.layout.v1:${scenarioKey || track || "default"}`,
  };
}

export type LayoutState = {
  left: number;
  right: number;
  bottom: number;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
  bottomCollapsed: boolean;
};

export type Viewport = { width: number; height: number };

// The header and the fold-out rail that stay whatever the panels do.
const RAIL = 56;
const HEADER_AND_CENTRE = 212;

export function initialLayout(config: LayoutConfig): LayoutState {
  return {
    left: config.left.initial,
    right: config.right.initial,
    bottom: config.bottom.initial,
    leftCollapsed: false,
    rightCollapsed: false,
    bottomCollapsed: false,
  };
}

const within = (value: number, limits: Limits) => Math.round(Math.min(limits.max, Math.max(limits.min, value)));

export function clampLayout(state: LayoutState, config: LayoutConfig, viewport?: Viewport): LayoutState {
  let left = within(state.left, config.left);
  let right = within(state.right, config.right);
  let bottom = within(state.bottom, config.bottom);
  if (viewport) {
    let overflow =
      RAIL + (state.leftCollapsed ? 0 : left) + (state.rightCollapsed ? 0 : right) + config.centreMin - viewport.width;
    if (overflow > 0 && !state.rightCollapsed) {
      const given = Math.min(overflow, right - config.right.min);
      right -= given;
      overflow -= given;
    }
    if (overflow > 0 && !state.leftCollapsed) {
      left -= Math.min(overflow, left - config.left.min);
    }
    bottom = Math.min(bottom, Math.max(config.bottom.min, viewport.height - HEADER_AND_CENTRE));
  }
  return { ...state, left, right, bottom };
}

export function readStoredLayout(store: RemovableStore | null, config: LayoutConfig): LayoutState {
  const initial = initialLayout(config);
  const stored = readText(store, config.storageKey);
  if (stored === null) return initial;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return initial;
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return initial;
  const v = value as Record<string, unknown>;
  const size = (key: "left" | "right" | "bottom") =>
    typeof v[key] === "number" && Number.isFinite(v[key]) ? (v[key] as number) : initial[key];
  const flag = (key: "leftCollapsed" | "rightCollapsed" | "bottomCollapsed") =>
    typeof v[key] === "boolean" ? (v[key] as boolean) : initial[key];
  return clampLayout(
    {
      left: size("left"),
      right: size("right"),
      bottom: size("bottom"),
      leftCollapsed: flag("leftCollapsed"),
      rightCollapsed: flag("rightCollapsed"),
      bottomCollapsed: flag("bottomCollapsed"),
    },
    config,
  );
}

export function storeLayout(store: RemovableStore | null, config: LayoutConfig, state: LayoutState): void {
  const { left, right, bottom, leftCollapsed, rightCollapsed, bottomCollapsed } = state;
  writeText(store, config.storageKey, JSON.stringify({ left, right, bottom, leftCollapsed, rightCollapsed, bottomCollapsed }));
}

export function forgetLayout(store: RemovableStore | null, config: LayoutConfig): void {
  removeText(store, config.storageKey);
}

// A splitter's new size: the size at the press plus the travel in its direction.
export function dragSize(startSize: number, startPointer: number, pointer: number, direction: 1 | -1): number {
  return startSize + (pointer - startPointer) * direction;
}

const KEY_STEP = 16;

// The size change of an arrow key on a splitter, or none for another key.
export function keySizeChange(key: string, orientation: "vertical" | "horizontal", direction: 1 | -1): number | null {
  const keys = orientation === "vertical" ? ["ArrowRight", "ArrowLeft"] : ["ArrowDown", "ArrowUp"];
  if (key === keys[0]) return KEY_STEP * direction;
  if (key === keys[1]) return -KEY_STEP * direction;
  return null;
}
