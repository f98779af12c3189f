#pragma once

// The real window under Xvfb: a private X display, a private session bus, a fresh
// HOME, and Debian's WebKitWebDriver driving `quorin-desktop --automation`.
#include "support/eventually.hpp"
#include "support/processes.hpp"
#include "support/x_screen.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

extern char** environ;

namespace quorin::test {

using Env = std::map<std::string, std::string>;

// A child process, ended (SIGTERM, then SIGKILL) when this goes away. Its standard
// output, or the descriptor `report_fd` in the child, is read line by line; with
// `NO_REPORT` its output goes where the test's goes.
class Child {
public:
    static constexpr int NO_REPORT = -1;

    Child(const std::vector<std::string>& argv, const Env& env, int report_fd = STDOUT_FILENO) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error{"pipe failed"};
        std::vector<std::string> envs;
        for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
        std::vector<char*> cargv, cenv;
        for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        for (auto& e : envs) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid < 0) throw std::runtime_error{"fork failed"};
        if (m_pid == 0) {
            ::setpgid(0, 0);
            // Ends with the test, even when the test is killed at its time limit.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (out[1] == report_fd) ::fcntl(report_fd, F_SETFD, 0);
            else if (report_fd != NO_REPORT) ::dup2(out[1], report_fd);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            ::execve(cargv[0], cargv.data(), cenv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
    }
    ~Child() {
        stop();
        if (m_out >= 0) ::close(m_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }

    std::string read_line() {
        std::string line;
        char c;
        while (::read(m_out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    // The exit status once it ends within `limit`, else none.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    void stop() {
        if (m_pid <= 0) return;
        ::kill(-m_pid, SIGTERM);
        if (!wait(std::chrono::seconds(5))) {
            ::kill(-m_pid, SIGKILL);
            wait(std::chrono::seconds(5));
        }
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

inline Env current_environment() {
    Env env;
    for (char** e = environ; *e; ++e) {
        const std::string entry{*e};
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

// A port of 127.0.0.1 kept for one program while this lives: bound, with address reuse,
// but not listening, so the system hands it to no other socket (neither a port asked
// for as "any" nor the local end of a connection), while the program it is given to
// can still listen on it, and listen on it again after a restart. A port found free
// and let go was open to every other test on the machine until the program took it.
class HeldPort {
public:
    HeldPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) throw std::runtime_error{"socket failed"};
        const int on = 1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(m_fd);
            throw std::runtime_error{"no port to keep"};
        }
        m_port = ntohs(addr.sin_port);
    }
    ~HeldPort() { ::close(m_fd); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// True when a socket listens on 127.0.0.1:`port` (/proc/net/tcp: addresses in hex, the
// state 0A is LISTEN).
inline bool listening(int port) {
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream tcp{"/proc/net/tcp"};
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream fields{line};
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A") return true;
    }
    return false;
}

// Process ids of `root` and everything it started, from /proc.
inline std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& s : process_stats()) parent[s.pid] = s.parent;
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parent)
            if (ppid == tree[i]) tree.push_back(pid);
    return tree;
}

inline std::string process_name(pid_t pid) {
    std::ifstream comm{"/proc/" + std::to_string(pid) + "/comm"};
    std::string name;
    std::getline(comm, name);
    return name;
}

// The page's side of the shell's bridge script, as a script function: posts `message`
// as a call to the top window from the current one and resolves with the shell's
// answer, or with {"thrown": name} when the page cannot even send it. The call gets an
// id of its own, so that its answer is told apart from the page's own calls'.
inline constexpr const char* BRIDGE_SEND = R"JS((message) => new Promise((resolve) => {
  try {
    const id = 1e9 + Math.floor(Math.random() * 1e9);
    const on = (e) => {
      const m = e.data;
      if (!m || m['quorin-bridge'] !== 'answer' || m.id !== id) return;
      window.removeEventListener('message', on);
      resolve('raw' in m ? {raw: Array.from(m.raw)} : 'ok' in m ? {ok: JSON.parse(m.ok)} : {err: JSON.parse(m.err)});
    };
    window.addEventListener('message', on);
    window.top.postMessage({...message, 'quorin-bridge': 'call', id}, '*');
  } catch (e) {
    resolve({thrown: e.name});
  }
}))JS";

