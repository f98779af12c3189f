// Every workspace component reaches the native side through this one table, handed
// down the tree, so the whole workspace can run on another implementation of it.
import { createContext, useContext } from "react";
import { authoredClient, engClient, simFilesClient } from "../../bridge";

type Handoff = Record<string, string>;
export type ReviewedFile = { path: string; bytes: number; sha256: string };
export type Activity =
  | { kind: "external_change"; path: string; change: "added" | "modified" | "deleted" }
  | { kind: "terminal_command"; command: string; outcome: "ran" | "refused" | "failed" }
  | { kind: "conflict_resolved"; path: string; choice: "keep_mine" | "load_disk" };

export type WorkspaceOperations = {
  files: {
    list(attemptId: string): Promise<unknown>;
    read(attemptId: string, path: string): Promise<unknown>;
    write(attemptId: string, path: string, content: string, baseSha256: string | null): Promise<unknown>;
    record(attemptId: string, event: Activity): Promise<unknown>;
    manifest(attemptId: string): Promise<unknown>;
    seal(attemptId: string, handoff: Handoff, aiUse: string, reviewed: ReviewedFile[]): Promise<unknown>;
  };
  runTests(attemptId: string): Promise<unknown>;
  terminal(attemptId: string, input: string): Promise<unknown>;
  collaboration(attemptId: string): Promise<unknown>;
  sendTeam(attemptId: string, teammateId: string, body: string, clientMsgId: string): Promise<unknown>;
  outbox(attemptId: string): Promise<unknown>;
  saveHandoff(attemptId: string, handoff: Handoff, aiUse: string): Promise<unknown>;
  frozen(attemptId: string): Promise<unknown>;
  resend(attemptId: string, handoff: Handoff, aiUse: string): Promise<unknown>;
  editors(): Promise<unknown>;
  openInEditor(attemptId: string, editor: string): Promise<unknown>;
  openFolder(attemptId: string): Promise<unknown>;
  filesStatus(attemptId: string): Promise<unknown>;
  syncFiles(attemptId: string): Promise<unknown>;
  resolveFiles(attemptId: string, choice: string): Promise<unknown>;
};

export const defaultOperations: WorkspaceOperations = {
  files: {
    list: simFilesClient.list,
    read: simFilesClient.read,
    write: simFilesClient.write,
    record: simFilesClient.record,
    manifest: simFilesClient.manifest,
    seal: simFilesClient.seal,
  },
  runTests: (attemptId) => authoredClient.runTests(attemptId, "workspace"),
  terminal: authoredClient.terminal,
  collaboration: authoredClient.collaboration,
  sendTeam: authoredClient.sendTeam,
  outbox: authoredClient.outbox,
  saveHandoff: authoredClient.saveHandoff,
  frozen: authoredClient.frozen,
  resend: authoredClient.submit,
  editors: authoredClient.editors,
  openInEditor: authoredClient.openInEditor,
  openFolder: engClient.openWorkspace,
  filesStatus: authoredClient.filesStatus,
  syncFiles: authoredClient.syncFiles,
  resolveFiles: authoredClient.resolveFiles,
};

export const OperationsContext = createContext<WorkspaceOperations>(defaultOperations);

export const useOperations = () => useContext(OperationsContext);

// Activity records are fire and forget: a failure changes nothing the candidate sees.
export function recordActivity(ops: WorkspaceOperations, attemptId: string, event: Activity): void {
  ops.files.record(attemptId, event).catch(() => {});
}
