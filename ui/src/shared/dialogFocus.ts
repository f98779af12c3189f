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

// A control disabled while it works (the button that opens the folder picker) drops
// the focus to the page body; what it opens when the work ends must still give the
// focus back to it. Only a control that lost the focus by being disabled is kept: the
// next move of the focus, to any element, forgets it.
let dropped: HTMLElement | null = null;

export function trackDroppedFocus(doc: Document = document): () => void {
  const onOut = (e: FocusEvent) => {
    const from = e.target;
    dropped = e.relatedTarget === null && from instanceof HTMLElement && from.matches(":disabled") ? from : null;
  };
  const onIn = () => {
    dropped = null;
  };
  doc.addEventListener("focusout", onOut, true);
  doc.addEventListener("focusin", onIn, true);
  return () => {
    doc.removeEventListener("focusout", onOut, true);
    doc.removeEventListener("focusin", onIn, true);
    dropped = null;
  };
}

// The element that something opening now gives the focus back to when it closes.
export function focusOrigin(doc: Document = document): HTMLElement | null {
  const active = doc.activeElement;
  if (active instanceof HTMLElement && active !== doc.body) return active;
  return dropped?.isConnected ? dropped : null;
}
