import { errorText } from "../../bridge";
import { mediumDateTime } from "../../shared/format";
import { byteSize } from "../../shared/tasks";
import { Icon } from "../../shared/Icon";
import { platformWebHost } from "../../shared/constants";
import { revisionLabel, type ConnectedFolder, type ProjectRow } from "../../shared/projects";
import { Skeleton, Spinner, StatusChip } from "../../shared/Status";
import { FactsList } from "../../shared/TaskWidgets";
import { localChangesText, type Baseline, type SinceUpload } from "./changeCheck";
import { CONTRIBUTION_TEXT_MAX, relationshipLabel, RELATIONSHIPS } from "./contribution";
import { categoryTotals, decodeSkipped, gitStateLabel, uncommittedText } from "./manifest";
import { Disclosure, SkippedGroups } from "./ReviewLists";
import { useAboutProject, useReportVersions } from "./useAboutProject";
import type { Editors } from "./useProjectDetail";

export function AboutProject({ projectId }: { projectId: string }) {
  const about = useAboutProject(projectId);
  const { loaded, form } = about;
  return (
    <section className="eng-panel" aria-label="About this project">
      <div className="row">
        <h2 className="eng-panel-title">About this project</h2>
        <span className="spacer" />
        {loaded.status === "ready" && loaded.value && !form ? (
          <button type="button" className="btn ghost sm" onClick={about.edit}>
            Edit
          </button>
        ) : null}
      </div>
      {loaded.status === "loading" ? (
        <div className="pj-skeletons">
          <Skeleton width="60%" />
        </div>
      ) : loaded.status === "failed" ? (
        <p className="mt-2" role="alert">
          {errorText(loaded.error)}{" "}
          <button type="button" className="link-btn" onClick={about.load}>
            Try again
          </button>
        </p>
      ) : form ? (
        <div className="pj-form mt-3">
          <label className="field">
            <span>What it does and the problem it solves</span>
            <textarea
              className="textarea"
              rows={3}
              maxLength={CONTRIBUTION_TEXT_MAX}
              value={form.problem}
              disabled={about.saving}
              onChange={(e) => about.setForm({ ...form, problem: e.target.value })}
            />
          </label>
          <label className="field mt-3">
            <span>What you worked on</span>
            <textarea
              className="textarea"
              rows={3}
              maxLength={CONTRIBUTION_TEXT_MAX}
              value={form.workedOn}
              disabled={about.saving}
              onChange={(e) => about.setForm({ ...form, workedOn: e.target.value })}
            />
          </label>
          <label className="field mt-3">
            <span>Your relationship to it</span>
            <select
              className="input"
              value={form.relationship}
              disabled={about.saving}
              onChange={(e) => about.setForm({ ...form, relationship: e.target.value })}
            >
              {RELATIONSHIPS.map((r) => (
                <option key={r.value} value={r.value}>
                  {r.label}
                </option>
              ))}
            </select>
          </label>
          {about.formError ? (
            <p className="error" role="alert">
              {about.formError}
            </p>
          ) : null}
          <div className="eng-actions">
            <button type="button" className="btn" onClick={about.save} disabled={about.saving}>
              {about.saving ? (
                <>
                  <Spinner /> Saving…
                </>
              ) : (
                "Save"
              )}
            </button>
            <button type="button" className="btn ghost" onClick={about.cancel} disabled={about.saving}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <>
          <FactsList
            items={[
              { label: "Description", value: loaded.value?.problem || "Not written yet" },
              { label: "Your contribution", value: loaded.value?.workedOn || "Not written yet" },
              { label: "Relationship", value: relationshipLabel(loaded.value?.relationship ?? null) },
            ]}
          />
          {about.saved ? (
            <p className="pj-saved mt-2" role="status">
              <Icon name="check" /> Saved to Quorin
            </p>
          ) : null}
        </>
      )}
      <p className="muted mt-3">Your own account of the work. It is shown next to the evidence, never mixed into findings.</p>
    </section>
  );
}

