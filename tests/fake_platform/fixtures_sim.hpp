#pragma once

#include "fake_platform/fake_platform.hpp"

#include <nlohmann/json.hpp>

#include <string>

// The demo simulation session that the fake platform answers, also used by tests as
// the well-formed starting point of their own variations.
namespace quorin::fake::sim_fixtures {

inline constexpr const char* SESSION_ID = "sim-demo-0001";

// The whole-session answer of GET /api/sim/sessions/{id} for `id`, with the given
// state revision; keys in the order the platform sends them.
nlohmann::ordered_json full_session(const std::string& id = SESSION_ID, unsigned long long revision = 1);

// The answer of GET /api/sim/sessions/{id}/messages.
nlohmann::ordered_json messages();

// Routes for the whole session, the state save, the chat list and the submission.
// The state is kept per session id in the platform's shared state under "sim": a save
// whose baseRevision is not the current revision answers 409 with the current one; a
// saved field shows in the next session read; a second submission is already submitted.
void install(FakePlatform& platform);

}  // namespace quorin::fake::sim_fixtures
