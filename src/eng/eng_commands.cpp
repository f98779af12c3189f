/*
 * Registers the engineering task, workroom and local draft commands in the table that add is
 * given. Each entry pairs a command name and a mode with a lambda that reads its named arguments,
 * calls one function of eng or eng_drafts and turns the result into JSON. The lambdas handle no
 * errors themselves: an exception from reading an argument or from the called function passes
 * straight through to whoever runs the command. They capture nothing, so they depend on no state
 * of add.
 */
#include "eng/eng_commands.hpp"

#include "eng/eng.hpp"
#include "eng/eng_drafts.hpp"

namespace quorin::eng_commands {

namespace {

using commands::Answer;
using commands::Args;
using commands::Mode;

// An absent text becomes JSON null and a present one a JSON string, so an empty string still
// arrives as a string and can be told from no answer.
json::Ordered text_or_null(const std::optional<std::string>& text) {
    return text ? json::Ordered(*text) : json::Ordered(nullptr);
}

}  // namespace

void add(commands::Table& table) {
    table.add("eng_list_tasks", Mode::Async, [](const Args&) -> Answer { return eng::to_json(eng::eng_list_tasks()); });
    table.add("eng_redeem_code", Mode::Async,
              [](const Args& a) -> Answer { return eng::to_json(eng::eng_redeem_code(a.string("code"))); });
    table.add("eng_accept_invitation", Mode::Async, [](const Args& a) -> Answer {
        return json::Ordered(eng::eng_accept_invitation(a.string("invitationId")));
    });
    table.add("eng_open_attempt", Mode::Async,
              [](const Args& a) -> Answer { return eng::to_json(eng::eng_open_attempt(a.string("attemptId"))); });
    table.add("eng_start", Mode::Async,
              [](const Args& a) -> Answer { return eng::to_json(eng::eng_start(a.string("attemptId"))); });
    table.add("eng_record_consent", Mode::Async,
              [](const Args& a) -> Answer { return eng::to_json(eng::eng_record_consent(a.string("attemptId"))); });
    table.add("eng_confirm_setup", Mode::Async, [](const Args& a) -> Answer {
        // Read before the call because C++ leaves the evaluation order of a call's arguments
        // unspecified; with one read left in the call, attemptId is looked up before code.
        const auto attempt_id = a.string("attemptId");
        return eng::to_json(eng::eng_confirm_setup(attempt_id, a.string("code")));
    });
    table.add("eng_prepare_workspace", Mode::Async,
              [](const Args& a) -> Answer { return eng::to_json(eng::eng_prepare_workspace(a.string("attemptId"))); });
    table.add("eng_open_workspace", Mode::Sync, [](const Args& a) -> Answer {
        eng::open_workspace(a.string("attemptId"));
        return json::Ordered(nullptr);
    });
    table.add("eng_save_draft", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto field = a.string("field");
        const auto body = a.string("body");
        const auto base_revision = a.u64("baseRevision");
        return eng::to_json(eng::eng_save_draft(attempt_id, field, body, base_revision));
    });
    table.add("eng_acknowledge_update", Mode::Async,
              [](const Args& a) -> Answer { return text_or_null(eng::eng_acknowledge_update(a.string("attemptId"))); });
    table.add("eng_send_message", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        return eng::to_json(eng::eng_send_message(attempt_id, a.string("body")));
    });
    table.add("eng_get_report", Mode::Async, [](const Args& a) -> Answer {
        // The report is optional, so the empty case has to be answered as null before the value is
        // dereferenced for to_json.
        const auto report = eng::eng_get_report(a.string("attemptId"));
        return report ? eng::to_json(*report) : json::Ordered(nullptr);
    });
    table.add("workroom_open", Mode::Async,
              [](const Args& a) -> Answer { return json::Ordered(eng::workroom_open(a.string("code"))); });
    table.add("workroom_list", Mode::Async, [](const Args&) -> Answer { return json::Ordered(eng::workroom_list()); });
    table.add("eng_draft_store", Mode::Sync, [](const Args& a) -> Answer {
        // All five arguments are read before the store is called, so a read that throws leaves the
        // journal untouched.
        const auto attempt_id = a.string("attemptId");
        const auto field = a.string("field");
        const auto body = a.string("body");
        const auto base_revision = a.u64("baseRevision");
        const auto accepted = a.boolean("accepted");
        return eng_drafts::to_json(eng_drafts::eng_draft_store(attempt_id, field, body, base_revision, accepted));
    });
    table.add("eng_drafts_local", Mode::Sync, [](const Args& a) -> Answer {
        return eng_drafts::to_json(eng_drafts::eng_drafts_local(a.string("attemptId")));
    });
}

}  // namespace quorin::eng_commands
