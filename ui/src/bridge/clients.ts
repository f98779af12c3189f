// One method per command: the only way screens reach the native side. No method
// retries, caches, times out or catches; every failure reaches the caller.
import type { AskTurn, CheckRecord, FrontendEvent, FrozenFile, SimActivity, WriteRequest } from "./commands";
import { invoke } from "./invoke";

type Handoff = Record<string, string>;

export const sessionClient = {
  getReceipt: () => invoke("get_receipt", {}),
  authCompleteLink: (url: string) => invoke("auth_complete_link", { url }),
  authSignIn: () => invoke("auth_sign_in", {}),
  authSignInPassword: (email: string, password: string) =>
    invoke("auth_sign_in_password", { email, password }),
  authOpenSignup: () => invoke("auth_open_signup", {}),
  authSignOut: () => invoke("auth_sign_out", {}),
  authSession: () => invoke("auth_session", {}),
  joinSession: (inviteToken: string) => invoke("join_session", { inviteToken }),
  acceptConsent: () => invoke("accept_consent", {}),
  beginSession: () => invoke("begin_session", {}),
  sessionStatus: () => invoke("session_status", {}),
  syncState: (notes: string | null, workspaceSnapshot: unknown) =>
    invoke("sync_state", { notes, workspaceSnapshot }),
  recoveryStatus: () => invoke("recovery_status", {}),
  syncStatus: () => invoke("sync_status", {}),
  syncNow: () => invoke("sync_now", {}),
  resolveSyncConflict: (strategy: string) => invoke("resolve_sync_conflict", { strategy }),
  checkClientVersion: () => invoke("check_client_version", {}),
  diagnostics: () => invoke("diagnostics", {}),
  listFiles: () => invoke("list_files", {}),
  readFile: (path: string) => invoke("read_file", { path }),
  writeFile: (req: WriteRequest) => invoke("write_file", { req }),
  runTests: () => invoke("run_tests", {}),
  workspaceFingerprint: () => invoke("workspace_fingerprint", {}),
  appendEvent: (event: FrontendEvent) => invoke("append_event", { event }),
  getEvents: () => invoke("get_events", {}),
  submit: (handoff: unknown, externalAiDisclosed: boolean) =>
    invoke("submit", { handoff, externalAiDisclosed }),
  listInvitations: () => invoke("list_invitations", {}),
  acceptInvitationById: (invitationId: string, organizationName: string, simulationTitle: string) =>
    invoke("accept_invitation_by_id", { invitationId, organizationName, simulationTitle }),
  listMessages: () => invoke("list_messages", {}),
  listStakeholders: () => invoke("list_stakeholders", {}),
  sendMessage: (stakeholderId: string, text: string) =>
    invoke("send_message", { stakeholderId, text }),
  getPassport: () => invoke("get_passport", {}),
  openProfileWeb: () => invoke("open_profile_web", {}),
  openInboxWeb: () => invoke("open_inbox_web", {}),
  addProject: (repository: string, contribution: string, githubLogin?: string | null) =>
    invoke("add_project", { repository, contribution, githubLogin: githubLogin ?? null }),
  removeProject: (repo: string) => invoke("remove_project", { repo }),
  getProfile: () => invoke("get_profile", {}),
  updateProfile: (displayName: string, headline: string, role: string) =>
    invoke("update_profile", { displayName, headline, role }),
};

// The offline sample's two commands, which need no sign-in and no session.
export const sampleClient = {
  checks: () => invoke("sample_checks", {}),
  runTests: (content: string) => invoke("sample_run_tests", { content }),
};

export const engClient = {
  listTasks: () => invoke("eng_list_tasks", {}),
  acceptInvitation: (invitationId: string) => invoke("eng_accept_invitation", { invitationId }),
  redeemCode: (code: string) => invoke("eng_redeem_code", { code }),
  takeAssignmentLink: () => invoke("assignment_link_take", {}),
  openAttempt: (attemptId: string) => invoke("eng_open_attempt", { attemptId }),
  recordConsent: (attemptId: string) => invoke("eng_record_consent", { attemptId }),
  prepareWorkspace: (attemptId: string) => invoke("eng_prepare_workspace", { attemptId }),
  confirmSetup: (attemptId: string, code: string) => invoke("eng_confirm_setup", { attemptId, code }),
  start: (attemptId: string) => invoke("eng_start", { attemptId }),
  sendMessage: (attemptId: string, body: string) => invoke("eng_send_message", { attemptId, body }),
  acknowledgeUpdate: (attemptId: string) => invoke("eng_acknowledge_update", { attemptId }),
  saveDraft: (attemptId: string, field: string, body: string, baseRevision: number) =>
    invoke("eng_save_draft", { attemptId, field, body, baseRevision }),
  localDrafts: (attemptId: string) => invoke("eng_drafts_local", { attemptId }),
  storeDraft: (attemptId: string, field: string, body: string, baseRevision: number, accepted: boolean) =>
    invoke("eng_draft_store", { attemptId, field, body, baseRevision, accepted }),
  packagePreview: (attemptId: string) => invoke("eng_package_preview", { attemptId }),
  uploadPackage: (attemptId: string) => invoke("eng_upload_package", { attemptId }),
  submit: (attemptId: string, uploadId: string, answers: Record<string, string>) =>
    invoke("eng_submit", { attemptId, uploadId, answers }),
  getReport: (attemptId: string) => invoke("eng_get_report", { attemptId }),
  openWorkspace: (attemptId: string) => invoke("eng_open_workspace", { attemptId }),
  editors: () => invoke("eng_editors", {}),
  openInEditor: (attemptId: string, editor: string) => invoke("eng_open_in_editor", { attemptId, editor }),
  openOnWeb: (attemptId: string) => invoke("eng_open_web_attempt", { attemptId }),
};

