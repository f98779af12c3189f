import { EmptyState } from "../../shared/EmptyState";
import { AttemptReportView } from "./AttemptReportView";
import { ReportView } from "./ReportView";

export type ReportTargetIds = { projectId?: string; reportId?: string; attemptId?: string };

// A report opened through the shell: a task's report with an attempt id, else the
// project report of the report id (or the project id).
export function ReportRouter({ target, onBack }: { target: ReportTargetIds; onBack: () => void }) {
  if (target.attemptId) return <AttemptReportView key={target.attemptId} attemptId={target.attemptId} onBack={onBack} />;
  const id = target.reportId || target.projectId;
  if (id) return <ReportView key={id} versionId={id} onBack={onBack} />;
  return (
    <div className="page">
      <EmptyState
        icon="file"
        title="No report selected"
        body="Open a report from a project or a submitted task."
        actionLabel="Back"
        onAction={onBack}
      />
    </div>
  );
}
