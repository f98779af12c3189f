import { useEffect } from "react";
import { focusOrigin } from "./dialogFocus";

// Gives the focus back, when the caller goes away, to the element that had it when the
// caller came (dialogs, the palette, the report's side panel).
export function useFocusReturn(): void {
  useEffect(() => {
    const origin = focusOrigin();
    return () => origin?.focus();
  }, []);
}
