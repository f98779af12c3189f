import type { ReactNode } from "react";
import mark from "../assets/quorin-mark.png";
import { lockupSizes } from "./brand";

export function BrandLockup({ size = 40, tone = "light" }: { size?: number; tone?: "light" | "dark" }) {
  const { markWidth, markHeight, wordSize } = lockupSizes(size);
  return (
    <span className={`brand-lockup brand-lockup-${tone}`} role="img" aria-label="Quorin">
      <img className="brand-mark" src={mark} width={markWidth} height={markHeight} alt="" draggable={false} />
      <span className="brand-word" style={{ fontSize: wordSize }} aria-hidden="true">
        quorin
      </span>
    </span>
  );
}

// The full-window card of the screens on the way in: the logo above a titled card, with
// the phases of a multi-step way in between them when there are any.
export function BrandCard({
  title,
  phases,
  children,
}: {
  title: string;
  phases?: { labels: string[]; current: number };
  children: ReactNode;
}) {
  return (
    <main className="screen light-surface">
      <section className="card">
        <div className="brand">
          <BrandLockup size={32} />
        </div>
        {phases ? (
          <ol className="provision-phases" aria-label="Progress">
            {phases.labels.map((label, i) => (
              <li
                key={label}
                className={i === phases.current ? "current" : undefined}
                aria-current={i === phases.current ? "step" : undefined}
              >
                {label}
              </li>
            ))}
          </ol>
        ) : null}
        <h1 className="page-title">{title}</h1>
        {children}
      </section>
    </main>
  );
}

// One step of a set-up list: its mark, its name and where it stands.
export function SetupStep({
  mark,
  glyph,
  label,
  state,
  className,
}: {
  mark: "yes" | "no" | null;
  glyph: string;
  label: string;
  state: string;
  className?: string;
}) {
  return (
    <li className={className ? `provision-step ${className}` : "provision-step"}>
      <span className={mark ? `step-glyph ${mark}` : "step-glyph"} aria-hidden="true">
        {glyph}
      </span>
      <span className="provision-step-text">
        <span className="provision-step-label">{label}</span>
        <span className="provision-step-state">{state}</span>
      </span>
    </li>
  );
}
