#pragma once

#include "core/commands.hpp"

// The commands of the service client and sign-in.
namespace quorin::service_commands {

void add(commands::Table& table);

}  // namespace quorin::service_commands
