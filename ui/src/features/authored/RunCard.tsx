import { StatusChip } from "../../shared/Status";
import { outcomeChip, runnerLine, runSummary } from "./runs";
import type { PublicRun } from "./view";

export function RunCard({ run }: { run: PublicRun }) {
  const runner = runnerLine(run);
  return (
    <div className="aw-run-card">
      <p className="strong">{runSummary(run)}</p>
      {runner ? <p className="muted aw-meta">{runner}</p> : null}
      {run.tests.length > 0 ? (
        <ul className="aw-tests">
          {run.tests.map((t, i) => {
            const chip = outcomeChip(t.outcome);
            return (
              <li key={`${t.name}-${i}`}>
                <code>{t.name}</code>
                <StatusChip tone={chip.tone} label={chip.label} />
              </li>
            );
          })}
        </ul>
      ) : null}
      {run.output !== "" ? (
        <details className="eng-disclosure aw-output">
          <summary>Runner output</summary>
          <pre>{run.output}</pre>
        </details>
      ) : null}
    </div>
  );
}
