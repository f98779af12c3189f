#include "fake_platform/fake_platform.hpp"

namespace quorin::fake {

void install_defaults(FakePlatform& platform) {
    platform.on("GET", "/api/health", Reply::json(200, {{"ok", true}}));
    platform.on("GET", "/api/desktop/version",
                Reply::json(200, {{"minSupportedVersion", "0.1.0"}, {"latestVersion", "0.2.3"}, {"downloadUrl", nullptr}}));
}

}  // namespace quorin::fake
