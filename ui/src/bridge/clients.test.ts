import { beforeEach, describe, expect, it } from "vitest";
import * as clients from "./clients";
import {
  authoredClient,
  bugReportClient,
  captureClient,
  collectClient,
  engClient,
  profileClient,
  projectsClient,
  reportClient,
  sessionClient,
  settingsClient,
  simFilesClient,
  workroomClient,
} from "./clients";
import { useTransport } from "./invoke";
import { FakeTransport } from "./testTransport";

let t: FakeTransport;
beforeEach(() => {
  t = new FakeTransport();
  useTransport(t);
});

const req = { path: "src/a.ts", content: "x", rev: 3 };
const check = { at: "2026-01-01T00:00:00.000Z", digest: "d", added: 0, changed: 1, removed: 0 };
const reviewed = [{ path: "a", bytes: 1, sha256: "s" }];

// Every method with the command it calls and the arguments it sends.
const table: [string, () => Promise<unknown>, string, object][] = [
  ["sessionClient.getReceipt", () => sessionClient.getReceipt(), "get_receipt", {}],
  ["sessionClient.authCompleteLink", () => sessionClient.authCompleteLink("quorin://auth/callback?code=c&state=s"), "auth_complete_link", { url: "quorin://auth/callback?code=c&state=s" }],
  ["sessionClient.authSignIn", () => sessionClient.authSignIn(), "auth_sign_in", {}],
  ["sessionClient.authSignInPassword", () => sessionClient.authSignInPassword("a@b.c", "pw"), "auth_sign_in_password", { email: "a@b.c", password: "pw" }],
  ["sessionClient.authOpenSignup", () => sessionClient.authOpenSignup(), "auth_open_signup", {}],
  ["sessionClient.authSignOut", () => sessionClient.authSignOut(), "auth_sign_out", {}],
  ["sessionClient.authSession", () => sessionClient.authSession(), "auth_session", {}],
  ["sessionClient.joinSession", () => sessionClient.joinSession("tok"), "join_session", { inviteToken: "tok" }],
  ["sessionClient.acceptConsent", () => sessionClient.acceptConsent(), "accept_consent", {}],
  ["sessionClient.beginSession", () => sessionClient.beginSession(), "begin_session", {}],
  ["sessionClient.sessionStatus", () => sessionClient.sessionStatus(), "session_status", {}],
  ["sessionClient.syncState", () => sessionClient.syncState("n", { a: 1 }), "sync_state", { notes: "n", workspaceSnapshot: { a: 1 } }],
  ["sessionClient.recoveryStatus", () => sessionClient.recoveryStatus(), "recovery_status", {}],
  ["sessionClient.syncStatus", () => sessionClient.syncStatus(), "sync_status", {}],
  ["sessionClient.syncNow", () => sessionClient.syncNow(), "sync_now", {}],
  ["sessionClient.resolveSyncConflict", () => sessionClient.resolveSyncConflict("keep_local"), "resolve_sync_conflict", { strategy: "keep_local" }],
  ["sessionClient.checkClientVersion", () => sessionClient.checkClientVersion(), "check_client_version", {}],
  ["sessionClient.diagnostics", () => sessionClient.diagnostics(), "diagnostics", {}],
  ["sessionClient.listFiles", () => sessionClient.listFiles(), "list_files", {}],
  ["sessionClient.readFile", () => sessionClient.readFile("a.py"), "read_file", { path: "a.py" }],
  ["sessionClient.writeFile", () => sessionClient.writeFile(req), "write_file", { req }],
  ["sessionClient.runTests", () => sessionClient.runTests(), "run_tests", {}],
  ["sessionClient.workspaceFingerprint", () => sessionClient.workspaceFingerprint(), "workspace_fingerprint", {}],
  ["sessionClient.appendEvent", () => sessionClient.appendEvent({ kind: "k", payload: 1 }), "append_event", { event: { kind: "k", payload: 1 } }],
  ["sessionClient.getEvents", () => sessionClient.getEvents(), "get_events", {}],
  ["sessionClient.submit", () => sessionClient.submit({ summary: "s" }, true), "submit", { handoff: { summary: "s" }, externalAiDisclosed: true }],
  ["sessionClient.listInvitations", () => sessionClient.listInvitations(), "list_invitations", {}],
  ["sessionClient.acceptInvitationById", () => sessionClient.acceptInvitationById("i", "Org", "Sim"), "accept_invitation_by_id", { invitationId: "i", organizationName: "Org", simulationTitle: "Sim" }],
  ["sessionClient.listMessages", () => sessionClient.listMessages(), "list_messages", {}],
  ["sessionClient.listStakeholders", () => sessionClient.listStakeholders(), "list_stakeholders", {}],
  ["sessionClient.sendMessage", () => sessionClient.sendMessage("s1", "hi"), "send_message", { stakeholderId: "s1", text: "hi" }],
  ["sessionClient.getPassport", () => sessionClient.getPassport(), "get_passport", {}],
  ["sessionClient.openProfileWeb", () => sessionClient.openProfileWeb(), "open_profile_web", {}],
  ["sessionClient.openInboxWeb", () => sessionClient.openInboxWeb(), "open_inbox_web", {}],
  ["sessionClient.addProject", () => sessionClient.addProject("o/r", "c"), "add_project", { repository: "o/r", contribution: "c", githubLogin: null }],
  ["sessionClient.addProject with login", () => sessionClient.addProject("o/r", "c", "me"), "add_project", { repository: "o/r", contribution: "c", githubLogin: "me" }],
  ["sessionClient.removeProject", () => sessionClient.removeProject("o/r"), "remove_project", { repo: "o/r" }],
  ["sessionClient.getProfile", () => sessionClient.getProfile(), "get_profile", {}],
  ["sessionClient.updateProfile", () => sessionClient.updateProfile("D", "H", "R"), "update_profile", { displayName: "D", headline: "H", role: "R" }],

  ["engClient.listTasks", () => engClient.listTasks(), "eng_list_tasks", {}],
  ["engClient.acceptInvitation", () => engClient.acceptInvitation("i"), "eng_accept_invitation", { invitationId: "i" }],
  ["engClient.redeemCode", () => engClient.redeemCode("C"), "eng_redeem_code", { code: "C" }],
  ["engClient.takeAssignmentLink", () => engClient.takeAssignmentLink(), "assignment_link_take", {}],
  ["engClient.openAttempt", () => engClient.openAttempt("a"), "eng_open_attempt", { attemptId: "a" }],
  ["engClient.recordConsent", () => engClient.recordConsent("a"), "eng_record_consent", { attemptId: "a" }],
  ["engClient.prepareWorkspace", () => engClient.prepareWorkspace("a"), "eng_prepare_workspace", { attemptId: "a" }],
  ["engClient.confirmSetup", () => engClient.confirmSetup("a", "c"), "eng_confirm_setup", { attemptId: "a", code: "c" }],
  ["engClient.start", () => engClient.start("a"), "eng_start", { attemptId: "a" }],
  ["engClient.sendMessage", () => engClient.sendMessage("a", "b"), "eng_send_message", { attemptId: "a", body: "b" }],
  ["engClient.acknowledgeUpdate", () => engClient.acknowledgeUpdate("a"), "eng_acknowledge_update", { attemptId: "a" }],
  ["engClient.saveDraft", () => engClient.saveDraft("a", "f", "b", 2), "eng_save_draft", { attemptId: "a", field: "f", body: "b", baseRevision: 2 }],
  ["engClient.localDrafts", () => engClient.localDrafts("a"), "eng_drafts_local", { attemptId: "a" }],
  ["engClient.storeDraft", () => engClient.storeDraft("a", "f", "b", 2, true), "eng_draft_store", { attemptId: "a", field: "f", body: "b", baseRevision: 2, accepted: true }],
  ["engClient.packagePreview", () => engClient.packagePreview("a"), "eng_package_preview", { attemptId: "a" }],
  ["engClient.uploadPackage", () => engClient.uploadPackage("a"), "eng_upload_package", { attemptId: "a" }],
  ["engClient.submit", () => engClient.submit("a", "u", { q: "x" }), "eng_submit", { attemptId: "a", uploadId: "u", answers: { q: "x" } }],
  ["engClient.getReport", () => engClient.getReport("a"), "eng_get_report", { attemptId: "a" }],
  ["engClient.openWorkspace", () => engClient.openWorkspace("a"), "eng_open_workspace", { attemptId: "a" }],
  ["engClient.editors", () => engClient.editors(), "eng_editors", {}],
  ["engClient.openInEditor", () => engClient.openInEditor("a", "code"), "eng_open_in_editor", { attemptId: "a", editor: "code" }],
  ["engClient.openOnWeb", () => engClient.openOnWeb("a"), "eng_open_web_attempt", { attemptId: "a" }],

  ["workroomClient.list", () => workroomClient.list(), "workroom_list", {}],
  ["workroomClient.open", () => workroomClient.open("W"), "workroom_open", { code: "W" }],
  ["workroomClient.takeOpenLink", () => workroomClient.takeOpenLink(), "workroom_open_link_take", {}],

  ["authoredClient.view", () => authoredClient.view("a"), "eng_authored_view", { attemptId: "a" }],
  ["authoredClient.action", () => authoredClient.action("a", "start"), "eng_authored_action", { attemptId: "a", action: "start", continueWithoutCheck: false }],
  ["authoredClient.action forced", () => authoredClient.action("a", "start", true), "eng_authored_action", { attemptId: "a", action: "start", continueWithoutCheck: true }],
  ["authoredClient.prepare", () => authoredClient.prepare("a"), "eng_authored_prepare", { attemptId: "a" }],
  ["authoredClient.local", () => authoredClient.local("a"), "eng_authored_local", { attemptId: "a" }],
  ["authoredClient.runTests", () => authoredClient.runTests("a", "p"), "eng_authored_run_tests", { attemptId: "a", purpose: "p" }],
  ["authoredClient.terminal", () => authoredClient.terminal("a", "ls"), "eng_authored_terminal", { attemptId: "a", input: "ls" }],
  ["authoredClient.collaboration", () => authoredClient.collaboration("a"), "eng_authored_collaboration", { attemptId: "a" }],
  ["authoredClient.sendTeam", () => authoredClient.sendTeam("a", "t", "b", "m"), "eng_authored_team", { attemptId: "a", teammateId: "t", body: "b", clientMsgId: "m" }],
  ["authoredClient.submit", () => authoredClient.submit("a", { h: "x" }, "none"), "eng_authored_submit", { attemptId: "a", handoff: { h: "x" }, aiUse: "none" }],
  ["authoredClient.frozen", () => authoredClient.frozen("a"), "eng_authored_frozen", { attemptId: "a" }],
  ["authoredClient.localReceipts", () => authoredClient.localReceipts(), "eng_authored_local_receipts", {}],
  ["authoredClient.preflight", () => authoredClient.preflight("a", "python", "Python 3", "pytest"), "eng_authored_preflight", { attemptId: "a", runtime: "python", runtimeLabel: "Python 3", testCommand: "pytest" }],
  ["authoredClient.editors", () => authoredClient.editors(), "eng_editors", {}],
  ["authoredClient.openInEditor", () => authoredClient.openInEditor("a", "cursor"), "eng_open_in_editor", { attemptId: "a", editor: "cursor" }],
  ["authoredClient.openOnWeb", () => authoredClient.openOnWeb("a"), "eng_open_web_attempt", { attemptId: "a" }],
  ["authoredClient.report", () => authoredClient.report("a"), "eng_authored_report", { attemptId: "a" }],
  ["authoredClient.filesStatus", () => authoredClient.filesStatus("a"), "eng_authored_files_status", { attemptId: "a" }],
  ["authoredClient.syncFiles", () => authoredClient.syncFiles("a"), "eng_authored_sync_files", { attemptId: "a" }],
  ["authoredClient.resolveFiles", () => authoredClient.resolveFiles("a", "mine"), "eng_authored_resolve_files", { attemptId: "a", choice: "mine" }],
  ["authoredClient.outbox", () => authoredClient.outbox("a"), "eng_authored_outbox", { attemptId: "a" }],
  ["authoredClient.saveHandoff", () => authoredClient.saveHandoff("a", { h: "x" }, "some"), "eng_authored_save_handoff", { attemptId: "a", handoff: { h: "x" }, aiUse: "some" }],

  ["simFilesClient.list", () => simFilesClient.list("a"), "sim_files_list", { attemptId: "a" }],
  ["simFilesClient.read", () => simFilesClient.read("a", "p"), "sim_files_read", { attemptId: "a", path: "p" }],
  ["simFilesClient.write", () => simFilesClient.write("a", "p", "c", null), "sim_files_write", { attemptId: "a", path: "p", content: "c", baseSha256: null }],
  ["simFilesClient.record", () => simFilesClient.record("a", { kind: "open", path: "p" }), "sim_files_record", { attemptId: "a", event: { kind: "open", path: "p" } }],
  ["simFilesClient.manifest", () => simFilesClient.manifest("a"), "sim_files_manifest", { attemptId: "a" }],
  ["simFilesClient.seal", () => simFilesClient.seal("a", { h: "x" }, "none", reviewed), "sim_files_seal", { attemptId: "a", handoff: { h: "x" }, aiUse: "none", reviewed }],

  ["captureClient.listSessions", () => captureClient.listSessions(), "capture_list_sessions", {}],
  ["captureClient.sessionCards", () => captureClient.sessionCards("s"), "capture_session_cards", { serverSessionId: "s" }],
  ["captureClient.cliLinkState", () => captureClient.cliLinkState(), "cli_link_state", {}],
  ["captureClient.githubStatus", () => captureClient.githubStatus(), "github_app_status", {}],

  ["projectsClient.links", () => projectsClient.links(), "projects_links", {}],
  ["projectsClient.pickFolder", () => projectsClient.pickFolder(), "projects_pick_folder", {}],
  ["projectsClient.connect", () => projectsClient.connect("/f", "n"), "projects_connect", { folder: "/f", name: "n" }],
  ["projectsClient.unlink", () => projectsClient.unlink("l"), "projects_unlink", { linkId: "l" }],
  ["projectsClient.setExclusions", () => projectsClient.setExclusions("l", ["dist"]), "projects_set_exclusions", { linkId: "l", exclusions: ["dist"] }],
  ["projectsClient.rename", () => projectsClient.rename("l", "n"), "projects_rename", { linkId: "l", name: "n" }],
  ["projectsClient.saveCheck", () => projectsClient.saveCheck("l", check), "projects_save_check", { linkId: "l", check }],
  ["projectsClient.baseline", () => projectsClient.baseline("l"), "projects_baseline", { linkId: "l" }],
  ["projectsClient.uploadPreview", () => projectsClient.uploadPreview("l", "n", "m"), "projects_upload", { linkId: "l", name: "n", manifest: "m", intent: "preview", contentHash: null }],
  ["projectsClient.uploadSave", () => projectsClient.uploadSave("l", "n", "m", "h"), "projects_upload", { linkId: "l", name: "n", manifest: "m", intent: "save", contentHash: "h" }],
  ["projectsClient.clearPending", () => projectsClient.clearPending("l"), "projects_clear_pending", { linkId: "l" }],
  ["projectsClient.serverList", () => projectsClient.serverList(), "projects_server_list", {}],
  ["projectsClient.imports", () => projectsClient.imports(), "projects_imports", {}],
  ["projectsClient.importAction", () => projectsClient.importAction("j", "retry"), "projects_import_action", { jobId: "j", action: "retry" }],
  ["projectsClient.context", () => projectsClient.context("p"), "projects_context", { projectId: "p" }],
  ["projectsClient.saveContribution", () => projectsClient.saveContribution("p", 4, { x: 1 }), "projects_save_contribution", { projectId: "p", expectedVersion: 4, contribution: { x: 1 } }],
  ["projectsClient.reportVersions", () => projectsClient.reportVersions("p"), "projects_report_versions", { projectId: "p" }],
  ["projectsClient.openWeb", () => projectsClient.openWeb("projects"), "projects_open_web", { target: "projects", projectId: null }],
  ["projectsClient.openWeb with id", () => projectsClient.openWeb("project", "p"), "projects_open_web", { target: "project", projectId: "p" }],
  ["projectsClient.openFolder", () => projectsClient.openFolder("l", "code"), "projects_open_folder", { linkId: "l", with: "code" }],

  ["settingsClient.storage", () => settingsClient.storage(), "settings_storage", {}],
  ["settingsClient.clearCollections", () => settingsClient.clearCollections(), "settings_clear_collections", {}],
  ["settingsClient.info", () => settingsClient.info(), "settings_info", {}],

  ["collectClient.git", () => collectClient.git("l", new Set(["a", "b"]), ["c"]), "collect_git", { linkId: "l", selected: ["a", "b"], attributePaths: ["c"] }],

  ["profileClient.overview", () => profileClient.overview(), "profile_overview", {}],

  ["bugReportClient.submit", () => bugReportClient.submit({ title: "t" }), "bug_report_submit", { draft: { title: "t" } }],
  ["bugReportClient.mine", () => bugReportClient.mine(), "bug_report_list", {}],

  ["reportClient.project", () => reportClient.project("p"), "report_project", { projectId: "p" }],
  ["reportClient.compare", () => reportClient.compare("p", "o"), "report_compare", { projectId: "p", otherId: "o" }],
  ["reportClient.addNote", () => reportClient.addNote("p", "r", "f", "k", "why", "new"), "report_add_note", { projectId: "p", repo: "r", findingId: "f", kind: "k", reason: "why", proposed: "new" }],
  ["reportClient.withdrawNote", () => reportClient.withdrawNote("n"), "report_withdraw_note", { noteId: "n" }],
  ["reportClient.ask", () => reportClient.ask("p", "q", [{ role: "user", content: "c" }]), "report_ask", { projectId: "p", question: "q", history: [{ role: "user", content: "c" }] }],
  ["reportClient.openWeb", () => reportClient.openWeb("reports"), "report_open_web", { target: "reports", id: null }],
  ["reportClient.openWeb with id", () => reportClient.openWeb("report", "r"), "report_open_web", { target: "report", id: "r" }],
  ["reportClient.localFolder", () => reportClient.localFolder("p"), "report_local_folder", { projectId: "p" }],
  ["reportClient.pickFolder", () => reportClient.pickFolder("p"), "report_pick_folder", { projectId: "p" }],
  ["reportClient.forgetFolder", () => reportClient.forgetFolder("p"), "report_forget_folder", { projectId: "p" }],
  ["reportClient.checkLocal", () => reportClient.checkLocal("p", "a.ts", 3, 9, "s", null), "report_check_local", { projectId: "p", path: "a.ts", startLine: 3, endLine: 9, citedSha256: "s", fileBlobSha: null }],
  ["reportClient.openInEditor", () => reportClient.openInEditor("p", "code", "a.ts", 3), "report_open_in_editor", { projectId: "p", editor: "code", path: "a.ts", line: 3 }],
];

