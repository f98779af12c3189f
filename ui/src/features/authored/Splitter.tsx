import { useRef, type PointerEvent } from "react";
import { dragSize, keySizeChange } from "./layout";

// A focusable separator that resizes the panel beside it with the pointer or the
// arrow keys; `direction` says which way growing the panel moves the pointer.
export function Splitter({
  label,
  orientation,
  direction,
  value,
  onSize,
}: {
  label: string;
  orientation: "vertical" | "horizontal";
  direction: 1 | -1;
  value: number;
  onSize: (size: number) => void;
}) {
  const drag = useRef<{ pointer: number; size: number } | null>(null);
  const at = (e: PointerEvent) => (orientation === "vertical" ? e.clientX : e.clientY);
  return (
    <div
      role="separator"
      aria-label={label}
      aria-orientation={orientation}
      aria-valuenow={value}
      tabIndex={0}
      className={`sim-splitter ${orientation}`}
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture?.(e.pointerId);
        drag.current = { pointer: at(e), size: value };
      }}
      onPointerMove={(e) => {
        if (drag.current) onSize(dragSize(drag.current.size, drag.current.pointer, at(e), direction));
      }}
      onPointerUp={() => {
        drag.current = null;
      }}
      onPointerCancel={() => {
        drag.current = null;
      }}
      onKeyDown={(e) => {
        const change = keySizeChange(e.key, orientation, direction);
        if (change === null) return;
        e.preventDefault();
        onSize(value + change);
      }}
    />
  );
}