export const workroomClient = {
  list: () => invoke("workroom_list", {}),
  open: (code: string) => invoke("workroom_open", { code }),
  takeOpenLink: () => invoke("workroom_open_link_take", {}),
};

export const authoredClient = {
  view: (attemptId: string) => invoke("eng_authored_view", { attemptId }),
  action: (attemptId: string, action: string, continueWithoutCheck = false) =>
    invoke("eng_authored_action", { attemptId, action, continueWithoutCheck }),
  prepare: (attemptId: string) => invoke("eng_authored_prepare", { attemptId }),
  local: (attemptId: string) => invoke("eng_authored_local", { attemptId }),
  runTests: (attemptId: string, purpose: string) => invoke("eng_authored_run_tests", { attemptId, purpose }),
  terminal: (attemptId: string, input: string) => invoke("eng_authored_terminal", { attemptId, input }),
  collaboration: (attemptId: string) => invoke("eng_authored_collaboration", { attemptId }),
  sendTeam: (attemptId: string, teammateId: string, body: string, clientMsgId: string) =>
    invoke("eng_authored_team", { attemptId, teammateId, body, clientMsgId }),
  submit: (attemptId: string, handoff: Handoff, aiUse: string) =>
    invoke("eng_authored_submit", { attemptId, handoff, aiUse }),
  frozen: (attemptId: string) => invoke("eng_authored_frozen", { attemptId }),
  localReceipts: () => invoke("eng_authored_local_receipts", {}),
  preflight: (attemptId: string, runtime: string, runtimeLabel: string, testCommand: string) =>
    invoke("eng_authored_preflight", { attemptId, runtime, runtimeLabel, testCommand }),
  editors: () => invoke("eng_editors", {}),
  openInEditor: (attemptId: string, editor: string) => invoke("eng_open_in_editor", { attemptId, editor }),
  openOnWeb: (attemptId: string) => invoke("eng_open_web_attempt", { attemptId }),
  report: (attemptId: string) => invoke("eng_authored_report", { attemptId }),
  filesStatus: (attemptId: string) => invoke("eng_authored_files_status", { attemptId }),
  syncFiles: (attemptId: string) => invoke("eng_authored_sync_files", { attemptId }),
  resolveFiles: (attemptId: string, choice: string) =>
    invoke("eng_authored_resolve_files", { attemptId, choice }),
  outbox: (attemptId: string) => invoke("eng_authored_outbox", { attemptId }),
  saveHandoff: (attemptId: string, handoff: Handoff, aiUse: string) =>
    invoke("eng_authored_save_handoff", { attemptId, handoff, aiUse }),
};

export const simFilesClient = {
  list: (attemptId: string) => invoke("sim_files_list", { attemptId }),
  read: (attemptId: string, path: string) => invoke("sim_files_read", { attemptId, path }),
  write: (attemptId: string, path: string, content: string, baseSha256: string | null) =>
    invoke("sim_files_write", { attemptId, path, content, baseSha256 }),
  record: (attemptId: string, event: SimActivity) => invoke("sim_files_record", { attemptId, event }),
  manifest: (attemptId: string) => invoke("sim_files_manifest", { attemptId }),
  seal: (attemptId: string, handoff: Handoff, aiUse: string, reviewed: FrozenFile[]) =>
    invoke("sim_files_seal", { attemptId, handoff, aiUse, reviewed }),
};

export const captureClient = {
  listSessions: () => invoke("capture_list_sessions", {}),
  sessionCards: (serverSessionId: string) => invoke("capture_session_cards", { serverSessionId }),
  cliLinkState: () => invoke("cli_link_state", {}),
  githubStatus: () => invoke("github_app_status", {}),
};

