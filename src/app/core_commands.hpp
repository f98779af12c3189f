#pragma once

#include "core/commands.hpp"

// The commands of the application core: settings, diagnostics, version gate and the
// deep-link take commands.
namespace quorin::core_commands {

void add(commands::Table& table);

}  // namespace quorin::core_commands