export function FolderFacts({
  folder,
  editors,
  localChanges,
  onOpen,
  onUnlink,
}: {
  folder: ConnectedFolder;
  editors: Editors;
  localChanges: { checking: boolean; since: SinceUpload | null };
  onOpen: (how: "vscode" | "cursor" | "folder") => void;
  onUnlink: () => void;
}) {
  return (
    <section className="eng-panel" aria-label="Folder">
      <h2 className="eng-panel-title">Folder</h2>
      <FactsList
        items={[
          { label: "Location", value: <span className="mono">{folder.folder}</span> },
          {
            label: "Connected repository",
            value: folder.remote ? <span className="mono">{folder.remote}</span> : "No git remote found in .git/config",
          },
          { label: "Local changes", value: localChangesText(localChanges.checking, folder, localChanges.since) },
          { label: "Connected", value: mediumDateTime(folder.linkedAt) },
        ]}
      />
      <div className="eng-actions">
        {editors.vscode ? (
          <button type="button" className="btn ghost sm" onClick={() => onOpen("vscode")}>
            Open in VS Code
          </button>
        ) : null}
        {editors.cursor ? (
          <button type="button" className="btn ghost sm" onClick={() => onOpen("cursor")}>
            Open in Cursor
          </button>
        ) : null}
        <button type="button" className="btn ghost sm" onClick={() => onOpen("folder")} disabled={!folder.folderExists}>
          <Icon name="folder" /> Show folder
        </button>
        <button type="button" className="btn danger-ghost sm" onClick={onUnlink}>
          Unlink
        </button>
      </div>
    </section>
  );
}

export function AnalyzedRevision({
  row,
  baseline,
  unavailable,
  onWeb,
}: {
  row: ProjectRow;
  baseline: Baseline | null;
  unavailable: boolean;
  onWeb: (target: "share" | "project", projectId: string | null) => void;
}) {
  const current = row.current;
  if (!current) {
    return (
      <section className="eng-panel" aria-label="Analyzed revision">
        <h2 className="eng-panel-title">Analyzed revision</h2>
        <p className="muted mt-2">
          {unavailable ? "Analysis status is unavailable until Quorin can be reached." : "Not analyzed yet. Nothing from this folder is on Quorin."}
        </p>
      </section>
    );
  }
  const upload = row.link ? [row.link.lastUpload, ...row.link.history].find((u) => u?.projectId === current.id) ?? null : null;
  const git = upload ? (upload.git ?? baseline?.git) : undefined;
  const gitLabel = upload ? gitStateLabel(git) : null;
  const uncommitted = upload ? uncommittedText(git) : null;
  const chip =
    current.status === "failed" ? (
      <StatusChip tone="error" label="Failed" />
    ) : current.analysisStatus === "partial" ? (
      <StatusChip tone="attention" label="Partly analyzed" />
    ) : (
      <StatusChip tone="success" label="Complete" />
    );
  return (
    <section className="eng-panel" aria-label="Analyzed revision">
      <h2 className="eng-panel-title">Analyzed revision</h2>
      <FactsList
        items={[
          {
            label: "Revision",
            value: (
              <>
                <span className="mono pj-digest">{current.commitSha}</span>
                <span className="eng-commit-note">
                  {current.sourceKind === "upload"
                    ? "Content hash of the uploaded files"
                    : `Git commit${current.revisionRef ? ` on ${current.revisionRef}` : ""}`}
                </span>
              </>
            ),
          },
          ...(upload
            ? [
                {
                  label: "Git when uploaded",
                  value: (
                    <>
                      {gitLabel?.label ?? ""}
                      {uncommitted ? <span className="eng-commit-note">{uncommitted}</span> : null}
                    </>
                  ),
                },
                { label: "Content digest", value: <span className="mono pj-digest">{upload.digest}</span> },
              ]
            : []),
          { label: "Analyzed", value: mediumDateTime(current.analyzedAt) },
          {
            label: "Analysis",
            value: (
              <span className="row">
                {chip}
                <span>
                  {current.coverage?.analyzedFiles ?? 0} of {current.coverage?.totalFiles ?? 0} files analyzed · {current.findings ?? 0}{" "}
                  findings
                </span>
              </span>
            ),
          },
        ]}
      />
      <div className="eng-actions">
        <button type="button" className="btn ghost sm" onClick={() => onWeb("share", null)}>
          Choose what to share
        </button>
        <button type="button" className="btn ghost sm" onClick={() => onWeb("project", current.id)}>
          <Icon name="external" /> Open on {platformWebHost}
        </button>
      </div>
    </section>
  );
}

