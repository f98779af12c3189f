import type { ReactNode } from "react";

// A page whose screen is not built yet: its title, and a way back where it has one.
export function PagePlaceholder({ title, action }: { title: string; action?: ReactNode }) {
  return (
    <div className="page">
      <header className="page-head">
        <div>
          <h1 className="page-title">{title}</h1>
        </div>
        {action ? (
          <>
            <span className="spacer" />
            {action}
          </>
        ) : null}
      </header>
    </div>
  );
}
