import { describe, expect, it } from "vitest";
import {
  clampLayout,
  dragSize,
  forgetLayout,
  initialLayout,
  keySizeChange,
  layoutConfig,
  readStoredLayout,
  storeLayout,
  TRACKS,
  type LayoutState,
} from "./layout";

function memoryStore(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

describe("layoutConfig", () => {
  it("gives the default layout without a track", () => {
    const config = layoutConfig(null, null);
    expect(config).toMatchObject({
      navItems: ["inbox", "tasks", "code", "resources", "team"],
      defaultNav: "code",
      bottomTabs: ["terminal", "tests"],
      unavailableTabs: [],
      defaultBottomTab: "tests",
      left: { initial: 248, min: 200, max: 420 },
      right: { initial: 340, min: 280, max: 520 },
      bottom: { initial: 240, min: 140, max: 520 },
      centreMin: 420,
      specialtyLabel: null,
      storageKey: "quorin.sim.layout.v1:default",
    });
  });

  it.each(["frontend", "full_stack"])("shows %s's browser preview as unavailable, keeping the two tabs", (track) => {
    const config = layoutConfig(track, "checkout-v2");
    expect(config.bottomTabs).toEqual(["terminal", "tests"]);
    expect(config.unavailableTabs).toEqual(["preview"]);
    expect(config.capabilities.browserPreview).toBe(true);
    expect(config.storageKey).toBe("quorin.sim.layout.v1:checkout-v2");
  });

  it("labels each of the 13 tracks and keys the layout by the track without a scenario key", () => {
    expect(TRACKS).toHaveLength(13);
    expect(layoutConfig("applied_ai_llm", null)).toMatchObject({
      specialtyLabel: "Applied AI / LLM engineering",
      storageKey: "quorin.sim.layout.v1:applied_ai_llm",
      unavailableTabs: [],
    });
  });

  it.each([
    ["quantum", "q-1", "quorin.sim.layout.v1:q-1"],
    ["quantum", null, "quorin.sim.layout.v1:default"],
    ["quantum", "", "quorin.sim.layout.v1:default"],
  ])("takes track %s as none (scenario %s)", (track, key, storageKey) => {
    expect(layoutConfig(track, key)).toMatchObject({ specialtyLabel: null, storageKey });
  });
});

describe("clampLayout", () => {
  const config = layoutConfig(null, null);
  const state = (s: Partial<LayoutState> = {}): LayoutState => ({ ...initialLayout(config), ...s });

  it("limits and rounds each size", () => {
    expect(clampLayout(state({ left: 100, right: 999, bottom: 200.6 }), config)).toMatchObject({
      left: 200,
      right: 520,
      bottom: 201,
    });
  });

  it("takes a narrow window's overflow from the dock, then the sidebar, each down to its minimum", () => {
    expect(clampLayout(state(), config, { width: 900, height: 900 })).toMatchObject({ left: 200, right: 280 });
  });

  it("takes nothing from a collapsed panel", () => {
    expect(clampLayout(state({ rightCollapsed: true }), config, { width: 900, height: 900 })).toMatchObject({
      left: 248,
      right: 340,
    });
    expect(clampLayout(state({ rightCollapsed: true }), config, { width: 700, height: 900 })).toMatchObject({
      left: 224,
      right: 340,
    });
    expect(clampLayout(state(), config, { width: 1400, height: 900 })).toMatchObject({ left: 248, right: 340 });
  });

  it("keeps the centre's height", () => {
    expect(clampLayout(state({ bottom: 520 }), config, { width: 1400, height: 500 }).bottom).toBe(288);
    expect(clampLayout(state({ bottom: 520 }), config, { width: 1400, height: 300 }).bottom).toBe(140);
  });
});

describe("stored layout", () => {
  const config = layoutConfig(null, "invoice");

  it.each([
    ["nothing", undefined],
    ["not JSON", "{"],
    ["not an object", "[1,2]"],
    ["null", "null"],
  ])("reads %s as the initial layout", (_name, text) => {
    const store = memoryStore(text === undefined ? {} : { [config.storageKey]: text });
    expect(readStoredLayout(store, config)).toEqual(initialLayout(config));
  });

  it("takes only numbers and booleans, and clamps what it takes", () => {
    const store = memoryStore({
      [config.storageKey]: JSON.stringify({ left: "wide", right: 9999, bottom: 300, bottomCollapsed: 1, leftCollapsed: true }),
    });
    expect(readStoredLayout(store, config)).toEqual({
      left: 248,
      right: 520,
      bottom: 300,
      leftCollapsed: true,
      rightCollapsed: false,
      bottomCollapsed: false,
    });
  });

  it("reads a throwing storage, or none, as the initial layout and ignores failing writes", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    };
    expect(readStoredLayout(broken, config)).toEqual(initialLayout(config));
    expect(readStoredLayout(null, config)).toEqual(initialLayout(config));
    expect(() => storeLayout(broken, config, initialLayout(config))).not.toThrow();
    expect(() => forgetLayout(broken, config)).not.toThrow();
  });

  it("stores exactly the six keys and forgets them", () => {
    const store = memoryStore();
    storeLayout(store, config, { ...initialLayout(config), left: 300, extra: 1 } as LayoutState);
    expect(JSON.parse(store.data.get(config.storageKey)!)).toEqual({
      left: 300,
      right: 340,
      bottom: 240,
      leftCollapsed: false,
      rightCollapsed: false,
      bottomCollapsed: false,
    });
    expect(readStoredLayout(store, config).left).toBe(300);
    forgetLayout(store, config);
    expect(store.data.size).toBe(0);
  });
});

describe("splitters", () => {
  it("follows the pointer in the splitter's direction", () => {
    expect(dragSize(248, 100, 150, 1)).toBe(298);
    expect(dragSize(340, 1000, 950, -1)).toBe(390);
  });

  it.each([
    ["ArrowRight", "vertical", 1, 16],
    ["ArrowLeft", "vertical", 1, -16],
    ["ArrowRight", "vertical", -1, -16],
    ["ArrowDown", "horizontal", -1, -16],
    ["ArrowUp", "horizontal", -1, 16],
    ["ArrowUp", "vertical", 1, null],
    ["Enter", "horizontal", 1, null],
  ] as const)("%s on a %s splitter (direction %i) changes %s", (key, orientation, direction, change) => {
    expect(keySizeChange(key, orientation, direction)).toBe(change);
  });
});
