#pragma once

#include "core/commands.hpp"

namespace quorin::session_commands {

// The simulation-session commands.
void add(commands::Table& table);

}  // namespace quorin::session_commands
