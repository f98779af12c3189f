import { useState } from "react";
import { errorText, reportClient } from "../../bridge";
import { Icon } from "../../shared/Icon";
import { Skeleton } from "../../shared/Status";
import { useAlive } from "../../shared/useAlive";
import { useOnline } from "../../shared/useOnline";
import { EvidencePanel } from "./EvidencePanel";
import { QuestionsPanel } from "./QuestionsPanel";
import { errorState, type LoadError } from "./report";
import { ReportDocument } from "./ReportDocument";
import { SplitLayout, type SidePanel } from "./SplitLayout";
import { useProjectReport } from "./useProjectReport";
import { useQuestions } from "./useQuestions";

type Panel = null | { kind: "questions" } | { kind: "evidence"; findingId: string; origin: "report" | "ask" };

// One Builder Report. Opening another version starts the page afresh: no panel, no
// questions, no expanded step.
export function ReportView({ versionId: initial, onBack }: { versionId: string; onBack: () => void }) {
  const [versionId, setVersionId] = useState(initial);
  return <VersionPage key={versionId} versionId={versionId} onOpenVersion={setVersionId} onBack={onBack} />;
}

export function BackBar({ onBack }: { onBack: () => void }) {
  return (
    <div className="task-bar">
      <button type="button" className="btn quiet sm" onClick={onBack}>
        <Icon name="arrow-left" /> Back
      </button>
    </div>
  );
}

export function ReportSkeleton() {
  return (
    <div className="rp-skeleton" role="status">
      <span className="sr-only">Loading report</span>
      <Skeleton width="40%" height={28} />
      <Skeleton width="65%" height={14} />
      <Skeleton width="100%" height={80} />
      <Skeleton width="100%" height={120} />
    </div>
  );
}

export function ReportError({
  error,
  online,
  of,
  onRetry,
  onBack,
}: {
  error: LoadError;
  online: boolean;
  of: "project" | "attempt";
  onRetry: () => void;
  onBack: () => void;
}) {
  const s = errorState(error, online, of);
  return (
    <div className="state-block mt-4" role="alert">
      <Icon name={s.icon} className="state-icon" size={20} />
      <p className="state-title">{s.title}</p>
      <p className="state-body">{s.body}</p>
      <div className="row">
        {s.retry ? (
          <button type="button" className="btn ghost" onClick={onRetry}>
            <Icon name="refresh" /> Try again
          </button>
        ) : null}
        <button type="button" className="btn quiet" onClick={onBack}>
          Back
        </button>
      </div>
    </div>
  );
}

// A report page before its document: the back bar and the skeleton or the error.
export function ReportNotReady({
  error,
  of,
  onRetry,
  onBack,
}: {
  error: LoadError | null;
  of: "project" | "attempt";
  onRetry: () => void;
  onBack: () => void;
}) {
  const online = useOnline();
  return (
    <div className="page">
      <BackBar onBack={onBack} />
      {error === null ? <ReportSkeleton /> : <ReportError error={error} online={online} of={of} onRetry={onRetry} onBack={onBack} />}
    </div>
  );
}

function VersionPage({ versionId, onOpenVersion, onBack }: { versionId: string; onOpenVersion: (id: string) => void; onBack: () => void }) {
  const { load, reload, refresh } = useProjectReport(versionId);
  const questions = useQuestions(versionId);
  const online = useOnline();
  const alive = useAlive();
  const [panel, setPanel] = useState<Panel>(null);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [webError, setWebError] = useState<string | null>(null);

  if (load.status !== "ready") {
    return <ReportNotReady error={load.status === "error" ? load.error : null} of="project" onRetry={reload} onBack={onBack} />;
  }

  const report = load.report;
  const findingOf = (id: string) => report.findings.find((f) => f.id === id) ?? null;
  const openFinding = (origin: "report" | "ask") => (id: string) => {
    if (findingOf(id)) setPanel({ kind: "evidence", findingId: id, origin });
  };
  const openWeb = (target: "project" | "profile_preview") => {
    setWebError(null);
    reportClient.openWeb(target, target === "project" ? versionId : null).catch((e: unknown) => {
      if (alive.current) setWebError(errorText(e));
    });
  };
  // A refresh that drops the finding shown takes its panel away.
  const evidence = panel?.kind === "evidence" ? findingOf(panel.findingId) : null;

  let side: SidePanel | null = null;
  if (panel?.kind === "questions") {
    side = {
      name: "Questions panel",
      id: "questions",
      content: (
        <QuestionsPanel
          exchanges={questions.exchanges}
          pending={questions.pending}
          findings={report.findings}
          requirements={report.requirements}
          online={online}
          onAsk={questions.ask}
          onOpenFinding={openFinding("ask")}
          onPreviewProfile={() => void reportClient.openWeb("profile_preview", null).catch(() => undefined)}
          onClose={() => setPanel(null)}
        />
      ),
    };
  } else if (panel?.kind === "evidence" && evidence) {
    side = {
      name: "Evidence panel",
      id: `evidence:${evidence.id}`,
      content: (
        <EvidencePanel
          projectId={versionId}
          repo={report.project.repoFullName}
          commitSha={report.project.commitSha}
          finding={evidence}
          notes={report.notes}
          online={online}
          backLabel={panel.origin === "ask" ? "Back to answers" : null}
          onBack={() => setPanel({ kind: "questions" })}
          onClose={() => setPanel(null)}
          onNotesChanged={refresh}
        />
      ),
    };
  }

  return (
    <SplitLayout panel={side}>
      <div className="page rp-page">
        <BackBar onBack={onBack} />
        <ReportDocument
          report={report}
          online={online}
          questionsOpen={panel?.kind === "questions"}
          selectedFinding={evidence?.id ?? null}
          expandedStep={expanded}
          webError={webError}
          onAsk={() => setPanel({ kind: "questions" })}
          onOpenWeb={openWeb}
          onOpenVersion={onOpenVersion}
          onOpenFinding={openFinding("report")}
          onToggleStep={(id) => setExpanded((e) => (e === id ? null : id))}
        />
      </div>
    </SplitLayout>
  );
}
