import type { ReactNode } from "react";
import { Icon } from "./Icon";

export const TASK_STEPS = ["Prepare", "Set up", "Start", "Work", "Submitted"] as const;

export type StepState = "done" | "current" | "next";

export function stepState(index: number, current: number): StepState {
  if (index < current) return "done";
  return index === current ? "current" : "next";
}

export function TaskHeader({
  onBack,
  title,
  role,
  summary,
  step,
  timer,
}: {
  onBack: () => void;
  title: string;
  role: ReactNode;
  summary: ReactNode;
  step: number | null;
  timer?: ReactNode;
}) {
  return (
    <>
      <div className="task-bar">
        <button type="button" className="btn quiet sm" onClick={onBack}>
          <Icon name="arrow-left" />
          Engineering tasks
        </button>
        <span className="spacer" />
        {timer}
      </div>
      <header className="task-head">
        <h1 className="page-title">{title}</h1>
        <p className="task-role">{role}</p>
        <p className="page-sub">{summary}</p>
        {step !== null ? (
          <ol className="task-steps" aria-label="Task progress">
            {TASK_STEPS.map((label, i) => {
              const state = stepState(i, step);
              return (
                <li key={label} className={`task-step ${state}`} aria-current={state === "current" ? "step" : undefined}>
                  <span className="task-step-mark" aria-hidden="true">
                    {state === "done" ? <Icon name="check" size={12} /> : null}
                  </span>
                  {label}
                  {state === "done" ? <span className="sr-only"> (done)</span> : null}
                </li>
              );
            })}
          </ol>
        ) : null}
      </header>
    </>
  );
}
