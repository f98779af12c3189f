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

// The full-window card of the screens on the way in: the logo above a titled card.
export function BrandCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <main className="screen light-surface">
      <section className="card">
        <div className="brand">
          <BrandLockup size={32} />
        </div>
        <h1 className="page-title">{title}</h1>
        {children}
      </section>
    </main>
  );
}
