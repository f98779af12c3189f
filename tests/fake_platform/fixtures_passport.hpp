#pragma once

#include "fake_platform/fake_platform.hpp"

#include <nlohmann/json.hpp>

// The candidate's demo profile and passport. The profile starts without a display name
// (so the interface asks for one); a profile save and a project removal show in the
// next reads. Kept in the platform's shared state under "profile" and "passport".
namespace quorin::fake::passport_fixtures {

// The answer of GET /api/passport/export before any removal.
nlohmann::json passport_export();

void install(FakePlatform& platform);

}  // namespace quorin::fake::passport_fixtures
