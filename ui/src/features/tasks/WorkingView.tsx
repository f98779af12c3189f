import { useState } from "react";
import { BulletList, CopyCommand } from "../../shared/TaskWidgets";
import type { Detail, Message } from "./detail";
import { HandoffSection } from "./HandoffSection";
import { commandFor, fieldSet, mergeMessages } from "./logic";
import { ProjectFolderPanel } from "./ProjectFolderPanel";
import { SubmitStep } from "./SubmitStep";
import { TeamThread } from "./TeamThread";
import { UpdateBanner } from "./UpdateBanner";
import { UploadPanel } from "./UploadPanel";
import { useDrafts } from "./useDrafts";
import type { TaskPageState } from "./useTaskPage";

type Tab = "brief" | "team" | "package";

// The timed work: brief, team thread, package and handoff. Every tab keeps its
// state while another is shown.
export function WorkingView({
  detail,
  attemptId,
  page,
  onSignInExpired,
}: {
  detail: Detail;
  attemptId: string;
  page: TaskPageState;
  onSignInExpired: () => void;
}) {
  const { view } = detail;
  const { scenario } = view;
  const [tab, setTab] = useState<Tab>("brief");
  const [messages, setMessages] = useState<Message[]>(view.messages);
  // A newer detail replaces the thread only when it holds at least as many messages.
  const [seen, setSeen] = useState(view.messages);
  if (seen !== view.messages) {
    setSeen(view.messages);
    setMessages((current) => mergeMessages(current, view.messages));
  }
  const [fields] = useState(() => fieldSet(scenario.handoffPrompts));
  const drafts = useDrafts(attemptId, fields, view.drafts);

  const tabs: { id: Tab; label: string }[] = [
    { id: "brief", label: "Brief" },
    { id: "team", label: `Team (${messages.length})` },
    { id: "package", label: "Package & submit" },
  ];
  const reload = () => void page.load();

  return (
    <div className="eng-working">
      {view.update ? (
        <UpdateBanner
          attemptId={attemptId}
          update={view.update}
          read={view.attempt.updateAcknowledgedAt !== null}
          onReload={reload}
        />
      ) : null}
      <div className="eng-tabs" role="tablist" aria-label="Task">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`eng-tab-${t.id}`}
            aria-selected={tab === t.id}
            aria-controls={`eng-panel-${t.id}`}
            className={tab === t.id ? "eng-tab on" : "eng-tab"}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>

      <div role="tabpanel" id="eng-panel-brief" aria-labelledby="eng-tab-brief" hidden={tab !== "brief"} className="eng-tab-panel">
        <ProjectFolderPanel attemptId={attemptId} detail={detail} onLocal={page.installLocal} />
        <h2 className="eng-h2">The task</h2>
        <BulletList items={scenario.candidateBrief} />
        <h2 className="eng-h2">Requirements</h2>
        <BulletList items={scenario.initialRequirements} />
        {view.update ? <p className="mt-2">The requirement update above also applies.</p> : null}
        {scenario.resources.length > 0 ? (
          <>
            <h2 className="eng-h2">In the project</h2>
            <ul className="eng-resources">
              {scenario.resources.map((r, i) => (
                <li key={i}>
                  <code>{r.path}</code> <span className="muted">{r.description}</span>
                </li>
              ))}
            </ul>
          </>
        ) : null}
        <h2 className="eng-h2">Run the public tests</h2>
        <CopyCommand text={commandFor(scenario.testCommands, detail.os)} label="Test command" />
        {scenario.knownIssues.length > 0 ? (
          <details className="eng-disclosure mt-4">
            <summary>Known issues</summary>
            <BulletList items={scenario.knownIssues} />
          </details>
        ) : null}
        <details className="eng-disclosure mt-4">
          <summary>Allowed tools and AI use</summary>
          <BulletList items={scenario.aiPolicy} />
        </details>
      </div>

      <div role="tabpanel" id="eng-panel-team" aria-labelledby="eng-tab-team" hidden={tab !== "team"} className="eng-tab-panel">
        <TeamThread attemptId={attemptId} teammates={scenario.teammates} messages={messages} onMessages={setMessages} />
      </div>

      <div
        role="tabpanel"
        id="eng-panel-package"
        aria-labelledby="eng-tab-package"
        hidden={tab !== "package"}
        className="eng-tab-panel"
      >
        <section aria-labelledby="eng-package-title">
          <h2 className="eng-h2" id="eng-package-title">
            1. Package your project
          </h2>
          <BulletList items={scenario.packaging} />
          <UploadPanel attemptId={attemptId} detail={detail} onUploaded={reload} />
        </section>
        <section aria-labelledby="eng-handoff-title">
          <h2 className="eng-h2" id="eng-handoff-title">
            2. Handoff
          </h2>
          <HandoffSection prompts={scenario.handoffPrompts} drafts={drafts} />
        </section>
        <section aria-labelledby="eng-submit-title">
          <h2 className="eng-h2" id="eng-submit-title">
            3. Submit
          </h2>
          <SubmitStep
            attemptId={attemptId}
            detail={detail}
            prompts={scenario.handoffPrompts}
            fields={fields}
            answers={drafts.answers}
            page={page}
            onSignInExpired={onSignInExpired}
          />
        </section>
      </div>
    </div>
  );
}
