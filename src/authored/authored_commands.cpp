/*
 * Binds the command names of the authored-task workspace to functions of eng_authored and
 * eng_freeze. Each handler takes its arguments by key, passes them to one function and turns the
 * result into JSON: a platform value is wrapped as it is, a record goes through the to_json of its
 * own namespace. Commands that send requests are Async because their functions block until the
 * network answers; those on local state, such as the outbox and the files status, are Sync or
 * Inline.
 */
#include "authored/authored_commands.hpp"

#include "authored/eng_authored.hpp"
#include "authored/eng_freeze.hpp"
#include "eng/eng_records.hpp"

namespace quorin::authored_commands {

namespace {

using commands::Answer;
using commands::Args;
using commands::Mode;

}  // namespace

// The handlers capture nothing, so they stay valid after this returns and share no state here.
// Command names and argument keys are plain text that the caller must match exactly, so renaming
// one here means renaming it there too.
void add(commands::Table& table) {
    table.add("eng_authored_view", Mode::Async,
              [](const Args& a) -> Answer { return json::Ordered(eng_authored::eng_authored_view(a.string("attemptId"))); });
    table.add("eng_authored_action", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto action = a.string("action");
        // A call that leaves the flag out counts as false, so going on without the check has to be
        // asked for.
        const auto continue_without_check = a.opt_boolean("continueWithoutCheck").value_or(false);
        return json::Ordered(eng_authored::eng_authored_action(attempt_id, action, continue_without_check));
    });
    table.add("eng_authored_prepare", Mode::Async,
              [](const Args& a) -> Answer { return eng::to_json(eng_authored::eng_authored_prepare(a.string("attemptId"))); });
    table.add("eng_authored_local", Mode::Sync, [](const Args& a) -> Answer {
        return eng_authored::to_json(eng_authored::eng_authored_local(a.string("attemptId")));
    });
    table.add("eng_authored_outbox", Mode::Sync, [](const Args& a) -> Answer {
        return eng_authored::to_json(eng_authored::eng_authored_outbox(a.string("attemptId")));
    });
    table.add("eng_authored_save_handoff", Mode::Sync, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        // Not const, unlike the id: a std::move from a const value would quietly copy the map and
        // the text.
        auto handoff = a.string_map("handoff");
        auto ai_use = a.string("aiUse");
        return json::Ordered(eng_authored::eng_authored_save_handoff(attempt_id, std::move(handoff), std::move(ai_use)));
    });
    // Sends nothing, so a pending answer here starts no upload; that takes
    // eng_authored_sync_files.
    table.add("eng_authored_files_status", Mode::Inline, [](const Args& a) -> Answer {
        return eng_authored::to_json(eng_authored::eng_authored_files_status(a.string("attemptId")));
    });
    table.add("eng_authored_sync_files", Mode::Async, [](const Args& a) -> Answer {
        return eng_authored::to_json(eng_authored::eng_authored_sync_files(a.string("attemptId")));
    });
    // Async for either choice: with no conflict open this runs as a sync, which may send requests.
    table.add("eng_authored_resolve_files", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto choice = a.string("choice");
        return eng_authored::to_json(eng_authored::eng_authored_resolve_files(attempt_id, choice));
    });
    table.add("eng_authored_report", Mode::Async,
              [](const Args& a) -> Answer { return json::Ordered(eng_authored::eng_authored_report(a.string("attemptId"))); });
    table.add("eng_authored_collaboration", Mode::Async, [](const Args& a) -> Answer {
        return json::Ordered(eng_authored::eng_authored_collaboration(a.string("attemptId")));
    });
    table.add("eng_authored_team", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto teammate_id = a.string("teammateId");
        const auto body = a.string("body");
        const auto client_msg_id = a.string("clientMsgId");
        return json::Ordered(eng_authored::eng_authored_team(attempt_id, teammate_id, body, client_msg_id));
    });
    table.add("eng_authored_terminal", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto input = a.string("input");
        return json::Ordered(eng_authored::eng_authored_terminal(attempt_id, input));
    });
    table.add("eng_authored_run_tests", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto purpose = a.string("purpose");
        return json::Ordered(eng_authored::eng_authored_run_tests(attempt_id, purpose));
    });
    table.add("eng_authored_frozen", Mode::Sync, [](const Args& a) -> Answer {
        const auto record = eng_freeze::eng_authored_frozen(a.string("attemptId"));
        // No record is an ordinary answer, given as JSON null, so the caller must test for null
        // before reading members.
        return record ? eng_freeze::to_json(*record) : json::Ordered(nullptr);
    });
    table.add("eng_authored_submit", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        auto handoff = a.string_map("handoff");
        auto ai_use = a.string("aiUse");
        return eng_freeze::to_json(eng_freeze::eng_authored_submit(attempt_id, std::move(handoff), std::move(ai_use)));
    });
    table.add("eng_authored_local_receipts", Mode::Inline, [](const Args&) -> Answer {
        // Made an array from the start so that no receipts answers [] and not null, which a
        // default value would give.
        json::Ordered list = json::Ordered::array();
        for (const auto& receipt : eng_freeze::eng_authored_local_receipts()) list.push_back(eng_freeze::to_json(receipt));
        return list;
    });
}

}  // namespace quorin::authored_commands
