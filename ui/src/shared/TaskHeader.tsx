import type { ReactNode } from "react";
import { Icon } from "./Icon";

export const TASK_STEPS = ["Prepare", "Set up", "Start", "Work", "Submitted"] as const;

export type StepState = "done" | "current" | "next";

export function stepState(index: number, current: number): StepState {
  if (index < current) return "done";
  return index === current ? "current" : "next";
}

// The sticky bar of a task page: the way back and, at the right, the timer.
export function TaskBar({ onBack, timer }: { onBack: () => void; timer?: ReactNode }) {
  return (
    <div className="task-bar">
      <button type="button" className="btn quiet sm" onClick={onBack}>
        <Icon name="arrow-left" />
        Engineering tasks
      </button>
      <span className="spacer" />
      {timer}
    </div>
  );
}

// Steps before `current` are done, the one at it is current.
export function StepList({
  label,
  steps,
  current,
  className,
}: {
  label: string;
  steps: readonly string[];
  current: number;
  className?: string;
}) {
  return (
    <ol className={className ? `task-steps ${className}` : "task-steps"} aria-label={label}>
      {steps.map((step, i) => {
        const state = stepState(i, current);
        return (
          <li key={step} className={`task-step ${state}`} aria-current={state === "current" ? "step" : undefined}>
            <span className="task-step-mark" aria-hidden="true">
              {state === "done" ? <Icon name="check" size={12} /> : null}
            </span>
            {step}
            {state === "done" ? <span className="sr-only"> (done)</span> : null}
          </li>
        );
      })}
    </ol>
  );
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
  // Left out when none.
  summary: ReactNode;
  step: number | null;
  timer?: ReactNode;
}) {
  return (
    <>
      <TaskBar onBack={onBack} timer={timer} />
      <header className="task-head">
        <h1 className="page-title">{title}</h1>
        <p className="task-role">{role}</p>
        {summary !== null && summary !== undefined && summary !== "" ? <p className="page-sub">{summary}</p> : null}
        {step !== null ? <StepList label="Task progress" steps={TASK_STEPS} current={step} /> : null}
      </header>
    </>
  );
}
