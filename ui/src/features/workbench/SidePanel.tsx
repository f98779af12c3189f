import { lazy, Suspense } from "react";
import type { Receipt } from "../../shared/receipt";
import { SubmitPanel } from "./SubmitPanel";
import { TeamChat } from "./TeamChat";
import { Timeline } from "./Timeline";
import type { SideTab, WorkbenchState } from "./useWorkbench";

const AssistantBlock = lazy(() => import("./AssistantBlock"));

const SIDE_TABS: { id: SideTab; label: string }[] = [
  { id: "team", label: "Team" },
  { id: "analysis", label: "Analysis" },
  { id: "submit", label: "Submit" },
  { id: "timeline", label: "Timeline" },
];

// Team and submit stay mounted while hidden; analysis and timeline load afresh on each visit.
export function SidePanel({ wb, onSubmitted }: { wb: WorkbenchState; onSubmitted: (receipt: Receipt | null) => void }) {
  const { sideOpen, sideTab, setSideTab } = wb.layout;
  return (
    <aside className="wb-side" hidden={!sideOpen}>
      <div className="wb-tabs" role="tablist" aria-label="Side panel">
        {SIDE_TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={sideTab === t.id}
            className={sideTab === t.id ? "wb-tab active" : "wb-tab"}
            onClick={() => setSideTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div className="wb-side-body">
        <div hidden={sideTab !== "team"}>
          <TeamChat sessionId={wb.sessionId} />
        </div>
        <div hidden={sideTab !== "submit"}>
          <SubmitPanel sessionId={wb.sessionId} beforeSubmit={wb.flushEdits} onSubmitted={onSubmitted} />
        </div>
        {sideTab === "analysis" ? (
          <Suspense fallback={<p className="muted">Reading your workspace…</p>}>
            <AssistantBlock sessionId={wb.sessionId} />
          </Suspense>
        ) : null}
        {sideTab === "timeline" ? <Timeline /> : null}
      </div>
    </aside>
  );
}