export const projectsClient = {
  links: () => invoke("projects_links", {}),
  pickFolder: () => invoke("projects_pick_folder", {}),
  connect: (folder: string, name: string) => invoke("projects_connect", { folder, name }),
  unlink: (linkId: string) => invoke("projects_unlink", { linkId }),
  setExclusions: (linkId: string, exclusions: string[]) =>
    invoke("projects_set_exclusions", { linkId, exclusions }),
  rename: (linkId: string, name: string) => invoke("projects_rename", { linkId, name }),
  saveCheck: (linkId: string, check: CheckRecord) => invoke("projects_save_check", { linkId, check }),
  baseline: (linkId: string) => invoke("projects_baseline", { linkId }),
  uploadPreview: (linkId: string, name: string, manifest: string) =>
    invoke("projects_upload", { linkId, name, manifest, intent: "preview", contentHash: null }),
  uploadSave: (linkId: string, name: string, manifest: string, contentHash: string) =>
    invoke("projects_upload", { linkId, name, manifest, intent: "save", contentHash }),
  clearPending: (linkId: string) => invoke("projects_clear_pending", { linkId }),
  serverList: () => invoke("projects_server_list", {}),
  imports: () => invoke("projects_imports", {}),
  importAction: (jobId: string, action: string) => invoke("projects_import_action", { jobId, action }),
  context: (projectId: string) => invoke("projects_context", { projectId }),
  saveContribution: (projectId: string, expectedVersion: number, contribution: unknown) =>
    invoke("projects_save_contribution", { projectId, expectedVersion, contribution }),
  reportVersions: (projectId: string) => invoke("projects_report_versions", { projectId }),
  openWeb: (target: string, projectId?: string | null) =>
    invoke("projects_open_web", { target, projectId: projectId ?? null }),
  openFolder: (linkId: string, openWith: string) =>
    invoke("projects_open_folder", { linkId, with: openWith }),
};

export const settingsClient = {
  storage: () => invoke("settings_storage", {}),
  clearCollections: () => invoke("settings_clear_collections", {}),
  info: () => invoke("settings_info", {}),
};

export type CollectListing = {
  rootName: unknown;
  files: unknown;
  skipped: unknown;
  attributePaths: unknown;
};

// The raw-bytes answer may arrive as a byte buffer or as a list of numbers.
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new Error("Desktop did not answer with file bytes.");
}

// One entry of a collect_read_many answer: the file's bytes, the error body a single
// read would reject with, or "later" when the call's byte limit left it unread.
export type ReadAnswer = { bytes: Uint8Array } | { refused: unknown } | "later";

// Each entry is a kind byte, a 32-bit little-endian length and that many bytes.
export function readManyAnswers(value: unknown, count: number): ReadAnswer[] {
  const body = toBytes(value);
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const out: ReadAnswer[] = [];
  let at = 0;
  while (out.length < count && at + 5 <= body.byteLength) {
    const kind = view.getUint8(at);
    const length = view.getUint32(at + 1, true);
    const bytes = body.subarray(at + 5, at + 5 + length);
    if (bytes.byteLength !== length) break;
    at += 5 + length;
    if (kind === 0) out.push({ bytes });
    else if (kind === 1) out.push({ refused: JSON.parse(new TextDecoder().decode(bytes)) as unknown });
    else out.push("later");
  }
  if (out.length !== count || at !== body.byteLength) throw new Error("Desktop answered with a cut list of files.");
  return out;
}

export const collectClient = {
  list: async (linkId: string): Promise<CollectListing> => {
    const r = (await invoke("collect_list", { linkId })) as CollectListing;
    return { rootName: r.rootName, files: r.files, skipped: r.skipped, attributePaths: r.attributePaths };
  },
  read: async (linkId: string, path: string): Promise<Uint8Array> =>
    toBytes(await invoke("collect_read", { linkId, path })),
  readMany: async (linkId: string, paths: string[]): Promise<ReadAnswer[]> =>
    readManyAnswers(await invoke("collect_read_many", { linkId, paths }), paths.length),
  git: (linkId: string, selected: Iterable<string>, attributePaths: Iterable<string>) =>
    invoke("collect_git", { linkId, selected: [...selected], attributePaths: [...attributePaths] }),
};

export const profileClient = {
  overview: () => invoke("profile_overview", {}),
};

export const bugReportClient = {
  submit: (draft: unknown) => invoke("bug_report_submit", { draft }),
  mine: () => invoke("bug_report_list", {}),
};

export const reportClient = {
  project: (projectId: string) => invoke("report_project", { projectId }),
  compare: (projectId: string, otherId: string) => invoke("report_compare", { projectId, otherId }),
  addNote: (projectId: string, repo: string, findingId: string, kind: string, reason: string, proposed: string) =>
    invoke("report_add_note", { projectId, repo, findingId, kind, reason, proposed }),
  withdrawNote: (noteId: string) => invoke("report_withdraw_note", { noteId }),
  ask: (projectId: string, question: string, history: AskTurn[]) =>
    invoke("report_ask", { projectId, question, history }),
  openWeb: (target: string, id?: string | null) => invoke("report_open_web", { target, id: id ?? null }),
  localFolder: (projectId: string) => invoke("report_local_folder", { projectId }),
  pickFolder: (projectId: string) => invoke("report_pick_folder", { projectId }),
  forgetFolder: (projectId: string) => invoke("report_forget_folder", { projectId }),
  checkLocal: (
    projectId: string,
    path: string,
    startLine: number,
    endLine: number,
    citedSha256: string,
    fileBlobSha: string | null,
  ) => invoke("report_check_local", { projectId, path, startLine, endLine, citedSha256, fileBlobSha }),
  openInEditor: (projectId: string, editor: string, path: string, line: number) =>
    invoke("report_open_in_editor", { projectId, editor, path, line }),
};

