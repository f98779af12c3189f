import { describe, expect, it } from "vitest";
import { clampPanel, keyedWidth, maxPanel, PANE_WIDTH_KEY, shownPanelWidth, storedPanelWidth, storePanelWidth } from "./layout";

function memoryStore(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => values.get(k) ?? null,
    setItem: (k: string, v: string) => void values.set(k, v),
    values,
  };
}

describe("clampPanel", () => {
  it.each([
    [500, 1200, 500],
    [100, 1200, 320],
    [1000, 1200, 800],
    [512.6, 1200, 513],
    [320, 700, 320],
    [600, 700, 320],
    [200, 500, 320],
  ])("%d in a layout of %d is %d", (wanted, width, expected) => {
    expect(clampPanel(wanted, width)).toBe(expected);
  });

  it("allows only 320 px in a layout 700 px wide", () => {
    expect(maxPanel(700)).toBe(320);
    for (const key of ["ArrowLeft", "ArrowRight", "Home", "End"]) expect(keyedWidth(key, 320, 700)).toBe(320);
  });
});

describe("shownPanelWidth", () => {
  it.each([
    [null, null, 320],
    [null, 600, 320],
    [1200, null, 540],
    [1000, null, 450],
    [1200, 700, 700],
    [1200, 1000, 800],
    [600, null, 320],
  ])("layout %j with the choice %j shows %d", (width, chosen, expected) => {
    expect(shownPanelWidth(width, chosen)).toBe(expected);
  });
});

describe("keyedWidth", () => {
  it.each([
    ["ArrowLeft", 400, 432],
    ["ArrowRight", 400, 368],
    ["ArrowRight", 340, 320],
    ["ArrowLeft", 790, 800],
    ["Home", 400, 800],
    ["End", 600, 320],
    ["Enter", 400, null],
    ["a", 400, null],
  ])("%s from %d gives %j", (key, current, expected) => {
    expect(keyedWidth(key, current, 1200)).toBe(expected);
  });
});

describe("the stored width", () => {
  it.each([
    ["480", 480],
    ["512.5", 512.5],
    ["0", null],
    ["-20", null],
    ["wide", null],
    ["", null],
    ["Infinity", null],
    ["NaN", null],
  ])("%j reads %j", (raw, expected) => {
    expect(storedPanelWidth(memoryStore({ [PANE_WIDTH_KEY]: raw }))).toBe(expected);
  });

  it("is absent without storage or a value, and written as text", () => {
    expect(storedPanelWidth(null)).toBeNull();
    const store = memoryStore();
    expect(storedPanelWidth(store)).toBeNull();
    storePanelWidth(store, 456);
    expect(store.values.get(PANE_WIDTH_KEY)).toBe("456");
  });

  it("passes over a refused write and an unreadable store", () => {
    const refusing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(() => storePanelWidth(refusing, 400)).not.toThrow();
    expect(storedPanelWidth(refusing)).toBeNull();
  });
});
