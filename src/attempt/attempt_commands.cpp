/*
 * Connects the attempt's file commands and the preflight commands to their functions. Each lambda
 * reads its named arguments, calls one function and answers with that function's JSON, or with
 * null where there is nothing to return. The editor and web commands are registered as Sync, the
 * file operations and the preflight run as Async.
 */
#include "attempt/attempt_commands.hpp"

#include "attempt/eng_preflight.hpp"
#include "attempt/sim_files.hpp"

namespace quorin::attempt_commands {

using commands::Answer;
using commands::Args;
using commands::Mode;

void add(commands::Table& table) {
    table.add("sim_files_list", Mode::Async,
              [](const Args& a) -> Answer { return sim_files::to_json(sim_files::sim_files_list(a.string("attemptId"))); });
    table.add("sim_files_read", Mode::Async, [](const Args& a) -> Answer {
        // Read into a local first because C++ leaves the order of evaluation inside an argument
        // list open; this way the arguments are read in a fixed order. The lambdas below do the
        // same.
        const auto attempt_id = a.string("attemptId");
        return sim_files::to_json(sim_files::sim_files_read(attempt_id, a.string("path")));
    });
    table.add("sim_files_write", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto path = a.string("path");
        const auto content = a.string("content");
        // The one optional argument here, read with opt_string where the others use string.
        const auto base_sha256 = a.opt_string("baseSha256");
        return sim_files::to_json(sim_files::sim_files_write(attempt_id, path, content, base_sha256));
    });
    table.add("sim_files_record", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        // The event is turned into a typed value by the reader passed along, so the argument's
        // name and its reader stay together.
        sim_files::sim_files_record(attempt_id, a.record("event", sim_files::SimActivity::read));
        // The function returns nothing, but a command has to give an Answer, so it is an explicit
        // JSON null.
        return json::Ordered(nullptr);
    });
    table.add("sim_files_manifest", Mode::Async, [](const Args& a) -> Answer {
        return sim_files::to_json(sim_files::sim_files_manifest(a.string("attemptId")));
    });
    table.add("sim_files_seal", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        // Not const, unlike its neighbours, because it is moved into the call below; a const local
        // would be copied instead.
        auto handoff = a.string_map("handoff");
        auto ai_use = a.string("aiUse");
        const auto reviewed = a.record("reviewed", sim_files::read_reviewed);
        return sim_files::to_json(sim_files::sim_files_seal(attempt_id, std::move(handoff), std::move(ai_use), reviewed));
    });
    table.add("eng_authored_preflight", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto runtime = a.string("runtime");
        const auto runtime_label = a.string("runtimeLabel");
        const auto test_command = a.string("testCommand");
        return eng_preflight::to_json(
            eng_preflight::eng_authored_preflight(attempt_id, runtime, runtime_label, test_command));
    });
    table.add("eng_editors", Mode::Sync,
              [](const Args&) -> Answer { return eng_preflight::to_json(eng_preflight::eng_editors()); });
    table.add("eng_open_in_editor", Mode::Sync, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        // The editor's name is passed on as received; eng_open_in_editor decides which names it
        // accepts.
        eng_preflight::eng_open_in_editor(attempt_id, a.string("editor"));
        return json::Ordered(nullptr);
    });
    table.add("eng_open_web_attempt", Mode::Sync, [](const Args& a) -> Answer {
        eng_preflight::eng_open_web_attempt(a.string("attemptId"));
        return json::Ordered(nullptr);
    });
}

}  // namespace quorin::attempt_commands
