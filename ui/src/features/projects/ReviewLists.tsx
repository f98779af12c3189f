import { useState, type ReactNode } from "react";
import { byteSize } from "../../shared/tasks";
import { changeText, skippedGroups, type ChangeSummary, type ManifestFile, type SkippedEntry } from "./manifest";
import { folderGroups, INCLUDED_OPEN_MAX, SHOWN_CHANGES, SHOWN_PER_GROUP } from "./reviewLogic";

const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

// A disclosure whose content is built only while it is open: a folder's lists can run
// to thousands of rows.
export function Disclosure({
  summary,
  initiallyOpen = false,
  className = "eng-disclosure mt-4",
  children,
}: {
  summary: ReactNode;
  initiallyOpen?: boolean;
  className?: string;
  children: () => ReactNode;
}) {
  const [open, setOpen] = useState(initiallyOpen);
  return (
    <details className={className} open={open} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>{summary}</summary>
      {open ? children() : null}
    </details>
  );
}

export function IncludedFiles({
  files,
  locked,
  onToggle,
}: {
  files: ManifestFile[];
  locked: boolean;
  onToggle: (exclusion: string) => void;
}) {
  return (
    <Disclosure summary={`Included files (${files.length})`} initiallyOpen={files.length <= INCLUDED_OPEN_MAX}>
      {() => (
        <>
          <p className="muted mt-2">
            Untick a file or folder to leave it out of this and future uploads. You can put it back here or in Settings.
          </p>
          <ul className="pj-tree">
            {folderGroups(files).map((group) => (
              <li key={group.folder || "."}>
                {group.folder ? (
                  <label className="pj-check pj-folder">
                    <input type="checkbox" checked disabled={locked} onChange={() => onToggle(`${group.folder}/`)} />
                    <span className="mono">{group.folder}/</span>
                    <span className="muted">
                      {group.files.length} · {byteSize(group.bytes)}
                    </span>
                  </label>
                ) : null}
                <ul className={group.folder ? "pj-files nested" : "pj-files"}>
                  {group.files.map((f) => (
                    <li key={f.path}>
                      <label className="pj-check">
                        <input type="checkbox" checked disabled={locked} aria-label={f.path} onChange={() => onToggle(f.path)} />
                        <span className="mono">{nameOf(f.path)}</span>
                        <span className="muted">{byteSize(f.size)}</span>
                      </label>
                    </li>
                  ))}
                </ul>
              </li>
            ))}
          </ul>
        </>
      )}
    </Disclosure>
  );
}

export function LeftOutByYou({
  exclusions,
  removed,
  locked,
  onPutBack,
}: {
  exclusions: string[];
  removed: number;
  locked: boolean;
  onPutBack: (exclusion: string) => void;
}) {
  return (
    <details className="eng-disclosure mt-4" open>
      <summary>Left out by you ({removed} files)</summary>
      <ul className="pj-paths">
        {exclusions.map((e) => (
          <li key={e} className="row">
            <span className="mono">{e}</span>
            <button type="button" className="link-btn" disabled={locked} onClick={() => onPutBack(e)}>
              Put back
            </button>
          </li>
        ))}
      </ul>
    </details>
  );
}

// The skipped entries by reason; `details` false lists paths only.
export function SkippedGroups({ skipped, limit, details }: { skipped: SkippedEntry[]; limit?: number; details: boolean }) {
  return (
    <>
      {skippedGroups(skipped).map((group) => {
        const shown = limit === undefined ? group.entries : group.entries.slice(0, limit);
        return (
          <div key={group.reason} className="pj-group">
            <p className="pj-group-title">
              {group.label} · {group.entries.length}
            </p>
            <ul className="pj-paths">
              {shown.map((s, i) => (
                <li key={`${s.path}\u0000${i}`}>
                  <span className="mono">{s.path}</span>
                  {details && s.detail ? <span className="muted"> {s.detail}</span> : null}
                </li>
              ))}
            </ul>
            {shown.length < group.entries.length ? <p className="muted">and {group.entries.length - shown.length} more</p> : null}
          </div>
        );
      })}
    </>
  );
}

export function SkippedList({ skipped }: { skipped: SkippedEntry[] }) {
  return (
    <Disclosure summary={`Left out automatically (${skipped.length})`}>
      {() =>
        skipped.length === 0 ? <p className="muted mt-2">Nothing was left out.</p> : <SkippedGroups skipped={skipped} limit={SHOWN_PER_GROUP} details />
      }
    </Disclosure>
  );
}

export function ChangeList({ summary }: { summary: ChangeSummary }) {
  return (
    <Disclosure summary={`Changes since the last upload (${changeText(summary)})`}>
      {() => (
        <ul className="pj-paths">
          {summary.files.slice(0, SHOWN_CHANGES).map((c) => (
            <li key={c.path}>
              <span className="pj-change">{c.kind}</span> <span className="mono">{c.path}</span>
            </li>
          ))}
        </ul>
      )}
    </Disclosure>
  );
}