class Desktop {
public:
    // Starts the display, the bus and the driver; `extra` adds to the app's environment.
    explicit Desktop(const std::string& desktop_exe, const Env& extra = {}) : m_exe{desktop_exe} {
        std::string templ = (std::filesystem::temp_directory_path() / "quorin-window-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error{"mkdtemp failed"};
        m_home = templ;
        std::filesystem::create_directories(m_home / "runtime");
        ::chmod((m_home / "runtime").c_str(), 0700);

        m_env = current_environment();
        m_env.erase("XDG_DOCUMENTS_DIR");
        m_env.erase("WAYLAND_DISPLAY");
        m_env["HOME"] = m_home.string();
        m_env["XDG_DATA_HOME"] = (m_home / ".local/share").string();
        m_env["XDG_CONFIG_HOME"] = (m_home / ".config").string();
        m_env["XDG_CACHE_HOME"] = (m_home / ".cache").string();
        m_env["XDG_RUNTIME_DIR"] = (m_home / "runtime").string();
        m_env["QUORIN_CREDENTIAL_STORE"] = "memory";
        m_env["NO_AT_BRIDGE"] = "1";
        m_env["GDK_BACKEND"] = "x11";
        for (const auto& [k, v] : extra) m_env[k] = v;
        // The window reaches nothing but this computer: the platform defaults to a port
        // nothing answers on, the update feed to the platform (the fake serves both).
        if (!extra.contains("QUORIN_PLATFORM_URL")) m_env["QUORIN_PLATFORM_URL"] = "http://127.0.0.1:1";
        if (!extra.contains("QUORIN_UPDATE_URL")) m_env["QUORIN_UPDATE_URL"] = m_env["QUORIN_PLATFORM_URL"];

        start_display();

        m_bus = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
            m_env);
        const auto bus = m_bus->read_line();
        if (bus.empty()) throw std::runtime_error{"dbus-daemon did not start"};
        m_env["DBUS_SESSION_BUS_ADDRESS"] = bus;

        // The driver does not start the app: it reaches the one open() starts through the
        // app's inspector server, so that both ports are ones this test keeps.
        m_driver = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--host=127.0.0.1",
                                     "--port=" + std::to_string(m_driver_port.port()),
                                     "--target=127.0.0.1:" + std::to_string(m_inspector_port.port())},
            m_env);
        const auto driver = m_driver->pid();
        if (eventually([&] {
                auto res = client().Get("/status");
                return (res && res->status == 200) || has_ended(driver);
            }) &&
            !has_ended(driver))
            return;
        throw std::runtime_error{"WebKitWebDriver did not start"};
    }

    ~Desktop() {
        close();
        m_driver.reset();
        m_bus.reset();
        m_display.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Ends the driver's session and the app, and waits until every process of the app has
    // ended and the bus has let the app's name go.
    void close() {
        if (!m_app) return;
        if (!m_session.empty()) client().Delete("/session/" + m_session);
        m_session.clear();
        // The app alone is ended: its web engine's processes write what the page stored as
        // they end after it, and are waited for, so the next launch reads it.
        if (const auto app = m_app->pid(); app > 0) {
            const auto processes = process_tree(app);
            ::kill(app, SIGTERM);
            eventually([&] { return std::all_of(processes.begin(), processes.end(), has_ended); });
        }
        m_app.reset();
        // The bus frees the name only once it has seen the ended copy's connection close,
        // a moment after the process is gone: a launch before that found the name taken
        // and ended as a second instance of a program that was no longer there.
        eventually([&] { return !bus_owner(); });
    }

    const Env& env() const { return m_env; }
    const std::filesystem::path& home() const { return m_home; }
    const std::string& display() const { return m_env.at("DISPLAY"); }

    // Starts the app, opens the driver's session in it and waits until the interface is
    // on screen.
    void open(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{m_exe, "--automation"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto env = m_env;
        env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(m_inspector_port.port());
        // As WebKitWebDriver sets it for a browser it starts itself.
        env["GTK_OVERLAY_SCROLLING"] = "1";
        m_app = std::make_unique<Child>(argv, env, Child::NO_REPORT);
        const auto app = m_app->pid();
        if (!eventually([&] { return listening(m_inspector_port.port()) || has_ended(app); }) || has_ended(app))
            throw std::runtime_error{"the app's inspector server did not start"};
        const nlohmann::json capabilities = {{"capabilities", {{"alwaysMatch", nlohmann::json::object()}}}};
        auto res = client().Post("/session", capabilities.dump(), "application/json");
        if (!res) throw std::runtime_error{"no answer to the new session"};
        const auto body = nlohmann::json::parse(res->body);
        if (res->status != 200) throw std::runtime_error{"no session: " + res->body};
        m_session = body["value"]["sessionId"].get<std::string>();
        if (holds("return document.readyState === 'complete' && !!document.querySelector('#root > *')")) return;
        throw std::runtime_error{"the interface did not appear"};
    }

    // Runs a script in the page and answers its value.
    nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array()) {
        return command("POST", "/execute/sync", {{"script", script}, {"args", args}});
    }

    // Runs a script that calls its last argument with the result.
    nlohmann::json execute_async(const std::string& script, const nlohmann::json& args = nlohmann::json::array()) {
        return command("POST", "/execute/async", {{"script", script}, {"args", args}});
    }

    // Waits until `script` answers true in the page.
    bool holds(const std::string& script, const nlohmann::json& args = nlohmann::json::array()) {
        return eventually([&] { return execute(script, args) == true; });
    }

    // Waits until every animation and transition of the page that has an end has ended,
    // so that a picture or a computed style shows the screen as it stays.
    bool settles() {
        return holds("return document.getAnimations().every((a) => a.playState !== 'running' || !a.effect ||"
                     " a.effect.getComputedTiming().endTime === Infinity)");
    }

    // Waits until the page's text holds `text`.
    bool shows(const std::string& text) {
        return holds("return document.body.innerText.includes(arguments[0])", nlohmann::json::array({text}));
    }

    // Clicks the enabled button named `name` once there is one.
    bool press(const std::string& name) {
        return holds("const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === "
                     "arguments[0] && !b.disabled); if (b) b.click(); return !!b;",
                     nlohmann::json::array({name}));
    }

    // Types into the field labelled `label` as a person would, so the page sees the input.
    bool fill(const std::string& label, const std::string& value) {
        return execute("const label = [...document.querySelectorAll('label')]"
                       ".find((l) => l.textContent.trim().startsWith(arguments[0]));"
                       "const input = label && label.querySelector('input');"
                       "if (!input) return false;"
                       "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);"
                       "input.dispatchEvent(new Event('input', {bubbles: true}));"
                       "return true;",
                       nlohmann::json::array({label, value})) == true;
    }

    // One call through the shell's bridge script, as the page's own bridge module makes
    // it, answered as the shell answers it: {"ok": result}, {"err": rejection} or
    // {"raw": bytes}.
    nlohmann::json post(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        return send({{"id", 1}, {"cmd", command}, {"args", args.dump()}});
    }

    // One call posted to the bridge script from the current frame. A script may make the
    // call in the page: `make` is the body of a function that answers it.
    nlohmann::json send(const nlohmann::json& message, const std::string& make = "return arguments[0];") {
        return execute_async(std::string{"const done = arguments[arguments.length - 1];"
                                         "const message = (function() {"} +
                                 make + "})(arguments[0]);(" + BRIDGE_SEND + ")(message).then(done);",
                             nlohmann::json::array({message}));
    }

    // The window as the X screen shows it, once the frames in hand are painted.
    std::string screenshot() {
        execute_async("const done = arguments[arguments.length - 1];"
                      "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
        const auto rect = command("GET", "/window/rect", nullptr);
        return x_screen::png(x_screen::capture(m_env.at("DISPLAY"), rect["x"], rect["y"], rect["width"], rect["height"]));
    }

    nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body) {
        const auto route = "/session/" + m_session + path;
        auto res = method == "GET" ? client().Get(route) : client().Post(route, body.dump(), "application/json");
        if (!res) throw std::runtime_error{"no answer from the driver to " + path};
        const auto answer = nlohmann::json::parse(res->body);
        if (res->status != 200) throw std::runtime_error{path + ": " + res->body};
        return answer["value"];
    }

    // The app open() started, or -1 once it has ended.
    pid_t app_pid() const { return m_app && !has_ended(m_app->pid()) ? m_app->pid() : -1; }

    // The process that holds the app's name on the test's bus, if one does.
    std::optional<pid_t> bus_owner() const {
        const auto ask = "DBUS_SESSION_BUS_ADDRESS='" + m_env.at("DBUS_SESSION_BUS_ADDRESS") +
                         "' /usr/bin/dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
                         "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID string:" QUORIN_APP_ID
                         " 2>/dev/null";
        std::string answer;
        if (FILE* out = ::popen(ask.c_str(), "r")) {
            char buffer[128];
            while (std::fgets(buffer, sizeof buffer, out)) answer += buffer;
            ::pclose(out);
        }
        const auto at = answer.find("uint32 ");
        if (at == std::string::npos) return std::nullopt;
        return static_cast<pid_t>(std::stol(answer.substr(at + 7)));
    }

    // A second launch with `args`; answers its exit status.
    int launch_again(const std::vector<std::string>& args) {
        std::vector<std::string> argv{m_exe};
        argv.insert(argv.end(), args.begin(), args.end());
        Child second{argv, m_env};
        const auto status = second.wait(std::chrono::seconds(30));
        if (!status) throw std::runtime_error{"the second launch did not end"};
        return *status;
    }

private:
    // Xvfb names the display it took once it accepts clients. Several start at once on a
    // busy machine; one that ends instead, before or after naming its display, is
    // replaced by another.
    void start_display() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            m_display = std::make_unique<Child>(
                // -noreset: the server would otherwise reset, refusing connections for a
                // moment, each time its last client leaves.
                std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten",
                                         "tcp", "-noreset"},
                m_env, 3);
            const auto display = m_display->read_line();
            const auto server = m_display->pid();
            if (display.empty() ||
                !eventually([&] { return x_screen::reachable(":" + display) || has_ended(server); }) || has_ended(server))
                continue;
            m_env["DISPLAY"] = ":" + display;
            return;
        }
        throw std::runtime_error{"Xvfb did not start"};
    }

    httplib::Client client() const {
        httplib::Client c{"127.0.0.1", m_driver_port.port()};
        c.set_read_timeout(60, 0);
        return c;
    }

    std::string m_exe;
    std::filesystem::path m_home;
    Env m_env;
    // Kept until every program given them has ended.
    HeldPort m_driver_port;
    HeldPort m_inspector_port;
    std::string m_session;
    std::unique_ptr<Child> m_display;
    std::unique_ptr<Child> m_bus;
    std::unique_ptr<Child> m_driver;
    std::unique_ptr<Child> m_app;
};

}  // namespace quorin::test
