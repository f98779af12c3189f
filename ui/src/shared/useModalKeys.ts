import { useEffect, useRef, type RefObject } from "react";
import { cycledIndex, FOCUSABLE, isShown } from "./dialogFocus";

// Keys of a modal overlay (a dialog, the palette): Tab and Shift+Tab stay among its own
// controls, and Escape closes it wherever the focus is. An overlay in a hidden host (the
// shell behind the workbench) leaves the keys to what is on screen until it is shown.
export function useModalKeys(box: RefObject<HTMLElement | null>, onClose: () => void): void {
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const node = box.current;
      if (!node || !isShown(node)) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopImmediatePropagation();
        close.current();
        return;
      }
      if (e.key !== "Tab") return;
      const items = [...node.querySelectorAll<HTMLElement>(FOCUSABLE)];
      const next = cycledIndex(items.length, items.indexOf(document.activeElement as HTMLElement), e.shiftKey);
      e.preventDefault();
      e.stopImmediatePropagation();
      if (next >= 0) items[next].focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [box]);
}
