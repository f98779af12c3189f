#pragma once

#include "core/commands.hpp"

// The commands of the authored-task workspace.
namespace quorin::authored_commands {

void add(commands::Table& table);

}  // namespace quorin::authored_commands
