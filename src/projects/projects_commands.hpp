#pragma once

#include "core/commands.hpp"

// The linked-project commands.
namespace quorin::projects_commands {

void add(commands::Table& table);

}  // namespace quorin::projects_commands
