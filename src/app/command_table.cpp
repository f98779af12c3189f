#include "app/command_table.hpp"

#include "app/core_commands.hpp"
#include "attempt/attempt_commands.hpp"
#include "authored/authored_commands.hpp"
#include "capture/capture_commands.hpp"
#include "eng/eng_commands.hpp"
#include "eng/eng_handin_commands.hpp"
#include "passport/passport_commands.hpp"
#include "projects/projects_commands.hpp"
#include "service/service_commands.hpp"
#include "session/session_commands.hpp"

namespace quorin::commands {

// Each subsystem adds its own commands with their modes; this is the one place
// that puts the whole table together.
Table build_table() {
    Table table;
    core_commands::add(table);
    service_commands::add(table);
    eng_commands::add(table);
    eng_handin_commands::add(table);
    authored_commands::add(table);
    passport_commands::add(table);
    projects_commands::add(table);
    session_commands::add(table);
    capture_commands::add(table);
    attempt_commands::add(table);
    return table;
}

}  // namespace quorin::commands
