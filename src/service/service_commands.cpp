/*
 * Binds the sign-in commands to the auth functions. Each handler reads its named arguments, makes
 * one auth call and shapes the answer. Where the call yields a value, that value is answered as
 * JSON; the others answer null, which tells the caller only that the call did not throw.
 */
#include "service/service_commands.hpp"

#include "service/auth.hpp"

namespace quorin::service_commands {

using commands::Args;
using commands::Mode;

void add(commands::Table& table) {
    table.add("auth_session", Mode::Sync, [](const Args&) -> commands::Answer {
        return auth::to_json(auth::auth_session());
    });
    table.add("auth_sign_out", Mode::Sync, [](const Args&) -> commands::Answer {
        auth::auth_sign_out();
        return json::Ordered(nullptr);
    });
    table.add("auth_complete_link", Mode::Sync, [](const Args& args) -> commands::Answer {
        auth::auth_complete_link(args.string("url"));
        return json::Ordered(nullptr);
    });
    table.add("auth_open_signup", Mode::Sync, [](const Args&) -> commands::Answer {
        auth::auth_open_signup();
        return json::Ordered(nullptr);
    });
    // The one Async entry here. Both arguments are read before the auth call, so a failure to read
    // either means no sign-in is attempted.
    table.add("auth_sign_in_password", Mode::Async, [](const Args& args) -> commands::Answer {
        const auto email = args.string("email");
        const auto password = args.string("password");
        return auth::to_json(auth::auth_sign_in_password(email, password));
    });
    table.add("auth_sign_in", Mode::Sync, [](const Args&) -> commands::Answer {
        auth::auth_sign_in();
        return json::Ordered(nullptr);
    });
}

}  // namespace quorin::service_commands
