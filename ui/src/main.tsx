import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BridgeProbe } from "./features/probe/BridgeProbe";
import "./styles.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BridgeProbe />
  </StrictMode>,
);

// The first frame that shows the interface, for start-up measurements.
requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("quorin-first-paint")));
