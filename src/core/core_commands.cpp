/*
 * Registers three settings commands in Sync mode and the client version check in Async mode. The
 * handlers ignore their arguments and wrap what the settings and version functions return as a
 * JSON answer; they catch nothing, so an exception reaches whoever runs the command.
 */
#include "core/core_commands.hpp"

#include "core/settings.hpp"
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
    table.add("check_client_version", Mode::Async,
              [](const Args&) -> Answer { return version::to_json(version::fetch_gate()); });
}

}  // namespace quorin::core_commands
