// Status labels and waiting placeholders.

export type StatusTone = "success" | "attention" | "ready" | "muted" | "neutral" | "error" | "pending";

export function StatusChip({ tone, label }: { tone: StatusTone; label: string }) {
  return (
    <span className={`status status-${tone}`}>
      <span className="status-dot" aria-hidden="true" />
      {label}
    </span>
  );
}

export type EvidenceKind = "observed" | "generated" | "attention";

const EVIDENCE_LABELS: Record<EvidenceKind, string> = {
  observed: "Observed",
  generated: "Simulated",
  attention: "Needs attention",
};

export function EvidenceTag({ kind, label }: { kind: EvidenceKind; label?: string }) {
  return <span className={`tag tag-${kind}`}>{label ?? EVIDENCE_LABELS[kind]}</span>;
}

// Placed beside the text of what is waiting.
export function Spinner() {
  return <span className="spinner" aria-hidden="true" />;
}

export function Skeleton({ width = "100%", height = 12 }: { width?: number | string; height?: number | string }) {
  return <span className="skeleton" aria-hidden="true" style={{ width, height }} />;
}
