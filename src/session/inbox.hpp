#pragma once

#include "service/platform_records.hpp"
#include "session/session.hpp"

#include <string>
#include <vector>

// The candidate's invitation inbox on the platform, and joining from it.
namespace quorin::inbox {

// The waiting invitations, ascending by "expiresAt" (stable). No session gate.
std::vector<platform::InboxInvitation> list_invitations();

// Accepts one invitation of the inbox and joins its session. The id is sent trimmed
// and otherwise as given; the two texts name the session until the platform's own.
session::SessionInfo accept_invitation_by_id(const std::string& invitation_id, const std::string& organization_name,
                                             const std::string& simulation_title);

}  // namespace quorin::inbox
