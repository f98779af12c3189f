#pragma once

#include "core/commands.hpp"

// The commands of the attempt's files and of the preflight checks.
namespace quorin::attempt_commands {

void add(commands::Table& table);

}  // namespace quorin::attempt_commands