describe("client objects", () => {
  it.each(table)("%s calls its command with its arguments", async (_name, call, command, args) => {
    await call();
    expect(t.calls).toEqual([{ name: command, args }]);
  });

  it("have the method counts of the twelve clients", () => {
    const counts = Object.fromEntries(
      Object.entries(clients)
        .filter(([name]) => name.endsWith("Client"))
        .map(([name, value]) => [name, Object.keys(value as object).length]),
    );
    expect(counts).toEqual({
      sampleClient: 2,
      sessionClient: 38,
      engClient: 22,
      workroomClient: 3,
      authoredClient: 21,
      simFilesClient: 6,
      captureClient: 4,
      projectsClient: 19,
      settingsClient: 3,
      collectClient: 4,
      profileClient: 1,
      bugReportClient: 2,
      reportClient: 11,
    });
  });

  it("cover every command but the offline sample's two", async () => {
    const commands = new Set(table.map(([, , command]) => command));
    commands.add("collect_list").add("collect_read").add("collect_read_many");
    expect(commands.size).toBe(130);
  });

  it("pass results through unchanged and reject with the native value", async () => {
    const body = { code: "auth_required", ref: "QUORIN-E1008", message: "sign in" };
    t.answer = ({ name }) => (name === "eng_list_tasks" ? Promise.resolve({ tasks: [1] }) : Promise.reject(body));
    await expect(engClient.listTasks()).resolves.toEqual({ tasks: [1] });
    await expect(engClient.start("a")).rejects.toBe(body);
  });
});

