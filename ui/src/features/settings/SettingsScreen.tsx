import { useState, type ReactNode } from "react";
import { Callout } from "../../shared/Callout";
import { Dialog } from "../../shared/Dialog";
import { byteSize } from "../../shared/tasks";
import { Icon } from "../../shared/Icon";
import { platformWebHost } from "../../shared/constants";
import { Skeleton, Spinner } from "../../shared/Status";
import { FactsList } from "../../shared/TaskWidgets";
import { shortDate } from "../../shared/format";
import { bugStatusLabel } from "./bugReport";
import {
  canClearCollections,
  clearDialogText,
  filesText,
  PRIVACY_STATEMENTS,
  SHOWN_FOLDER_NAMES,
  SKIPPED_FOLDER_NAMES,
  unsentText,
} from "./logic";
import { useMyBugReports } from "./useBugReport";
import { useSettings } from "./useSettings";

export type SettingsProps = {
  email: string | null;
  onSignOut: () => void;
  onReportBug: () => void;
  // Raised each time the bug-report dialog closes; the bug-report panel starts afresh on each value.
  bugReportsClosed: number;
};

export function SettingsScreen({ email, onSignOut, onReportBug, bugReportsClosed }: SettingsProps) {
  const s = useSettings();
  const [allNames, setAllNames] = useState(false);
  const shownNames = allNames ? SKIPPED_FOLDER_NAMES : SKIPPED_FOLDER_NAMES.slice(0, SHOWN_FOLDER_NAMES);

  return (
    <div className="page pj-settings">
      <header className="page-head">
        <div>
          <h1 className="page-title">Privacy &amp; settings</h1>
          <p className="page-sub">What Quorin keeps on this computer, what it reads, and your account.</p>
        </div>
      </header>

      {s.error ? (
        <Callout
          tone="error"
          className="mb-4"
          title="Something could not be loaded or changed"
          actions={
            <button type="button" className="btn ghost sm" onClick={s.reload}>
              <Icon name="refresh" /> Try again
            </button>
          }
        >
          <p>{s.error}</p>
        </Callout>
      ) : null}

      <section className="eng-panel" aria-label="Account">
        <h2 className="eng-panel-title">Account</h2>
        <FactsList items={[{ label: email ? "Signed in as" : "Signed in", value: email ?? "" }]} />
        <p className="muted mt-2">Sign out clears this computer’s session so you can sign in with another account.</p>
        <div className="eng-actions">
          <button type="button" className="btn ghost sm" onClick={onSignOut}>
            Sign out and switch account
          </button>
          <button type="button" className="btn quiet sm" onClick={s.openDataPage}>
            <Icon name="external" /> Export or delete your data on {platformWebHost}
          </button>
        </div>
      </section>

      <section className="eng-panel mt-4" aria-label="Connected folders">
        <h2 className="eng-panel-title">Connected folders</h2>
        {s.links === null ? (
          <div className="pj-skeletons">
            <Skeleton width="60%" />
          </div>
        ) : s.links.length === 0 ? (
          <p className="muted mt-2">No folders connected. Connect one from Projects.</p>
        ) : (
          <ul className="pj-settings-folders">
            {s.links.map((f) => (
              <li key={f.id}>
                <div className="row">
                  <span>
                    <span className="strong">{f.name}</span> <span className="mono">{f.folder}</span>
                    {f.folderExists ? "" : " (not found)"}
                  </span>
                  <span className="spacer" />
                  <button type="button" className="btn ghost sm" disabled={s.busy} onClick={() => s.setDialog({ kind: "unlink", folder: f })}>
                    Unlink
                  </button>
                </div>
                {f.exclusions.length > 0 ? (
                  <div className="pj-excluded">
                    <p className="muted">Left out of uploads by you:</p>
                    <ul className="pj-paths">
                      {f.exclusions.map((e) => (
                        <li key={e} className="row">
                          <span className="mono">{e}</span>
                          <button type="button" className="link-btn" disabled={s.busy} onClick={() => s.putBack(f, e)}>
                            Put back
                          </button>
                        </li>
                      ))}
                    </ul>
                  </div>
                ) : null}
              </li>
            ))}
          </ul>
        )}
        <p className="muted mt-3">Unlinking only makes Quorin forget the folder. Your files are never changed or deleted.</p>
      </section>

      <section className="eng-panel mt-4" aria-label="What collection reads and leaves out">
        <h2 className="eng-panel-title">What collection reads and leaves out</h2>
        <p className="eng-panel-lead">
          The same rules as the website and the command-line tool, so every surface sends the same files for the same folder.
        </p>
        <ul className="consent-list">
          <Checked>Only the folder you connected is read. Links and junctions are never followed, and nothing in the project is run, including git.</Checked>
          <Checked>
            Dependency, build and editor folders are skipped without being opened: <span className="mono">{shownNames.join(", ")}</span>{" "}
            <button type="button" className="link-btn" onClick={() => setAllNames(!allNames)}>
              {allNames ? "Show less" : `and ${SKIPPED_FOLDER_NAMES.length - SHOWN_FOLDER_NAMES} more`}
            </button>
            . A <span className="mono">coverage</span> folder is skipped only when it holds a test-coverage report; a source folder with that
            name is read.
          </Checked>
          <Checked>
            Credential and environment files are left out by name, and any file that looks like it contains a credential is left out by
            content.
          </Checked>
          <Checked>Binary, generated and lock files are left out. Every other eligible project file is read — there is no file-count ceiling.</Checked>
          <Checked>Git branch, commit and uncommitted changes are read from the .git folder's files.</Checked>
        </ul>
      </section>

      <section className="eng-panel mt-4" aria-label="Storage on this computer">
        <h2 className="eng-panel-title">Storage on this computer</h2>
        {s.storage === null ? (
          <div className="pj-skeletons">
            <Skeleton width="70%" />
            <Skeleton width="50%" />
          </div>
        ) : (
          <dl className="eng-facts">
            {s.storage.items.map((item) => (
              <div key={item.id} className="eng-fact">
                <dt>{item.label}</dt>
                <dd>
                  {byteSize(item.bytes)}
                  <span className="muted">{filesText(item.files)}</span>
                  {item.path ? <span className="mono muted pj-path-line">{item.path}</span> : null}
                </dd>
              </div>
            ))}
          </dl>
        )}
        {s.storage && s.storage.unsentSubmissions > 0 ? (
          <Callout tone="attention" className="mt-3">
            {unsentText(s.storage.unsentSubmissions)}
          </Callout>
        ) : null}
        <p className="muted mt-3">
          Removing cached collections deletes only the file lists Quorin kept to show what changed since your last upload. Projects, task
          folders and unsent submissions are not touched.
          {s.freed !== null ? (
            <span className="pj-saved">
              {" "}
              <Icon name="check" /> Removed {byteSize(s.freed)}.
            </span>
          ) : null}
        </p>
        <div className="eng-actions">
          <button type="button" className="btn ghost sm" disabled={!canClearCollections(s.storage, s.busy)} onClick={() => s.setDialog({ kind: "clear" })}>
            Remove cached collections
          </button>
        </div>
      </section>

      <section className="eng-panel mt-4" aria-label="Privacy">
        <h2 className="eng-panel-title">Privacy</h2>
        <ul className="consent-list">
          {PRIVACY_STATEMENTS.map((p) => (
            <Checked key={p}>{p}</Checked>
          ))}
        </ul>
      </section>

      <BugReportsPanel key={bugReportsClosed} onReportBug={onReportBug} />

      <section className="eng-panel mt-4" aria-label="About">
        <h2 className="eng-panel-title">About</h2>
        <FactsList
          items={[
            { label: "Quorin server", value: <span className="mono">{s.info?.serverUrl ?? "…"}</span> },
            { label: "App version", value: <span className="mono">{s.info?.appVersion ?? "…"}</span> },
            ...(s.info?.dataFolder ? [{ label: "App data", value: <span className="mono">{s.info.dataFolder}</span> }] : []),
          ]}
        />
      </section>

      {s.dialog?.kind === "unlink" ? (
        <Dialog
          title="Unlink this folder?"
          onClose={() => s.setDialog(null)}
          actions={[
            { label: "Keep", kind: "ghost", onClick: () => s.setDialog(null), disabled: s.busy },
            { label: s.busy ? "Unlinking…" : "Unlink", kind: "danger", onClick: () => s.dialog?.kind === "unlink" && s.unlink(s.dialog.folder), disabled: s.busy },
          ]}
        >
          <p>
            Quorin forgets <span className="mono">{s.dialog.folder.folder}</span> on this computer. The folder is not touched; analyzed versions
            and reports stay on Quorin.
          </p>
        </Dialog>
      ) : null}
      {s.dialog?.kind === "clear" ? (
        <Dialog
          title="Remove cached collections?"
          onClose={() => s.setDialog(null)}
          actions={[
            { label: "Keep", kind: "ghost", onClick: () => s.setDialog(null), disabled: s.busy },
            { label: s.busy ? "Removing…" : "Remove", kind: "danger", onClick: s.clearCollections, disabled: s.busy },
          ]}
        >
          <p>{clearDialogText(s.storage)}</p>
          {s.busy ? (
            <p className="row mt-2 muted">
              <Spinner /> Removing…
            </p>
          ) : null}
        </Dialog>
      ) : null}
    </div>
  );
}

