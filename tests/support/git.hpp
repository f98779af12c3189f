#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorin::test {

// The command line that runs the machine's git in `folder` with a fixed identity and
// default branch "main", and no configuration of the machine or the user.
inline std::string git_command(const std::filesystem::path& folder, const std::string& args) {
    return fmt::format(
        "cd '{}' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c user.name=Tester "
        "-c user.email=tester@example.com -c init.defaultBranch=main -c commit.gpgsign=false "
        "-c protocol.file.allow=always {}",
        folder.string(), args);
}

// Runs git in `folder`; throws when it fails. `args` is shell text, so keep fixture
// names plain or quote them.
inline void git(const std::filesystem::path& folder, const std::string& args) {
    const auto command = git_command(folder, args) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error{"git " + args + " failed"};
}

namespace detail {

// What `command` prints on its standard output, and whether it ended well.
inline std::pair<std::string, bool> run_output(const std::string& command) {
    struct Close {
        void operator()(FILE* f) const { ::pclose(f); }
    };
    std::unique_ptr<FILE, Close> pipe{::popen(command.c_str(), "r")};
    if (!pipe) return {{}, false};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    return {std::move(out), ::pclose(pipe.release()) == 0};
}

}  // namespace detail

// What git prints on its standard output; throws when it fails.
inline std::string git_output(const std::filesystem::path& folder, const std::string& args) {
    auto [out, ok] = detail::run_output(git_command(folder, args) + " 2>/dev/null");
    if (!ok) throw std::runtime_error{"git " + args + " failed"};
    return out;
}

// What the machine's git prints in `folder` for `args` (which should ask for "-z"), cut at
// every NUL, whether or not git ends well (check-ignore ends with 1 when nothing is
// ignored). It reads the user's configuration of the test's HOME, as the app does, and
// not the machine's system file.
inline std::vector<std::string> git_z_output(const std::filesystem::path& folder, const std::string& args) {
    const auto bytes =
        detail::run_output(fmt::format("cd '{}' && GIT_CONFIG_NOSYSTEM=1 git {} 2>/dev/null", folder.string(), args))
            .first;
    std::vector<std::string> out;
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        out.push_back(bytes.substr(start, end - start));
    return out;
}

// The number of tracked paths whose working-tree state differs from the index, as
// `git status --porcelain=v2` tells them (conflicts included), without letting git
// refresh the index it reports on.
inline int git_modified_count(const std::filesystem::path& folder) {
    const auto status = git_output(folder, "--no-optional-locks status --porcelain=v2");
    int count = 0;
    for (std::size_t start = 0; start < status.size();) {
        auto end = status.find('\n', start);
        if (end == std::string::npos) end = status.size();
        const auto line = status.substr(start, end - start);
        if (line.starts_with("u ") || ((line.starts_with("1 ") || line.starts_with("2 ")) && line.size() > 3 && line[3] != '.'))
            ++count;
        start = end + 1;
    }
    return count;
}

}  // namespace quorin::test
