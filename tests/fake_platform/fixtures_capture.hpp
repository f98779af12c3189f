#pragma once

#include "fake_platform/fake_platform.hpp"

#include <nlohmann/json.hpp>

// The candidate's bug reports and the cards of one registered capture session. Reports
// sent are kept in the platform's shared state under "bugReports" and listed newest first.
namespace quorin::fake::capture_fixtures {

// The platform's id of the capture session that has cards.
inline constexpr const char* CARDS_SESSION_ID = "5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c";

// The cards answer of CARDS_SESSION_ID.
nlohmann::json session_cards();

void install(FakePlatform& platform);

}  // namespace quorin::fake::capture_fixtures
