// Keyboard focus inside a modal dialog, and where it goes back to.

export const FOCUSABLE =
  'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Where Tab (or Shift+Tab) moves from `current` among `count` focusable elements,
// wrapping at both ends; -1 when focus is outside them.
export function cycledIndex(count: number, current: number, backwards: boolean): number {
  if (count === 0) return -1;
  if (current < 0) return backwards ? count - 1 : 0;
  return backwards ? (current - 1 + count) % count : (current + 1) % count;
}

// Whether `node` is on screen: not inside a hidden host.
export function isShown(node: Element): boolean {
  return node.closest("[hidden]") === null;
}

// A control disabled while it works (the button that opens the folder picker) drops
// the focus to the page body; what it opens when the work ends must still give the
// focus back to it. Only a control that lost the focus by being disabled is kept, and
// only until the candidate does something else: the next move of the focus, press of
// the pointer or of a key forgets it. When its work ends with the focus still nowhere,
// the control takes the focus back, so that nothing opened later returns to it unasked.
let dropped: HTMLElement | null = null;
let watch: MutationObserver | null = null;

function forget() {
  dropped = null;
  watch?.disconnect();
}

export function trackDroppedFocus(doc: Document = document): () => void {
  const onOut = (e: FocusEvent) => {
    const from = e.target;
    forget();
    if (e.relatedTarget !== null || !(from instanceof HTMLElement) || !from.matches(":disabled")) return;
    dropped = from;
    watch ??= new MutationObserver(() => {
      if (!dropped || dropped.matches(":disabled")) return;
      const control = dropped;
      forget();
      if (control.isConnected && (doc.activeElement === null || doc.activeElement === doc.body)) control.focus();
    });
    watch.observe(from, { attributes: true, attributeFilter: ["disabled"] });
  };
  doc.addEventListener("focusout", onOut, true);
  doc.addEventListener("focusin", forget, true);
  doc.addEventListener("pointerdown", forget, true);
  doc.addEventListener("keydown", forget, true);
  return () => {
    doc.removeEventListener("focusout", onOut, true);
    doc.removeEventListener("focusin", forget, true);
    doc.removeEventListener("pointerdown", forget, true);
    doc.removeEventListener("keydown", forget, true);
    forget();
  };
}

// The element that something opening now gives the focus back to when it closes.
export function focusOrigin(doc: Document = document): HTMLElement | null {
  const active = doc.activeElement;
  if (active instanceof HTMLElement && active !== doc.body) return active;
  return dropped?.isConnected ? dropped : null;
}
