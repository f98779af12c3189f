// The page's one way to the shell. The shell runs this in a script world of its own and
// in the top frame only, so neither the page's scripts nor any frame inside the page
// ever hold the message handler; the page reaches it through a message port it hands
// over here. Calls that come through a port handed over by anything but the top frame's
// own window are marked as such, and the shell refuses them.
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.quorin;
  const CONNECT = "quorin-bridge:connect";
  // Ports of the page itself: app events go to these only.
  const ports = [];

  // Tells the page's bridge module that it runs in the app's window.
  if (document.documentElement) document.documentElement.setAttribute("data-quorin-bridge", "");

  const post = (port, message, transfer) => {
    try {
      port.postMessage(message, transfer);
    } catch {
      // A port handed on elsewhere is gone; nothing is left to answer.
    }
  };

  // Every call gets an answer: what the shell says, or why the call never reached it.
  const call = (port, own, message) => {
    const data = message !== null && typeof message === "object" ? message : {};
    const id = typeof data.id === "number" ? data.id : null;
    const cmd = typeof data.cmd === "string" ? data.cmd : null;
    const args = typeof data.args === "string" ? data.args : null;
    handler.postMessage({ cmd, args, own }).then(
      (reply) => {
        if (reply.raw instanceof Uint8Array) post(port, { id, raw: reply.raw }, [reply.raw.buffer]);
        else if (typeof reply.ok === "string") post(port, { id, ok: reply.ok }, []);
        else post(port, { id, err: reply.err }, []);
      },
      (error) => post(port, { id, err: JSON.stringify(String(error)) }, []),
    );
  };

  window.addEventListener("message", (event) => {
    const data = event.data;
    if (data === null || typeof data !== "object" || data[CONNECT] !== true || event.ports.length !== 1) return;
    const port = event.ports[0];
    const own = event.source === window;
    port.onmessage = (e) => call(port, own, e.data);
    if (own) ports.push(port);
  });

  // The shell hands app events (JSON text) to this.
  Object.defineProperty(window, "__quorinBridge", {
    value: Object.freeze({
      deliver(message) {
        for (const port of ports) post(port, { event: message }, []);
      },
    }),
  });
})();
