import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Root } from "./features/app/Root";
import { trackFocusSource } from "./shared/focusSource";
import "./styles.css";
import "./projects.css";
import "./authored.css";
import "./tasks.css";
import "./reports.css";

trackFocusSource();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);

// The first frame that shows the interface, for start-up measurements.
requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("quorin-first-paint")));
