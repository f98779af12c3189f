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

}  // namespace quorin::test
