import { useEffect, useState } from "react";
import { engClient, settingsClient, useAppEvent } from "../../bridge";
import type { Load } from "../../shared/load";

// Until the real screens arrive: one command answered, one app event received.
export function useBridgeProbe() {
  const [info, setInfo] = useState<Load<unknown>>({ status: "loading" });
  const [assignment, setAssignment] = useState<Load<unknown> | null>(null);

  useEffect(() => {
    let cancelled = false;
    settingsClient.info().then(
      (value) => !cancelled && setInfo({ status: "ready", value }),
      (error: unknown) => !cancelled && setInfo({ status: "failed", error }),
    );
    return () => {
      cancelled = true;
    };
  }, []);

  useAppEvent("assignment-link", () => {
    engClient.takeAssignmentLink().then(
      (value) => setAssignment({ status: "ready", value }),
      (error: unknown) => setAssignment({ status: "failed", error }),
    );
  });

  return { info, assignment };
}
