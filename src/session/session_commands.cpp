#include "session/session_commands.hpp"

#include "session/recovery.hpp"
#include "session/session.hpp"
#include "session/submission.hpp"
#include "session/sync.hpp"

namespace quorin::session_commands {

void add(commands::Table& table) {
    using commands::Args;
    using commands::Mode;
    table.add("session_status", Mode::Sync, [](const Args&) { return to_json(session::session_status()); });
    table.add("recovery_status", Mode::Sync, [](const Args&) { return to_json(recovery::recovery_status()); });
    table.add("sync_status", Mode::Sync, [](const Args&) { return to_json(sync::status_view()); });
    table.add("get_receipt", Mode::Sync, [](const Args&) { return to_json(submission::get_receipt()); });
}

}  // namespace quorin::session_commands
