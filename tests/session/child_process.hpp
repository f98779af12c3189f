#pragma once

#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace quorin::test {

// A fresh run of the program's core in a forked process: the test process itself never
// sets the process-wide cells, so each child starts as the program does. The child
// answers one JSON line with what `body` returns, then either ends or stays alive
// (holding its locks) until it is killed.
class ChildRun {
public:
    enum class After { Exit, Stay };

    ChildRun(const std::function<nlohmann::json()>& body, After after) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error{"pipe failed"};
        m_pid = ::fork();
        if (m_pid < 0) throw std::runtime_error{"fork failed"};
        if (m_pid == 0) {
            ::close(out[0]);
            std::string line;
            try {
                line = body().dump();
            } catch (const std::exception& e) {
                line = nlohmann::json{{"child_error", e.what()}}.dump();
            }
            line += "\n";
            (void)!::write(out[1], line.data(), line.size());
            ::close(out[1]);
            if (after == After::Stay)
                while (true) ::pause();
            ::_exit(0);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        m_answer = nlohmann::json::parse(line);
        if (m_answer.contains("child_error")) throw std::runtime_error{m_answer["child_error"].get<std::string>()};
        if (after == After::Exit) wait();
    }

    ~ChildRun() { kill_hard(); }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    const nlohmann::json& answer() const { return m_answer; }
    pid_t pid() const { return m_pid; }

    // Ends the process at once, as a crash would.
    void kill_hard() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }

private:
    void wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    nlohmann::json m_answer;
};

}  // namespace quorin::test
