/*
 * Lists the signed-in user's invitations and turns an accepted one into the current session,
 * passing the session id from the platform's answer on to the session code.
 */
#include "session/inbox.hpp"

#include "core/text.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"

namespace quorin::inbox {

std::vector<platform::InboxInvitation> list_invitations() {
    auth::require_signed_in("sign in first, then open your inbox");
    auto invitations = platform::Platform{}.list_invitations();
    platform::sort_inbox(invitations);
    return invitations;
}

session::SessionInfo accept_invitation_by_id(const std::string& invitation_id, const std::string& organization_name,
                                             const std::string& simulation_title) {
    // Both gates come before the request, so a refusal here leaves the invitation unaccepted on
    // the platform.
    session::require_idle();
    auth::require_signed_in("sign in first, then accept an invitation");
    const auto accepted = platform::Platform{}.accept_invitation_by_id(std::string{text::trim(invitation_id)});
    return session::take_session(accepted.session_id, simulation_title, organization_name);
}

}  // namespace quorin::inbox
