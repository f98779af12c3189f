/*
 * Binds the interface's command names to the session code. Each handler reads its arguments by
 * name, makes one call into a session module and turns the result into JSON for the answer. The
 * handlers capture nothing and keep no state, so whatever lasts between two commands lives in the
 * modules they call. None of them catches an exception: a refused gate or a failed request leaves
 * the handler as it was thrown.
 */
#include "session/session_commands.hpp"

#include "service/platform_records.hpp"
#include "session/chat.hpp"
#include "session/events.hpp"
#include "session/execution.hpp"
#include "session/inbox.hpp"
#include "session/recovery.hpp"
#include "session/sample.hpp"
#include "session/session.hpp"
#include "session/submission.hpp"
#include "session/sync.hpp"
#include "session/workspace.hpp"

namespace quorin::session_commands {

namespace {

using commands::Answer;
using commands::Args;
using commands::Mode;

}  // namespace

// The unqualified to_json calls are resolved through the namespace of the argument's type, so a
// new result type needs its to_json declared beside it. Lists go through platform::to_json_list,
// named in full.
void add(commands::Table& table) {
    table.add("session_status", Mode::Sync, [](const Args&) { return to_json(session::session_status()); });
    table.add("recovery_status", Mode::Sync, [](const Args&) { return to_json(recovery::recovery_status()); });
    table.add("sync_status", Mode::Sync, [](const Args&) { return to_json(sync::status_view()); });
    table.add("get_receipt", Mode::Sync, [](const Args&) { return to_json(submission::get_receipt()); });

    table.add("list_invitations", Mode::Async,
              [](const Args&) -> Answer { return platform::to_json_list(inbox::list_invitations()); });
    table.add("accept_invitation_by_id", Mode::Async, [](const Args& a) -> Answer {
        // Reading into locals first fixes the order of the reads; C++ leaves the order unspecified
        // when they are written as arguments of one call.
        const auto invitation_id = a.string("invitationId");
        const auto organization_name = a.string("organizationName");
        const auto simulation_title = a.string("simulationTitle");
        return to_json(inbox::accept_invitation_by_id(invitation_id, organization_name, simulation_title));
    });
    table.add("join_session", Mode::Async,
              [](const Args& a) -> Answer { return to_json(session::join_session(a.string("inviteToken"))); });
    // Has to succeed before begin_session, which throws Execution while consent_accepted is false.
    table.add("accept_consent", Mode::Async, [](const Args&) -> Answer { return to_json(session::accept_consent()); });
    table.add("sync_state", Mode::Async, [](const Args& a) -> Answer {
        // Both parts may be absent, and absence is passed on as an empty optional.
        const auto notes = a.opt_string("notes");
        const auto workspace_snapshot = a.opt_value("workspaceSnapshot");
        // The new revision is a bare number, so it is wrapped directly instead of going through a
        // to_json.
        return json::Ordered(session::sync_state(notes, workspace_snapshot));
    });
    // Blocks through all provisioning steps. If two calls overlap and the first succeeds, the
    // second waits, finds the state Active and throws "session already started"; if the first
    // fails before activation, the state is still Joined and the second runs every step again.
    table.add("begin_session", Mode::Async, [](const Args&) -> Answer { return to_json(session::begin_session()); });

    table.add("list_stakeholders", Mode::Async,
              [](const Args&) -> Answer { return platform::to_json_list(chat::list_stakeholders()); });
    table.add("list_messages", Mode::Async,
              [](const Args&) -> Answer { return platform::to_json_list(chat::list_messages()); });
    table.add("send_message", Mode::Async, [](const Args& a) -> Answer {
        const auto stakeholder_id = a.string("stakeholderId");
        const auto text = a.string("text");
        return platform::to_json_list(chat::send_message(stakeholder_id, text));
    });

    table.add("append_event", Mode::Async, [](const Args& a) -> Answer {
        // The record's own read function is handed over to decode the argument, so the field rules
        // stay with the type.
        return json::Ordered(events::append_event(a.record("event", events::FrontendEvent::read)));
    });
    table.add("get_events", Mode::Sync, [](const Args&) -> Answer { return platform::to_json_list(events::get_events()); });

    table.add("sync_now", Mode::Async, [](const Args&) -> Answer { return to_json(sync::sync_now()); });
    table.add("resolve_sync_conflict", Mode::Async,
              [](const Args& a) -> Answer { return to_json(sync::resolve_sync_conflict(a.string("strategy"))); });
    table.add("run_tests", Mode::Async, [](const Args&) -> Answer { return to_json(execution::run_tests()); });
    table.add("workspace_fingerprint", Mode::Sync,
              [](const Args&) -> Answer { return json::Ordered(execution::workspace_fingerprint()); });
    table.add("submit", Mode::Async, [](const Args& a) -> Answer {
        const auto handoff = a.value("handoff");
        const auto external_ai_disclosed = a.boolean("externalAiDisclosed");
        return to_json(submission::submit(handoff, external_ai_disclosed));
    });
    table.add("sample_checks", Mode::Async, [](const Args&) -> Answer { return to_json(sample::sample_checks()); });
    // The content to test comes with the call, whereas run_tests takes no argument.
    table.add("sample_run_tests", Mode::Async,
              [](const Args& a) -> Answer { return to_json(sample::sample_run_tests(a.string("content"))); });

    table.add("list_files", Mode::Sync, [](const Args&) -> Answer { return platform::to_json_list(workspace::list_files()); });
    table.add("read_file", Mode::Inline,
              [](const Args& a) -> Answer { return to_json(workspace::read_file(a.string("path"))); });
    table.add("write_file", Mode::Sync, [](const Args& a) -> Answer {
        return to_json(workspace::write_file(a.record("req", workspace::WriteRequest::read)));
    });
}

}  // namespace quorin::session_commands
