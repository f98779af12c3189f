/*
 * Runs a D-Bus session and keyring daemon in a child process group and points this process's
 * environment at them. The constructor blocks until the child prints the bus address or its output
 * ends, and the destructor stops the group. A session that fails to start leaves the address
 * empty, so callers ask running() first.
 */
#pragma once

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace quorin::test {

// A private D-Bus session with an unlocked keyring in a fresh HOME, for this test only.
class KeyringSession {
public:
    explicit KeyringSession(const std::filesystem::path& home) {
        const auto runtime = home / "run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        // The child leads its own process group, so the destructor can signal it together with the
        // shell and daemon it starts.
        if (m_pid == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // Print the bus address once the keyring is unlocked, then keep the session alive.
            ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c",
                     "printf %s test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 "
                     "&& echo \"$DBUS_SESSION_BUS_ADDRESS\" && exec sleep 120",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent's write end must be closed by now, or a child that exits without printing
        // would never give end of file here.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') m_address += c;
        ::close(out[0]);
        if (!m_address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
    ~KeyringSession() {
        // The negative id signals the whole group; waitpid then reaps the direct child.
        if (m_pid > 0) {
            ::kill(-m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    bool running() const { return !m_address.empty(); }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

}  // namespace quorin::test
