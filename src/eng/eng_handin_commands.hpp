#pragma once

#include "core/commands.hpp"

// The commands that hand in an engineering attempt: preview, upload and submit.
namespace quorin::eng_handin_commands {

void add(commands::Table& table);

}  // namespace quorin::eng_handin_commands
