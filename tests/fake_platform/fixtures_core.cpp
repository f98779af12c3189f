/*
 * Registers two fixed answers, the desktop configuration and the desktop version, neither with a
 * sign-in check.
 */
#include "fake_platform/fixtures_core.hpp"

namespace quorin::fake::core_fixtures {

void install(FakePlatform& platform) {
    // Read once and captured by value, so the platform's URL must already be final when install
    // runs.
    const std::string self = platform.url();
    platform.on("GET", "/api/desktop/config", [self](const RecordedRequest&, const std::smatch&) {
        return Reply::json(200, {{"supabaseUrl", self}, {"supabaseAnonKey", "fake-anon-key"}});
    });
    platform.on("GET", "/api/desktop/version",
                Reply::json(200, {{"minSupportedVersion", "0.1.0"}, {"latestVersion", "0.2.3"}, {"downloadUrl", nullptr}}));
}

}  // namespace quorin::fake::core_fixtures
