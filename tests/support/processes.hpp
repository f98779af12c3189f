#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorin::test {

// One line of /proc/<pid>/stat, the fields the tests look at.
struct ProcessStat {
    pid_t pid = 0;
    char state = '?';  // 'Z' for a zombie
    pid_t parent = 0;
    pid_t group = 0;
};

// Every process the system lists now.
inline std::vector<ProcessStat> process_stats() {
    std::vector<ProcessStat> out;
    for (const auto& e : std::filesystem::directory_iterator{"/proc"}) {
        const auto name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat{e.path() / "stat"};
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The name in parentheses may itself hold blanks and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        std::istringstream rest{line.substr(close + 2)};
        ProcessStat s;
        s.pid = static_cast<pid_t>(std::stol(name));
        rest >> s.state >> s.parent >> s.group;
        out.push_back(s);
    }
    return out;
}

// Whether `pid` has ended: it is gone, or a zombie that its parent has not reaped yet.
inline bool has_ended(pid_t pid) {
    for (const auto& s : process_stats())
        if (s.pid == pid) return s.state == 'Z';
    return true;
}

// The children of `parent` that have ended and were never reaped.
inline std::vector<pid_t> zombie_children(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& s : process_stats())
        if (s.parent == parent && s.state == 'Z') out.push_back(s.pid);
    return out;
}

}  // namespace quorin::test
