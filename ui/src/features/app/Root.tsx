import { lazy, Suspense, useEffect, useState } from "react";
import { SAMPLE_OPEN } from "../../shared/sample";
import { Spinner } from "../../shared/Status";
import { UpdatePrompt } from "../update/UpdatePrompt";
import { AppView } from "./AppView";

const SampleWorkspace = lazy(() => import("../sample/SampleWorkspace"));

// Switches between the application and the offline sample.
export function Root() {
  const [sample, setSample] = useState(false);
  const [holdUpdates, setHoldUpdates] = useState(false);
  useEffect(() => {
    const open = () => setSample(true);
    window.addEventListener(SAMPLE_OPEN, open);
    return () => window.removeEventListener(SAMPLE_OPEN, open);
  }, []);

  if (sample) {
    return (
      <Suspense
        fallback={
          <main className="screen light-surface">
            <p className="boot-status" role="status">
              <Spinner /> Loading the sample workspace…
            </p>
          </main>
        }
      >
        <SampleWorkspace onExit={() => setSample(false)} />
      </Suspense>
    );
  }
  // Closing the sample starts the machine again from "loading", and the update prompt
  // with its own 8 s wait.
  return (
    <>
      <AppView onUpdateHold={setHoldUpdates} />
      <UpdatePrompt hold={holdUpdates} />
    </>
  );
}
