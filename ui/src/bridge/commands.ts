// The native side's commands with their argument objects. Results arrive as
// `unknown` and are decoded by the feature that asked.

type None = Record<string, never>;
type Handoff = Record<string, string>;

export type WriteRequest = { path: string; content: string; rev: number | null };
export type FrontendEvent = { kind: string; payload: unknown };
export type CheckRecord = {
  at: string;
  digest: string;
  added: number;
  changed: number;
  removed: number;
};
export type FrozenFile = { path: string; bytes: number; sha256: string };
export type AskTurn = { role: string; content: string };
export type SimActivity = { kind: string } & Record<string, unknown>;

export type CommandArgs = {
  // Application shell and core
  settings_info: None;
  settings_storage: None;
  settings_clear_collections: None;
  diagnostics: None;
  check_client_version: None;
  assignment_link_take: None;
  workroom_open_link_take: None;
  // Service client and sign-in
  auth_session: None;
  auth_sign_out: None;
  auth_complete_link: { url: string };
  auth_open_signup: None;
  auth_sign_in_password: { email: string; password: string };
  auth_sign_in: None;
  // Engineering tasks
  eng_list_tasks: None;
  eng_redeem_code: { code: string };
  eng_accept_invitation: { invitationId: string };
  eng_open_attempt: { attemptId: string };
  eng_start: { attemptId: string };
  eng_record_consent: { attemptId: string };
  eng_confirm_setup: { attemptId: string; code: string };
  eng_prepare_workspace: { attemptId: string };
  eng_open_workspace: { attemptId: string };
  eng_package_preview: { attemptId: string };
  eng_upload_package: { attemptId: string };
  eng_save_draft: { attemptId: string; field: string; body: string; baseRevision: number };
  eng_acknowledge_update: { attemptId: string };
  eng_send_message: { attemptId: string; body: string };
  eng_submit: { attemptId: string; uploadId: string; answers: Record<string, string> };
  eng_get_report: { attemptId: string };
  workroom_open: { code: string };
  workroom_list: None;
  eng_draft_store: {
    attemptId: string;
    field: string;
    body: string;
    baseRevision: number;
    accepted: boolean;
  };
  eng_drafts_local: { attemptId: string };
  // Authored-task workspace
  eng_authored_view: { attemptId: string };
  eng_authored_action: { attemptId: string; action: string; continueWithoutCheck: boolean };
  eng_authored_prepare: { attemptId: string };
  eng_authored_local: { attemptId: string };
  eng_authored_outbox: { attemptId: string };
  eng_authored_save_handoff: { attemptId: string; handoff: Handoff; aiUse: string };
  eng_authored_files_status: { attemptId: string };
  eng_authored_sync_files: { attemptId: string };
  eng_authored_resolve_files: { attemptId: string; choice: string };
  eng_authored_report: { attemptId: string };
  eng_authored_collaboration: { attemptId: string };
  eng_authored_team: { attemptId: string; teammateId: string; body: string; clientMsgId: string };
  eng_authored_terminal: { attemptId: string; input: string };
  eng_authored_run_tests: { attemptId: string; purpose: string };
  eng_authored_frozen: { attemptId: string };
  eng_authored_submit: { attemptId: string; handoff: Handoff; aiUse: string };
  eng_authored_local_receipts: None;
  // Attempt files and preflight
  sim_files_list: { attemptId: string };
  sim_files_read: { attemptId: string; path: string };
  sim_files_write: { attemptId: string; path: string; content: string; baseSha256: string | null };
  sim_files_record: { attemptId: string; event: SimActivity };
  sim_files_manifest: { attemptId: string };
  sim_files_seal: { attemptId: string; handoff: Handoff; aiUse: string; reviewed: FrozenFile[] };
  eng_authored_preflight: {
    attemptId: string;
    runtime: string;
    runtimeLabel: string;
    testCommand: string;
  };
  eng_editors: None;
  eng_open_in_editor: { attemptId: string; editor: string };
  eng_open_web_attempt: { attemptId: string };
  // Simulation sessions
  join_session: { inviteToken: string };
  accept_invitation_by_id: {
    invitationId: string;
    organizationName: string;
    simulationTitle: string;
  };
  list_invitations: None;
  accept_consent: None;
  begin_session: None;
  session_status: None;
  sync_state: { notes: string | null; workspaceSnapshot: unknown };
  recovery_status: None;
  list_files: None;
  read_file: { path: string };
  write_file: { req: WriteRequest };
  sync_status: None;
  sync_now: None;
  resolve_sync_conflict: { strategy: string };
  get_events: None;
  append_event: { event: FrontendEvent };
  run_tests: None;
  workspace_fingerprint: None;
  submit: { handoff: unknown; externalAiDisclosed: boolean };
  get_receipt: None;
  list_stakeholders: None;
  list_messages: None;
  send_message: { stakeholderId: string; text: string };
  sample_run_tests: { content: string };
  sample_checks: None;
  // Linked projects
  projects_links: None;
  projects_connect: { folder: string; name: string };
  projects_rename: { linkId: string; name: string };
  projects_set_exclusions: { linkId: string; exclusions: string[] };
  projects_unlink: { linkId: string };
  projects_clear_pending: { linkId: string };
  projects_baseline: { linkId: string };
  projects_save_check: { linkId: string; check: CheckRecord };
  projects_open_folder: { linkId: string; with: string };
  projects_open_web: { target: string; projectId: string | null };
  projects_pick_folder: None;
  collect_list: { linkId: string };
  collect_read: { linkId: string; path: string };
  collect_read_many: { linkId: string; paths: string[] };
  collect_git: { linkId: string; selected: string[]; attributePaths: string[] };
  projects_upload: {
    linkId: string;
    name: string;
    manifest: string;
    intent: "preview" | "save";
    contentHash: string | null;
  };
  projects_server_list: None;
  projects_imports: None;
  projects_import_action: { jobId: string; action: string };
  projects_context: { projectId: string };
  projects_save_contribution: { projectId: string; expectedVersion: number; contribution: unknown };
  projects_report_versions: { projectId: string };
  // Profile, passport and reports
  profile_overview: None;
  get_profile: None;
  update_profile: { displayName: string; headline: string; role: string };
  get_passport: None;
  add_project: { repository: string; contribution: string; githubLogin: string | null };
  remove_project: { repo: string };
  open_profile_web: None;
  open_inbox_web: None;
  github_app_status: None;
  report_project: { projectId: string };
  report_ask: { projectId: string; question: string; history: AskTurn[] };
  report_add_note: {
    projectId: string;
    repo: string;
    findingId: string;
    kind: string;
    reason: string;
    proposed: string;
  };
  report_withdraw_note: { noteId: string };
  report_compare: { projectId: string; otherId: string };
  report_local_folder: { projectId: string };
  report_pick_folder: { projectId: string };
  report_forget_folder: { projectId: string };
  report_check_local: {
    projectId: string;
    path: string;
    startLine: number;
    endLine: number;
    citedSha256: string;
    fileBlobSha: string | null;
  };
  report_open_in_editor: { projectId: string; editor: string; path: string; line: number };
  report_open_web: { target: string; id: string | null };
  // Bug reports and agent-session capture
  bug_report_submit: { draft: unknown };
  bug_report_list: None;
  cli_link_state: None;
  capture_list_sessions: None;
  capture_session_cards: { serverSessionId: string };
};

export type CommandName = keyof CommandArgs;

// The shell's own facility commands that the page may call.
export type FacilityArgs = {
  "plugin:event|listen": { event: string };
  "plugin:event|unlisten": { event: string; eventId: number };
  "plugin:window|close": None;
  "plugin:window|destroy": None;
  "plugin:updater|check": None;
  "plugin:updater|download_and_install": { version: string };
  "plugin:process|restart": None;
};
