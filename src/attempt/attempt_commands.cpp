#include "attempt/attempt_commands.hpp"

#include "attempt/sim_files.hpp"

namespace quorin::attempt_commands {

using commands::Answer;
using commands::Args;
using commands::Mode;

void add(commands::Table& table) {
    table.add("sim_files_list", Mode::Async,
              [](const Args& a) -> Answer { return sim_files::to_json(sim_files::sim_files_list(a.string("attemptId"))); });
    table.add("sim_files_read", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        return sim_files::to_json(sim_files::sim_files_read(attempt_id, a.string("path")));
    });
    table.add("sim_files_write", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto path = a.string("path");
        const auto content = a.string("content");
        const auto base_sha256 = a.opt_string("baseSha256");
        return sim_files::to_json(sim_files::sim_files_write(attempt_id, path, content, base_sha256));
    });
    table.add("sim_files_record", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        sim_files::sim_files_record(attempt_id, a.record("event", sim_files::SimActivity::read));
        return json::Ordered(nullptr);
    });
    table.add("sim_files_manifest", Mode::Async, [](const Args& a) -> Answer {
        return sim_files::to_json(sim_files::sim_files_manifest(a.string("attemptId")));
    });
}

}  // namespace quorin::attempt_commands
