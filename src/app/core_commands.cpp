/*
 * Binds command names to the settings, diagnostics, version and link functions by adding one small
 * lambda per name to the caller's table. Each lambda ignores its arguments, calls a single
 * function and turns the result into JSON, so no state is kept here. The version gate is
 * registered as Async, the others as Sync.
 */
#include "app/core_commands.hpp"

#include "app/assignment_link.hpp"
#include "app/diagnostics.hpp"
#include "app/settings.hpp"
#include "app/workroom_open_link.hpp"
#include "core/version.hpp"

namespace quorin::core_commands {

void add(commands::Table& table) {
    using commands::Answer;
    using commands::Args;
    using commands::Mode;
    table.add("settings_info", Mode::Sync,
              [](const Args&) -> Answer { return settings::to_json(settings::settings_info()); });
    table.add("settings_storage", Mode::Sync,
              [](const Args&) -> Answer { return settings::to_json(settings::settings_storage()); });
    table.add("settings_clear_collections", Mode::Sync,
              [](const Args&) -> Answer { return json::Ordered(settings::settings_clear_collections()); });
    table.add("diagnostics", Mode::Sync,
              [](const Args&) -> Answer { return diagnostics::to_json(diagnostics::diagnostics()); });
    table.add("check_client_version", Mode::Async,
              [](const Args&) -> Answer { return version::to_json(version::fetch_gate()); });
    table.add("assignment_link_take", Mode::Sync,
              [](const Args&) -> Answer { return json::or_null(assignment_link::take()); });
    // Taking empties the cell, so a repeated call answers null until another link has arrived.
    table.add("workroom_open_link_take", Mode::Sync,
              [](const Args&) -> Answer { return json::or_null(workroom_open_link::take()); });
}

}  // namespace quorin::core_commands
