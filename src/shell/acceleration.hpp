#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace quorin::shell {

// Without a GPU's render node the only GL is a software rasteriser, which draws more
// slowly and holds more memory than drawing without GL at all.
inline WebKitHardwareAccelerationPolicy acceleration_policy() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator{"/dev/dri", ec})
        if (e.path().filename().string().rfind("renderD", 0) == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

}  // namespace quorin::shell
