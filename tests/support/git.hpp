#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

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

// What the machine's git prints in `folder` for `args` (which should ask for "-z"), cut at
// every NUL. It reads the user's configuration of the test's HOME, as the app does, and
// not the machine's system file.
inline std::vector<std::string> git_z_output(const std::filesystem::path& folder, const std::string& args) {
    const auto command = fmt::format("cd '{}' && GIT_CONFIG_NOSYSTEM=1 git {} 2>/dev/null", folder.string(), args);
    std::string bytes;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
        ::pclose(pipe);
    }
    std::vector<std::string> out;
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        out.push_back(bytes.substr(start, end - start));
    return out;
}

}  // namespace quorin::test
