#pragma once

#include "core/commands.hpp"

// The profile and passport commands.
namespace quorin::passport_commands {

void add(commands::Table& table);

}  // namespace quorin::passport_commands