describe("the collector client", () => {
  it("keeps only the four listing members", async () => {
    t.answer = () =>
      Promise.resolve({ rootName: "r", files: [1], skipped: [], attributePaths: ["x"], extra: true, root: "/home/me" });
    await expect(collectClient.list("l")).resolves.toEqual({ rootName: "r", files: [1], skipped: [], attributePaths: ["x"] });
    expect(t.calls).toEqual([{ name: "collect_list", args: { linkId: "l" } }]);
  });

  it.each([
    ["a byte buffer", new Uint8Array([104, 105]).buffer],
    ["a byte array", new Uint8Array([104, 105])],
    ["a list of numbers", [104, 105]],
  ])("reads the same bytes from %s", async (_kind, answer) => {
    t.answer = () => Promise.resolve(answer);
    const bytes = await collectClient.read("l", "src/a.txt");
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([104, 105]);
    expect(t.calls).toEqual([{ name: "collect_read", args: { linkId: "l", path: "src/a.txt" } }]);
  });

  it("reads the entries of many files in the order asked", async () => {
    const refusal = new TextEncoder().encode('{"code":"io_error","message":"io error: gone"}');
    const entry = (kind: number, bytes: Uint8Array) => [kind, ...new Uint8Array(new Uint32Array([bytes.byteLength]).buffer), ...bytes];
    t.answer = () => Promise.resolve(new Uint8Array([...entry(0, new Uint8Array([104, 105])), ...entry(1, refusal), ...entry(0, new Uint8Array()), ...entry(2, new Uint8Array())]));
    const answers = await collectClient.readMany("l", ["a", "b", "c", "d"]);
    expect(answers).toEqual([
      { bytes: new Uint8Array([104, 105]) },
      { refused: { code: "io_error", message: "io error: gone" } },
      { bytes: new Uint8Array() },
      "later",
    ]);
    expect(t.calls).toEqual([{ name: "collect_read_many", args: { linkId: "l", paths: ["a", "b", "c", "d"] } }]);
  });

  it.each([
    ["fewer entries than paths", [0, 1, 0, 0, 0, 104], 2],
    ["an entry cut short", [0, 5, 0, 0, 0, 104], 1],
    ["bytes after the last entry", [0, 1, 0, 0, 0, 104, 9], 1],
  ])("refuses an answer of many files with %s", async (_kind, bytes, count) => {
    t.answer = () => Promise.resolve(new Uint8Array(bytes));
    await expect(collectClient.readMany("l", ["a", "b"].slice(0, count))).rejects.toThrow("Desktop answered with a cut list of files.");
  });

  it("refuses an answer that is no bytes", async () => {
    t.answer = () => Promise.resolve({ not: "bytes" });
    await expect(collectClient.read("l", "a")).rejects.toThrow("Desktop did not answer with file bytes.");
  });
});
