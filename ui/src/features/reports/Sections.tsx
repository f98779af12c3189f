import type { ReactNode } from "react";

// A titled part of a report document.
export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="rp-section" aria-label={title}>
      <h2 className="eng-panel-title">{title}</h2>
      {children}
    </section>
  );
}
