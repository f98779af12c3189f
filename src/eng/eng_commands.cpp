#include "eng/eng_commands.hpp"

#include "eng/eng.hpp"
#include "eng/eng_drafts.hpp"

namespace quorin::eng_commands {

using commands::Answer;
using commands::Args;
using commands::Mode;

void add(commands::Table& table) {
    table.add("eng_open_workspace", Mode::Sync, [](const Args& a) -> Answer {
        eng::open_workspace(a.string("attemptId"));
        return json::Ordered(nullptr);
    });
    table.add("eng_draft_store", Mode::Sync, [](const Args& a) -> Answer {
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
