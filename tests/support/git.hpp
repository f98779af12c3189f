#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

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

// What git prints on its standard output; throws when it fails.
inline std::string git_output(const std::filesystem::path& folder, const std::string& args) {
    struct Close {
        void operator()(FILE* f) const { ::pclose(f); }
    };
    const auto command = git_command(folder, args) + " 2>/dev/null";
    std::unique_ptr<FILE, Close> pipe{::popen(command.c_str(), "r")};
    if (!pipe) throw std::runtime_error{"git " + args + " could not start"};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    if (::pclose(pipe.release()) != 0) throw std::runtime_error{"git " + args + " failed"};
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
