import { lazy, useState, type ComponentType, type ReactElement } from "react";

export type LazyScreenOf<P> = {
  Screen: (props: P) => ReactElement;
  preload: () => Promise<ComponentType<P>>;
  isLoaded: () => boolean;
};

// A screen whose code loads when it first shows, or earlier through `preload`. Once
// its code is in, the screen renders in the same turn as the change that shows it, as
// if it came with the interface script; a plain lazy component would still commit its
// fallback first and show a turn later.
export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): LazyScreenOf<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        // The next showing tries again.
        pending = null;
        throw error;
      },
    ));
  const Lazy = lazy(() => preload().then((component) => ({ default: component })));
  function Screen(props: P) {
    // Chosen once for each mount, so a screen never remounts when its code arrives.
    const [Ready] = useState(() => loaded);
    return Ready ? <Ready {...props} /> : <Lazy {...props} />;
  }
  return { Screen, preload, isLoaded: () => loaded !== null };
}
