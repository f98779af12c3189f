import { useEffect, useRef } from "react";

// False once the calling view has gone away, so late answers can be dropped.
export function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
