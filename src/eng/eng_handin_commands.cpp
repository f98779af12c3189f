#include "eng/eng_handin_commands.hpp"

#include "eng/eng_handin.hpp"

namespace quorin::eng_handin_commands {

using commands::Answer;
using commands::Args;
using commands::Mode;

void add(commands::Table& table) {
    table.add("eng_package_preview", Mode::Inline, [](const Args& a) -> Answer {
        return eng_package::to_json(eng::eng_package_preview(a.string("attemptId")));
    });
}

}  // namespace quorin::eng_handin_commands
