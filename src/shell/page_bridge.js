// The page's one way to the shell. The shell runs this in a script world of its own and
// in the top frame only, so neither the page's scripts nor any frame inside the page
// ever hold the message handler. The page posts its calls to its own window; a call
// that comes from any other window, or is no message the page really posted, is marked
// as not the page's own, and the shell refuses it. Answers and app events are posted
// back to the caller's window only.
//
// The interface uses no frames, and a frame of the page's own origin can act as the page
// (run the top window's timers, hear its messages), so no frame may live in the window:
// the shell's frame guard ends each one as its first document starts, and each one in
// the page's own tree is removed here as well, as soon as it is inserted. One that
// outlived both, found here at a call or an event or reported by the guard, leaves this
// page refused and without events until a new page replaces it.
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.quorin;
  const KEY = "quorin-bridge";
  const origin = window.location.origin;
  const FRAMES = "iframe, frame, object, embed";
  let reached = false;

  // Tells the page's bridge module that it runs in the app's window.
  if (document.documentElement) document.documentElement.setAttribute("data-quorin-bridge", "");

  // Removes every frame in reach; true when none is left in the window.
  const removeFrames = () => {
    if (window.length === 0) return true;
    for (const frame of document.querySelectorAll(FRAMES)) frame.remove();
    return window.length === 0;
  };
  new MutationObserver(() => {
    if (!removeFrames()) reached = true;
  }).observe(document, { childList: true, subtree: true });

  // Whether the page may still talk to the shell: never again once a frame outlived the
  // removal, since it may have left a timer or a listener behind in the top window.
  const alone = () => {
    if (!removeFrames()) reached = true;
    return !reached;
  };

  const post = (target, targetOrigin, message, transfer) => {
    try {
      target.postMessage({ [KEY]: "answer", ...message }, targetOrigin, transfer);
    } catch {
      // A window that is gone has nobody left to answer.
    }
  };

  // Raw bytes come from the shell in Standard Base64: the reply carries strings, not
  // byte arrays.
  const fromBase64 = (text) =>
    Uint8Array.fromBase64 ? Uint8Array.fromBase64(text) : Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

  // A text that does not arrive whole is none: the shell's conversion would stop at a
  // lone surrogate and take what stood before it.
  const whole = (value) => (typeof value === "string" && value.isWellFormed() ? value : null);

  // Every call gets an answer: what the shell says, or why the call never reached it.
  const call = (target, targetOrigin, own, data) => {
    const id = typeof data.id === "number" ? data.id : null;
    handler.postMessage({ cmd: whole(data.cmd), args: whole(data.args), own }).then(
      (reply) => {
        if (typeof reply.raw === "string") {
          const raw = fromBase64(reply.raw);
          post(target, targetOrigin, { id, raw }, [raw.buffer]);
        } else if (typeof reply.ok === "string") post(target, targetOrigin, { id, ok: reply.ok }, []);
        else post(target, targetOrigin, { id, err: reply.err }, []);
      },
      (error) => post(target, targetOrigin, { id, err: JSON.stringify(String(error)) }, []),
    );
  };

  window.addEventListener("message", (event) => {
    const data = event.data;
    if (data === null || typeof data !== "object" || data[KEY] !== "call" || !event.source) return;
    // A made-up event can name any source; only a message really posted is trusted.
    const own = event.source === window && event.isTrusted && alone();
    call(event.source, own ? origin : "*", own, data);
  });

  // The shell hands app events (JSON text) to this; they go to the page's own window.
  // The frame guard, in this script world too, reports a frame it could not end.
  Object.defineProperty(window, "__quorinBridge", {
    value: Object.freeze({
      deliver(message) {
        if (alone()) window.postMessage({ [KEY]: "event", event: message }, origin);
      },
      frameFound() {
        reached = true;
      },
    }),
  });
})();
