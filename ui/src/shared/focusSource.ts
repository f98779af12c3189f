// Chromium and WebKit match :focus-visible on a text field however it was focused, so
// a click into a field would draw the keyboard ring. The document records on every
// focus change whether a key or a pointer came last; the stylesheet rings fields only
// for "keyboard". Focus given before any input (a field focused on arrival) counts as
// not by keyboard; so does the focus of a field that is pressed.
export const FOCUS_SOURCE = "focusSource";

export function trackFocusSource(doc: Document = document): () => void {
  let keyboard = false;
  const onKey = (e: KeyboardEvent) => {
    // Shortcuts with a modifier move nothing by themselves.
    if (!e.metaKey && !e.ctrlKey && !e.altKey) keyboard = true;
  };
  // A press also ends the ring of the field that already has the focus.
  const onPointer = () => {
    keyboard = false;
    doc.documentElement.dataset[FOCUS_SOURCE] = "pointer";
  };
  const onFocus = () => {
    doc.documentElement.dataset[FOCUS_SOURCE] = keyboard ? "keyboard" : "pointer";
  };
  doc.addEventListener("keydown", onKey, true);
  doc.addEventListener("pointerdown", onPointer, true);
  doc.addEventListener("mousedown", onPointer, true);
  doc.addEventListener("focusin", onFocus, true);
  return () => {
    doc.removeEventListener("keydown", onKey, true);
    doc.removeEventListener("pointerdown", onPointer, true);
    doc.removeEventListener("mousedown", onPointer, true);
    doc.removeEventListener("focusin", onFocus, true);
  };
}
