import { useEffect, useState } from "react";
import { localStore } from "../../shared/storage";
import {
  clampLayout,
  forgetLayout,
  initialLayout,
  readStoredLayout,
  storeLayout,
  type LayoutConfig,
  type LayoutState,
  type Viewport,
} from "./layout";

const viewportNow = (): Viewport => ({ width: window.innerWidth, height: window.innerHeight });

export function useViewport(): Viewport {
  const [viewport, setViewport] = useState(viewportNow);
  useEffect(() => {
    const onResize = () => setViewport(viewportNow());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return viewport;
}

// The panel sizes: kept per scenario, every change clamped to the window it was made
// in, and drawn clamped to the window now, so a narrower window shrinks the panels
// without changing what is stored.
export function useLayout(config: LayoutConfig, viewport: Viewport) {
  const [state, setState] = useState(() => clampLayout(readStoredLayout(localStore(), config), config, viewport));
  useEffect(() => storeLayout(localStore(), config, state), [config, state]);
  const change = (next: Partial<LayoutState>) => setState((s) => clampLayout({ ...s, ...next }, config, viewport));
  return {
    drawn: clampLayout(state, config, viewport),
    change,
    toggle: (flag: "leftCollapsed" | "rightCollapsed" | "bottomCollapsed") =>
      setState((s) => clampLayout({ ...s, [flag]: !s[flag] }, config, viewport)),
    reset: () => {
      forgetLayout(localStore(), config);
      setState(clampLayout(initialLayout(config), config, viewport));
    },
  };
}
