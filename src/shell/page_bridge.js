// The page's one way to the shell. The shell runs this in a script world of its own and
// in the top frame only, so neither the page's scripts nor any frame inside the page
// ever hold the message handler. The page posts its calls to its own window; a call
// that comes from any other window (a frame inside the page) is marked as such, and the
// shell refuses it. Answers and app events are posted back to the caller's window only.
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.quorin;
  const KEY = "quorin-bridge";
  const origin = window.location.origin;

  // Tells the page's bridge module that it runs in the app's window.
  if (document.documentElement) document.documentElement.setAttribute("data-quorin-bridge", "");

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

  // Every call gets an answer: what the shell says, or why the call never reached it.
  const call = (target, targetOrigin, own, data) => {
    const id = typeof data.id === "number" ? data.id : null;
    const cmd = typeof data.cmd === "string" ? data.cmd : null;
    const args = typeof data.args === "string" ? data.args : null;
    handler.postMessage({ cmd, args, own }).then(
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
    const own = event.source === window;
    call(event.source, own ? origin : "*", own, data);
  });

  // The shell hands app events (JSON text) to this; they go to the page's own window.
  Object.defineProperty(window, "__quorinBridge", {
    value: Object.freeze({
      deliver(message) {
        window.postMessage({ [KEY]: "event", event: message }, origin);
      },
    }),
  });
})();
