#pragma once

#include "fake_platform/fake_platform.hpp"

#include <nlohmann/json.hpp>

#include <string>

// The demo simulation session that the fake platform answers, also used by tests as
// the well-formed starting point of their own variations.
namespace quorin::fake::sim_fixtures {

inline constexpr const char* SESSION_ID = "sim-demo-0001";
// The invite code and the inbox invitation that lead to SESSION_ID.
inline constexpr const char* INVITE_CODE = "QRN-SIM-4821";
inline constexpr const char* INVITATION_ID = "inv-sim-0001";
// A second inbox invitation, leading to SECOND_SESSION_ID.
inline constexpr const char* SECOND_INVITATION_ID = "inv-sim-0002";
inline constexpr const char* SECOND_SESSION_ID = "sim-demo-0002";

// The whole-session answer of GET /api/sim/sessions/{id} for `id`, with the given
// state revision; keys in the order the platform sends them.
nlohmann::ordered_json full_session(const std::string& id = SESSION_ID, unsigned long long revision = 1);

// The answer of GET /api/sim/sessions/{id}/messages.
nlohmann::ordered_json messages();

// The answer of GET /api/sim/invitations/mine: two invitations, not in expiry order.
nlohmann::ordered_json inbox();

// Routes for the invitations (preview without sign-in, both accepts, the inbox), the
// whole session, consent, preflight, start, the state save, activity events, the chat,
// the test runner and the submission. The state is kept per session id in the
// platform's shared state under "sim": a save whose baseRevision is not the current
// revision answers 409 with the current one; a saved field shows in the next session
// read; consent and the start show there too; a posted message joins the conversation
// with a teammate's reply; the runner passes what it is sent; a second submission is
// already submitted.
void install(FakePlatform& platform);

}  // namespace quorin::fake::sim_fixtures
