import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isTopWindow } from "./bridge";
import { Root } from "./features/app/Root";
import { trackDroppedFocus } from "./shared/dialogFocus";
import { trackFocusSource } from "./shared/focusSource";
import "./shared/monacoSetup";
// The styles every screen shares; the screens past sign-in bring their own
// (shared/screenStyles.ts).
import "./styles.css";

trackFocusSource();
trackDroppedFocus();

// Polls keep their own timers and retry nothing: every read the screens poll says
// itself when it runs again.
const queries = new QueryClient({
  defaultOptions: { queries: { retry: false, refetchOnWindowFocus: false, refetchOnReconnect: false } },
});

// A copy of the page inside a frame (the page framed by itself, say) stays blank: only
// the window's own page shows the interface.
if (isTopWindow(window)) {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <QueryClientProvider client={queries}>
        <Root />
      </QueryClientProvider>
    </StrictMode>,
  );
}

// The first frame that shows the interface, for start-up measurements.
requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("quorin-first-paint")));
