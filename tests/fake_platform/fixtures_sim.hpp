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

}  // namespace quorin::fake::sim_fixtures