export function EvidenceSent({ baseline, exclusions }: { baseline: Baseline; exclusions: string[] }) {
  const skipped = decodeSkipped(baseline.skipped);
  const leftOut = baseline.skippedTotal ?? skipped.length;
  return (
    <section className="eng-panel" aria-label="Evidence sent in the last upload">
      <h2 className="eng-panel-title">Evidence sent in the last upload</h2>
      <div className="chip-row mt-3">
        {categoryTotals(baseline.files).map((t) => (
          <span key={t.category} className="chip">
            {t.count} {t.label.toLowerCase()} {byteSize(t.bytes)}
          </span>
        ))}
      </div>
      <Disclosure className="eng-disclosure mt-3" summary={`Included (${baseline.files.length} files)`}>
        {() => (
          <ul className="pj-paths">
            {baseline.files.map((f) => (
              <li key={f.path}>
                <span className="mono">{f.path}</span> <span className="muted">{byteSize(f.size)}</span>
              </li>
            ))}
          </ul>
        )}
      </Disclosure>
      <Disclosure className="eng-disclosure mt-3" summary={`Left out (${leftOut})`}>
        {() => (
          <>
            <SkippedGroups skipped={skipped} details={false} />
            {exclusions.length > 0 ? (
              <div className="pj-group">
                <p className="pj-group-title">Left out by you · {exclusions.length}</p>
                <ul className="pj-paths">
                  {exclusions.map((e) => (
                    <li key={e} className="mono">
                      {e}
                    </li>
                  ))}
                </ul>
              </div>
            ) : null}
          </>
        )}
      </Disclosure>
    </section>
  );
}

export function ReportsPanel({ row, onOpenReport }: { row: ProjectRow; onOpenReport: (projectId: string, reportId?: string) => void }) {
  const current = row.current;
  const versions = useReportVersions(current?.id ?? null);
  const others = row.snapshots.filter((s) => s !== current);
  return (
    <section className="eng-panel" aria-label="Reports">
      <h2 className="eng-panel-title">Reports</h2>
      {!current ? (
        <p className="muted mt-2">No report yet. Analyze this project to create one.</p>
      ) : versions === null || versions.status === "loading" ? (
        <div className="pj-skeletons">
          <Skeleton width="50%" />
        </div>
      ) : versions.status === "failed" ? (
        <p className="mt-2" role="alert">
          {errorText(versions.error)}
        </p>
      ) : versions.value.versions.length === 0 ? (
        <p className="muted mt-2">The analyzed revision has no stored report.</p>
      ) : (
        <ul className="task-list mt-3">
          {versions.value.versions.map((v, i) => (
            <li key={v.id} className="task-row">
              <div className="task-row-main">
                <p className="task-row-title row">
                  Report version {v.version ?? ""}
                  {i === 0 ? (
                    versions.value.stale ? (
                      <StatusChip tone="attention" label="Inputs changed since" />
                    ) : (
                      <StatusChip tone="success" label="Latest" />
                    )
                  ) : null}
                </p>
                <p className="task-row-meta">
                  {mediumDateTime(v.createdAt)}
                  {v.reason ? ` · ${v.reason}` : ""}
                </p>
              </div>
              <button type="button" className="btn ghost sm" onClick={() => onOpenReport(current.id, v.id)}>
                Open
              </button>
            </li>
          ))}
        </ul>
      )}
      {current && others.length > 0 ? (
        <>
          <h3 className="eng-h3">Previous revisions</h3>
          <ul className="task-list mt-2">
            {others.map((s) => (
              <li key={s.id} className="task-row">
                <div className="task-row-main">
                  <p className="task-row-title">{revisionLabel(s)}</p>
                  <p className="task-row-meta">
                    Analyzed {mediumDateTime(s.analyzedAt)}
                    {s.latestReport ? ` · report version ${s.latestReport.version ?? ""}` : " · no report"}
                  </p>
                </div>
                {s.latestReport ? (
                  <button type="button" className="btn ghost sm" onClick={() => onOpenReport(s.id, s.latestReport!.id)}>
                    Open
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </section>
  );
}
