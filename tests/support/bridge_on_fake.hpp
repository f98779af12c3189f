#pragma once

#include "fake_platform/fake_platform.hpp"
#include "support/bridge_process.hpp"
#include "support/signed_in.hpp"
#include "support/temp_home.hpp"

#include <filesystem>

namespace quorin::test {

// A dev bridge in a fresh home that has a Documents folder, pointed at a fake platform
// with the demo platform's routes. Tests that drive commands as the interface would
// derive from it.
struct BridgeOnFake {
    TempHome home;
    fake::FakePlatform platform;
    // Before the bridge starts, which takes its environment and folders as they are then.
    const bool pointed = [this] {
        std::filesystem::create_directories(home.path() / "Documents");
        fake::install_defaults(platform);
        point_at(platform);
        return true;
    }();
    BridgeProcess bridge;
};

}  // namespace quorin::test