function Checked({ children }: { children: ReactNode }) {
  return (
    <li>
      <span className="step-glyph yes" aria-hidden="true">
        <Icon name="check" size={12} />
      </span>
      <span>{children}</span>
    </li>
  );
}

// The candidate's bug reports. The panel is keyed by the dialog's closing count, so it
// loads its list again after each report.
function BugReportsPanel({ onReportBug }: { onReportBug: () => void }) {
  const { reports, error, retry } = useMyBugReports();
  return (
    <section className="eng-panel mt-4" aria-label="Bug reports">
      <h2 className="eng-panel-title">Bug reports</h2>
      <p className="eng-panel-lead">
        Something not working? Tell us. Reports you send from here or from the website are listed below with their status.
      </p>
      <div className="eng-actions">
        <button type="button" className="btn ghost sm" onClick={onReportBug}>
          Report a bug
        </button>
      </div>
      {error ? (
        <Callout
          tone="error"
          className="mt-3"
          actions={
            <button type="button" className="btn ghost sm" onClick={retry}>
              Try again
            </button>
          }
        >
          <p>{error}</p>
        </Callout>
      ) : reports === null ? (
        <div className="mt-3">
          <Skeleton width="60%" height={12} />
        </div>
      ) : reports.length === 0 ? (
        <p className="muted mt-3">No bug reports yet.</p>
      ) : (
        <ul className="bug-list mt-3" aria-label="Your bug reports">
          {reports.map((r, i) => (
            <li key={r.id || i} className="bug-item">
              <p className="row">
                <span className="mono">{r.reference}</span>
                <span className="muted">{bugStatusLabel(r.status)}</span>
              </p>
              <p className="bug-description">{r.description}</p>
              <p className="muted">
                {shortDate(r.createdAt)}
                {r.hasScreenshot ? " · Screenshot attached" : ""}
              </p>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
