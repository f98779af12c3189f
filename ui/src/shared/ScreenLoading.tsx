import { useEffect, useState } from "react";
import { Spinner } from "./Status";

// A screen's code comes from the app's own files in a few milliseconds, so its status
// waits this long before it shows: a quick load shows nothing rather than a flash.
export const SCREEN_LOADING_DELAY_MS = 400;

// What shows while a screen's code loads: a whole window's screen, or a page of the
// signed-in frame.
export function ScreenLoading({ frame }: { frame: "window" | "page" }) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setShown(true), SCREEN_LOADING_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);
  if (!shown) return null;
  const status = (
    <p className={frame === "page" ? "boot-status mt-4" : "boot-status"} role="status">
      <Spinner /> Loading…
    </p>
  );
  return frame === "window" ? <main className="screen light-surface">{status}</main> : <div className="page">{status}</div>;
}
