// Runs in every frame of the window, in the bridge script's world, as each document
// starts, before any script of the page inside it. The interface has no frames, and a
// frame of the page's own origin could act as the page (run the top window's timers,
// hear its messages), so a frame ends itself here. One that cannot tells the top
// window's bridge script, which from then on refuses everything to the page.
(() => {
  "use strict";
  if (window.top === window) return;
  const frame = window.frameElement;
  try {
    frame.remove();
  } catch {
    // Not reachable from here: the top window learns of it below.
  }
  if (frame && !frame.isConnected) return;
  try {
    window.top.__quorinBridge.frameFound();
  } catch {
    // A frame of another origin reaches nothing of the top window either.
  }
})();
