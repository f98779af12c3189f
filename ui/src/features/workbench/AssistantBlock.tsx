import { useCallback, useEffect, useState, type ReactNode } from "react";
import { errorText } from "../../bridge";
import { EmptyState } from "../../shared/EmptyState";
import { EvidenceTag } from "../../shared/Status";
import { useAlive } from "../../shared/useAlive";
import { runAnalysis, type AnalysisReport } from "./analysis";

type View = { status: "loading" } | { status: "ready"; report: AnalysisReport } | { status: "failed"; error: unknown };

// The built-in assistant: the code analysis of the workspace against its first capture.
export default function AssistantBlock({ sessionId }: { sessionId: string | null }) {
  const alive = useAlive();
  const [view, setView] = useState<View>({ status: "loading" });
  const run = useCallback(() => {
    runAnalysis(sessionId).then(
      (report) => alive.current && setView({ status: "ready", report }),
      (error: unknown) => alive.current && setView({ status: "failed", error }),
    );
  }, [alive, sessionId]);
  // Each showing of the block analyses once.
  useEffect(run, [run]);
  const analyse = () => {
    setView({ status: "loading" });
    run();
  };

  return (
    <section className="ai-assistant-block">
      <h3 className="wb-panel-title">
        Built-in assistant <EvidenceTag kind="generated" label="AI tool" />
      </h3>
      {view.status === "loading" ? <p className="muted">Reading your workspace…</p> : null}
      {view.status === "failed" ? (
        <EmptyState
          icon="flask"
          title="Analysis failed"
          body={view.error ? errorText(view.error) : "Could not analyze the workspace."}
          actionLabel="Retry"
          onAction={analyse}
        />
      ) : null}
      {view.status === "ready" ? <Report report={view.report} onRerun={analyse} /> : null}
    </section>
  );
}

function Report({ report, onRerun }: { report: AnalysisReport; onRerun: () => void }) {
  const [open, setOpen] = useState<string | null>(null);
  const s = report.signals;
  const tested = (name: string, file: string) =>
    report.coverage.some((c) => c.functionName === name && c.file === file && c.referencedByTests.length > 0);
  const hasSignals = s.longFunctions.length + s.deepNesting.length + s.missingErrorHandling.length > 0;
  return (
    <div className="wb-analysis">
      <p className="muted">{report.scope}</p>
      <button type="button" className="btn ghost sm" onClick={onRerun}>
        Re-run analysis
      </button>
      <div className="wb-figures">
        <Figure value={String(report.filesChanged)} label="files changed" />
        <Figure value={`+${report.totalLinesAdded}`} label="lines added" />
        <Figure value={`-${report.totalLinesRemoved}`} label="lines removed" />
        <Figure value={String(report.functionsAdded.length)} label="functions added" />
      </div>
      {report.functionsAdded.length > 0 ? (
        <Section title="New functions">
          {report.functionsAdded.map((f, i) => (
            <li key={i}>
              <span className="mono">{f.name}</span> <span className="muted">{f.file}</span>{" "}
              <span className="chip">{tested(f.name, f.file) ? "tested" : "no test reference"}</span>
            </li>
          ))}
        </Section>
      ) : null}
      {report.functionsRemoved.length > 0 ? (
        <Section title="Removed functions">
          {report.functionsRemoved.map((f, i) => (
            <li key={i}>
              <span className="mono">{f.name}</span> <span className="muted">{f.file}</span>
            </li>
          ))}
        </Section>
      ) : null}
      {hasSignals ? (
        <Section title="Complexity signals">
          {s.longFunctions.map((f, i) => (
            <li key={`l${i}`}>
              <span className="chip">long</span> <span className="mono">{f.name}</span>{" "}
              <span className="muted">{`${f.lines} lines · ${f.file}`}</span>
            </li>
          ))}
          {s.deepNesting.map((f, i) => (
            <li key={`n${i}`}>
              <span className="chip">nested</span> <span className="mono">{f.name}</span>{" "}
              <span className="muted">{`depth ${f.depth} · ${f.file}`}</span>
            </li>
          ))}
          {s.missingErrorHandling.map((f, i) => (
            <li key={`e${i}`}>
              <span className="chip">no try/except</span> <span className="mono">{f.name}</span>{" "}
              <span className="muted">{f.file}</span>
            </li>
          ))}
        </Section>
      ) : null}
      {s.todoCount > 0 ? (
        <Section title={`Leftovers (${s.todoCount})`}>
          {report.files.flatMap((f) =>
            f.todos.map((t, i) => (
              <li key={`${f.path}-${i}`}>
                <span className="mono">{`${f.path}:${t.line}`}</span> {t.text}
              </li>
            )),
          )}
        </Section>
      ) : null}
      <h4 className="wb-subtitle">Files</h4>
      {report.files.map((f) => (
        <div key={f.path} className="wb-analysis-file">
          <button type="button" className="wb-analysis-head" aria-expanded={open === f.path} onClick={() => setOpen(open === f.path ? null : f.path)}>
            <span className="mono">{f.path}</span> {f.changed ? <span className="chip">changed</span> : <span className="muted">unchanged</span>}{" "}
            <span className="muted">{f.functions.length} functions</span>
          </button>
          {open === f.path ? (
            f.functions.length === 0 ? (
              <p className="muted">No functions detected.</p>
            ) : (
              <ul className="wb-list">
                {f.functions.map((r, i) => (
                  <li key={i}>
                    <span className="mono">{r.name}</span>{" "}
                    <span className="muted">
                      {`${r.kind} · L${r.startLine} · ${r.length} lines · depth ${r.maxNesting}`}
                      {r.hasErrorHandling ? " · try/except" : ""}
                    </span>
                  </li>
                ))}
              </ul>
            )
          ) : null}
        </div>
      ))}
    </div>
  );
}

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div className="wb-figure">
      <span className="wb-figure-value">{value}</span>
      <span className="muted">{label}</span>
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <>
      <h4 className="wb-subtitle">{title}</h4>
      <ul className="wb-list">{children}</ul>
    </>
  );
}
