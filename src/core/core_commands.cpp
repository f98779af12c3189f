#include "core/core_commands.hpp"

namespace quorin::core_commands {

void add(commands::Table& table) {
    (void)table;
}

}  // namespace quorin::core_commands
