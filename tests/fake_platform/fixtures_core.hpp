#pragma once

#include "fake_platform/fake_platform.hpp"

// The demo answers of the platform's desktop endpoints (configuration and version).
namespace quorin::fake::core_fixtures {

// Identity-service settings pointing at the fake platform itself.
void install(FakePlatform& platform);

}  // namespace quorin::fake::core_fixtures
