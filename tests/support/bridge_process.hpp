/*
 * Runs the dev bridge as a child process and talks to it over HTTP on the loopback interface. The
 * constructor returns only once the child has printed the port it listens on, so requests can
 * follow at once. `m_pid` marks a running child: `stop` and `kill_hard` both reap it and reset the
 * mark, which makes later calls, including the destructor's, do nothing.
 */
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace quorin::test {

// A `quorin-devbridge` process for one test, with its own environment.
class BridgeProcess {
public:
    struct Answer {
        int status = 0;
        std::string content_type;
        std::string body;
        nlohmann::json json() const { return nlohmann::json::parse(body); }
    };

    explicit BridgeProcess(const std::map<std::string, std::string>& env = {},
                           const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{QUORIN_DEVBRIDGE_EXE, "--port", "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // These pointers lead into the strings of `argv`, so `argv` must be complete by now and
        // stay unchanged until the exec.
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error{"pipe failed"};
        m_pid = ::fork();
        if (m_pid < 0) throw std::runtime_error{"fork failed"};
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // Set in the child only, on top of the inherited environment, so the test's own
            // variables are untouched.
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // Reading a byte at a time takes nothing beyond the first line. If the exec fails, the
        // child exits, the pipe ends and the empty line fails the prefix check.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        // Kept open while the child runs; with no reader left, its later writes to standard output
        // would raise SIGPIPE.
        m_stdout = out[0];
        const std::string prefix = "listening http://127.0.0.1:";
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The digits after it are the port: "40123" becomes 40123.
        if (line.rfind(prefix, 0) != 0) throw std::runtime_error{"devbridge did not start: " + line};
        m_port = std::stoi(line.substr(prefix.size()));
    }

    ~BridgeProcess() { stop(); }
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Waits without a limit until the child has ended, so its files are final when this
            // returns.
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            ::close(m_stdout);
        }
    }

    // Ends the process at once, as a crash would.
    void kill_hard() {
        // SIGKILL cannot be caught, so none of the bridge's shutdown code runs.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            ::close(m_stdout);
        }
    }

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    Answer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) const {
        return post("/ipc/" + command, args.dump());
    }

    Answer post(const std::string& path, const std::string& body) const {
        httplib::Client client{"127.0.0.1", m_port};
        client.set_read_timeout(180, 0);
        auto res = client.Post(path, body, "application/json");
        // Only a missing response throws. An error status such as 400 comes back as an ordinary
        // `Answer` for the caller to check.
        if (!res) throw std::runtime_error{"devbridge request failed"};
        return Answer{res->status, res->get_header_value("Content-Type"), res->body};
    }

    Answer get(const std::string& path) const {
        httplib::Client client{"127.0.0.1", m_port};
        auto res = client.Get(path);
        if (!res) throw std::runtime_error{"devbridge request failed"};
        return Answer{res->status, res->get_header_value("Content-Type"), res->body};
    }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_port = 0;
};

}  // namespace quorin::test
