#pragma once

#include "core/commands.hpp"

// The agent-session capture and bug-report commands.
namespace quorin::capture_commands {

void add(commands::Table& table);

}  // namespace quorin::capture_commands
