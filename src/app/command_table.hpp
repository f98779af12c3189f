#pragma once

#include "core/commands.hpp"

namespace quorin::commands {

// Every subsystem's commands with their modes: the table the dispatcher serves.
Table build_table();

}  // namespace quorin::commands
