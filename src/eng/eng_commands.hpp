#pragma once

#include "core/commands.hpp"

// The commands of the engineering tasks.
namespace quorin::eng_commands {

void add(commands::Table& table);

}  // namespace quorin::eng_commands
