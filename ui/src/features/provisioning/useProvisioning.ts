import { useCallback, useEffect, useReducer, useRef } from "react";
import { errorText, onEvent, sessionClient, whileListening } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import { INITIAL, reduce } from "./logic";

// Runs begin_session when the screen shows and on "Retry", with its steps from
// "provision-progress"; the subscription is confirmed before the command starts.
export function useProvisioning(onDone: (session: unknown) => void) {
  const [state, dispatch] = useReducer(reduce, INITIAL);
  const alive = useAlive();
  const done = useRef(onDone);
  useEffect(() => {
    done.current = onDone;
  });
  const running = useRef(false);

  const run = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    dispatch({ type: "run" });
    try {
      const session = await whileListening(
        onEvent,
        "provision-progress",
        (e) => alive.current && dispatch({ type: "progress", payload: e.payload }),
        () => sessionClient.beginSession(),
      );
      if (alive.current) done.current(session);
    } catch (e) {
      if (alive.current) dispatch({ type: "failed", error: errorText(e) });
    } finally {
      running.current = false;
      if (alive.current) dispatch({ type: "settled" });
    }
  }, [alive]);

  useEffect(() => {
    void run();
  }, [run]);

  return { state, retry: run };
}
