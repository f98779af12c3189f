// A bare page for checking the bridge and the bundled code editor in a browser or the
// real window, apart from the application's own screens.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BridgeProbe } from "./BridgeProbe";
import "./probe.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BridgeProbe />
  </StrictMode>,
);
