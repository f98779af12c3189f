#include "passport/passport_commands.hpp"

#include "passport/passport.hpp"
#include "service/platform_records.hpp"

namespace quorin::passport_commands {

namespace {

using commands::Answer;
using commands::Args;
using commands::Mode;

template <typename Record>
json::Ordered optional_record(const std::optional<Record>& record) {
    return record ? platform::to_json(*record) : json::Ordered(nullptr);
}

}  // namespace

void add(commands::Table& table) {
    table.add("get_profile", Mode::Async, [](const Args&) -> Answer { return optional_record(passport::get_profile()); });
    table.add("update_profile", Mode::Async, [](const Args& a) -> Answer {
        const auto display_name = a.string("displayName");
        const auto headline = a.string("headline");
        const auto role = a.string("role");
        return platform::to_json(passport::update_profile(display_name, headline, role));
    });
    table.add("get_passport", Mode::Async, [](const Args&) -> Answer { return optional_record(passport::get_passport()); });
    table.add("remove_project", Mode::Async,
              [](const Args& a) -> Answer { return json::Ordered(passport::remove_project(a.string("repo"))); });
    table.add("open_profile_web", Mode::Sync, [](const Args&) -> Answer {
        passport::open_profile_web();
        return json::Ordered(nullptr);
    });
    table.add("open_inbox_web", Mode::Inline, [](const Args&) -> Answer {
        passport::open_inbox_web();
        return json::Ordered(nullptr);
    });
}

}  // namespace quorin::passport_commands
