#pragma once

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quorin::test {

// Runs the machine's git in `folder` with a fixed identity and default branch "main";
// throws when it fails. `args` is shell text, so keep fixture names plain.
inline void git(const std::filesystem::path& folder, const std::string& args) {
    const auto command = fmt::format(
        "cd '{}' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c user.name=Tester "
        "-c user.email=tester@example.com -c init.defaultBranch=main -c commit.gpgsign=false {} >/dev/null 2>&1",
        folder.string(), args);
    if (std::system(command.c_str()) != 0) throw std::runtime_error{"git " + args + " failed"};
}

}  // namespace quorin::test
