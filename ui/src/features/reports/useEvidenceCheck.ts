import { useCallback, useEffect, useRef, useState } from "react";
import { authoredClient, errorText, reportClient } from "../../bridge";
import { useAlive } from "../../shared/useAlive";
import { decodeCheck, decodeEditors, decodeFolder, type Editor, type Editors, type LocalCheck, type LocalFolder } from "./evidence";
import type { Finding } from "./report";

export type CheckState =
  | { status: "loading" }
  | { status: "ready"; folder: LocalFolder | null; check: LocalCheck | null }
  | { status: "error"; message: string };

// Whether the `code` and `cursor` launchers are on the search path, asked once per
// panel; a failure counts as both missing.
export function useEditors() {
  const [editors, setEditors] = useState<Editors | null>(null);
  const alive = useAlive();
  useEffect(() => {
    authoredClient.editors().then(
      (value) => alive.current && setEditors(decodeEditors(value)),
      () => alive.current && setEditors(decodeEditors(null)),
    );
  }, [alive]);
  return editors;
}

// The candidate's copy of a cited file: where it is, how it compares with the snapshot,
// and opening it in an editor. Nothing of the folder leaves this computer. The caller
// mounts it anew for another finding or other cited lines, so each starts loading.
export function useEvidenceCheck(projectId: string, finding: Finding) {
  const [state, setState] = useState<CheckState>({ status: "loading" });
  const [opening, setOpening] = useState<Editor | null>(null);
  const [editorError, setEditorError] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const alive = useAlive();
  const latest = useRef(0);
  const { path, startLine, endLine, citedSha256, fileBlobSha } = finding;

  const request = useCallback(() => {
    const call = ++latest.current;
    const current = () => alive.current && call === latest.current;
    const compare = async (folder: LocalFolder | null) => ({
      folder,
      check: folder ? decodeCheck(await reportClient.checkLocal(projectId, path, startLine, endLine, citedSha256, fileBlobSha)) : null,
    });
    return reportClient
      .localFolder(projectId)
      .then((value) => compare(decodeFolder(value)))
      .then(
        (ready) => {
          if (current()) setState({ status: "ready", ...ready });
        },
        (e: unknown) => {
          if (current()) setState({ status: "error", message: errorText(e) });
        },
      );
  }, [projectId, path, startLine, endLine, citedSha256, fileBlobSha, alive]);

  useEffect(() => {
    void request();
  }, [request]);

  const check = async () => {
    setState({ status: "loading" });
    setEditorError(null);
    await request();
  };

  const pick = async () => {
    setPicking(true);
    try {
      const folder = await reportClient.pickFolder(projectId);
      if (folder !== null && alive.current) await check();
    } catch (e) {
      if (alive.current) setState({ status: "error", message: errorText(e) });
    } finally {
      if (alive.current) setPicking(false);
    }
  };

  const forget = async () => {
    try {
      await reportClient.forgetFolder(projectId);
      if (alive.current) await check();
    } catch (e) {
      if (alive.current) setState({ status: "error", message: errorText(e) });
    }
  };

  const open = async (editor: Editor) => {
    setOpening(editor);
    setEditorError(null);
    try {
      await reportClient.openInEditor(projectId, editor, path, startLine);
    } catch (e) {
      if (alive.current) setEditorError(errorText(e));
    } finally {
      if (alive.current) setOpening(null);
    }
  };

  return { state, opening, editorError, picking, retry: () => void check(), pick, forget, open };
}
