/*
 * Registers the preview, upload and submit commands, each of which reads its arguments by name,
 * calls the matching eng function and answers with its result as JSON; eng_submit reads its three
 * arguments into locals first, which fixes the order of the reads.
 */
#include "eng/eng_handin_commands.hpp"

#include "eng/eng_handin.hpp"

namespace quorin::eng_handin_commands {

using commands::Answer;
using commands::Args;
using commands::Mode;

void add(commands::Table& table) {
    table.add("eng_package_preview", Mode::Inline, [](const Args& a) -> Answer {
        return eng_package::to_json(eng::eng_package_preview(a.string("attemptId")));
    });
    table.add("eng_upload_package", Mode::Async,
              [](const Args& a) -> Answer { return eng::to_json(eng::eng_upload_package(a.string("attemptId"))); });
    table.add("eng_submit", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        const auto upload_id = a.string("uploadId");
        const auto answers = a.string_map("answers");
        return eng::to_json(eng::eng_submit(attempt_id, upload_id, answers));
    });
}

}  // namespace quorin::eng_handin_commands
