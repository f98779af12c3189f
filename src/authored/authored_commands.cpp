#include "authored/authored_commands.hpp"

#include "authored/eng_freeze.hpp"

namespace quorin::authored_commands {

namespace {

using commands::Answer;
using commands::Args;
using commands::Mode;

}  // namespace

void add(commands::Table& table) {
    table.add("eng_authored_frozen", Mode::Sync, [](const Args& a) -> Answer {
        const auto record = eng_freeze::eng_authored_frozen(a.string("attemptId"));
        return record ? eng_freeze::to_json(*record) : json::Ordered(nullptr);
    });
    table.add("eng_authored_submit", Mode::Async, [](const Args& a) -> Answer {
        const auto attempt_id = a.string("attemptId");
        auto handoff = a.string_map("handoff");
        auto ai_use = a.string("aiUse");
        return eng_freeze::to_json(eng_freeze::eng_authored_submit(attempt_id, std::move(handoff), std::move(ai_use)));
    });
    table.add("eng_authored_local_receipts", Mode::Inline, [](const Args&) -> Answer {
        json::Ordered list = json::Ordered::array();
        for (const auto& receipt : eng_freeze::eng_authored_local_receipts()) list.push_back(eng_freeze::to_json(receipt));
        return list;
    });
}

}  // namespace quorin::authored_commands
