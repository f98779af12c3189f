#pragma once

#include "support/eventually.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace quorin::test {

// Fake programs (shell scripts) in a folder of their own, for runtimes and editors that
// the program looks up on its search path. Each records its process id, then its
// arguments, one call per line joined by "|".
class FakePrograms {
public:
    FakePrograms() {
        // A folder of its own, leaving HOME and the XDG folders as the test set them.
        std::string templ = (std::filesystem::temp_directory_path() / "quorin-fake-bin-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error{"mkdtemp failed"};
        m_root = templ;
        m_dir = m_root / "bin";
        std::filesystem::create_directories(m_dir);
        if (const char* path = std::getenv("PATH")) m_saved_path = path;
    }
    ~FakePrograms() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        if (m_saved_path) ::setenv("PATH", m_saved_path->c_str(), 1);
        else ::unsetenv("PATH");
    }
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }
    std::filesystem::path path(const std::string& name) const { return m_dir / name; }

    // `body` runs after the arguments are recorded; only shell built-ins and absolute
    // paths work in it, since the search path holds only this folder.
    void add(const std::string& name, const std::string& body) const {
        const auto file = path(name);
        std::ofstream{file} << "#!/bin/sh\n"
                            << "echo $$ >> '" << pids_file(name).string() << "'\n"
                            << "line=''; sep=''; for a in \"$@\"; do line=\"$line$sep$a\"; sep='|'; done\n"
                            << "printf '%s\\n' \"$line\" >> '" << calls_file(name).string() << "'\n"
                            << body << "\n";
        ::chmod(file.c_str(), 0755);
    }

    // A body that never ends by itself: it records its own process id and that of a
    // child it starts, then waits.
    std::string sleeper() const {
        const auto pids = (m_dir / "sleepers").string();
        return "echo $$ >> '" + pids + "'\n/bin/sleep 60 &\necho $! >> '" + pids + "'\nwait";
    }

    // True when no process a sleeper recorded is still running. A process of ours that
    // has ended but was never reaped counts as running. A killed process dies a moment
    // after the signal is sent, so this asks again for a while.
    bool sleepers_gone() const {
        return eventually([&] { return sleepers_gone_now(); });
    }

    std::vector<std::string> calls(const std::string& name) const {
        std::vector<std::string> out;
        std::ifstream in{calls_file(name)};
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // The process ids of the calls of `name`, oldest first.
    std::vector<pid_t> pids(const std::string& name) const {
        std::vector<pid_t> out;
        std::ifstream in{pids_file(name)};
        for (pid_t pid; in >> pid;) out.push_back(pid);
        return out;
    }

    // Makes this folder the whole search path of the test process.
    void use() const { ::setenv("PATH", m_dir.c_str(), 1); }

private:
    bool sleepers_gone_now() const {
        std::ifstream in{m_dir / "sleepers"};
        for (std::string pid; std::getline(in, pid);) {
            std::ifstream stat{"/proc/" + pid + "/stat"};
            std::string text;
            if (!std::getline(stat, text)) continue;
            std::istringstream fields{text.substr(text.rfind(')') + 2)};
            char state = 0;
            long parent = 0;
            fields >> state >> parent;
            if (state != 'Z' || parent == ::getpid()) return false;
        }
        return true;
    }

    std::filesystem::path calls_file(const std::string& name) const { return m_root / (name + ".calls"); }
    std::filesystem::path pids_file(const std::string& name) const { return m_root / (name + ".pids"); }

    std::filesystem::path m_root;
    std::filesystem::path m_dir;
    std::optional<std::string> m_saved_path;
};

}  // namespace quorin::test
