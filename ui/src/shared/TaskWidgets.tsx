// Small pieces of the engineering task pages: facts, bullets, marked lists and a
// command the candidate copies into their terminal.
import { useId, useState, type ReactNode } from "react";
import { Icon } from "./Icon";

export type Fact = { label: string; value: ReactNode };

export function FactsList({ items }: { items: Fact[] }) {
  return (
    <dl className="eng-facts">
      {items.map((item) => (
        <div className="eng-fact" key={item.label}>
          <dt>{item.label}</dt>
          <dd>{item.value}</dd>
        </div>
      ))}
    </dl>
  );
}

// Nothing at all for an empty list.
export function BulletList({ items }: { items: readonly string[] }) {
  if (items.length === 0) return null;
  return (
    <ul className="eng-bullets">
      {items.map((item, i) => (
        <li key={i}>{item}</li>
      ))}
    </ul>
  );
}

export type Mark = "check" | "x";

export function MarkList({ items, mark }: { items: readonly string[]; mark: Mark }) {
  return (
    <ul className={`mark-list mark-${mark}`}>
      {items.map((item, i) => (
        <li key={i}>
          <Icon name={mark} className="mark-icon" />
          <span>{item}</span>
        </li>
      ))}
    </ul>
  );
}

type CopyState = "idle" | "copied" | "refused";

const COPY_LABELS: Record<CopyState, string> = { idle: "Copy", copied: "Copied", refused: "Select and copy" };

// The wording after a copy stays while the widget lives.
export function CopyCommand({ text, label }: { text: string; label: string }) {
  const id = useId();
  const [state, setState] = useState<CopyState>("idle");
  const copy = () => {
    const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
    if (!clipboard?.writeText) {
      setState("refused");
      return;
    }
    clipboard.writeText(text).then(
      () => setState("copied"),
      () => setState("refused"),
    );
  };
  return (
    <div className="eng-command">
      <span className="eng-command-label" id={id}>
        {label}
      </span>
      <div className="eng-command-line">
        <code aria-labelledby={id}>{text}</code>
        <button type="button" className="btn ghost sm" onClick={copy}>
          {COPY_LABELS[state]}
        </button>
      </div>
    </div>
  );
}
