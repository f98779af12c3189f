#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

// A scriptable stand-in for the Quorin platform, the identity service and storage,
// listening on 127.0.0.1 only. Tests use it in-process; the e2e tests and the demo run
// it as the `quorin-fake-platform` program.
namespace quorin::fake {

// One part of a multipart/form-data request, exactly as sent.
struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;                          // without the "?"
    std::map<std::string, std::string> params;  // decoded query parameters
    std::multimap<std::string, std::string> headers;
    std::string body;
    // The parts of a multipart form, by name (the order they came in is not kept).
    std::vector<FormPart> form;

    std::string header(const std::string& name) const;
    // The form's part `name`, or none.
    const FormPart* form_part(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;

    static Reply json(int status, const nlohmann::json& body);
    static Reply text(int status, std::string body, std::string content_type = "text/plain");
};

// A route handler. `match` holds the pattern's capture groups (match[1]...).
using Handler = std::function<Reply(const RecordedRequest& request, const std::smatch& match)>;

class FakePlatform {
public:
    // Starts listening on an ephemeral port (or `port`) and waits until it runs.
    explicit FakePlatform(int port = 0);
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // "http://127.0.0.1:PORT", without a trailing slash.
    std::string url() const;
    int port() const { return m_port; }

    // Answers `method` requests whose path matches `pattern` (a whole-path regex).
    // The route added last wins, so a test's own route takes over from a default one.
    void on(const std::string& method, const std::string& pattern, Handler handler);
    // A fixed answer for a route.
    void on(const std::string& method, const std::string& pattern, Reply reply);
    // Drops routes added for `method` and `pattern`.
    void off(const std::string& method, const std::string& pattern);

    // Keeps every later `method` request whose path matches `pattern` waiting, recorded
    // but unanswered, until the hold with the same two is released (or the fake stops).
    void hold(const std::string& method, const std::string& pattern);
    void release(const std::string& method, const std::string& pattern);

    std::vector<RecordedRequest> requests() const;
    // Requests whose method and path (exact) match.
    std::size_t count(const std::string& method, const std::string& path) const;
    void clear_log();

    // Shared mutable state for stateful fixtures (guarded by state_mutex()).
    nlohmann::json& state() { return m_state; }
    std::mutex& state_mutex() { return m_state_mutex; }

private:
    struct Route {
        std::string method;
        std::string pattern;
        std::regex regex;
        Handler handler;
    };
    struct Hold {
        std::string method;
        std::string pattern;
        std::regex regex;
    };
    void serve(const httplib::Request& req, httplib::Response& res);
    void add_script_routes();

    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::vector<Route> m_routes;          // guarded by m_mutex
    std::vector<RecordedRequest> m_log;   // guarded by m_mutex
    std::vector<Hold> m_holds;            // guarded by m_mutex
    bool m_stopping = false;              // guarded by m_mutex
    std::condition_variable m_released;

    std::mutex m_state_mutex;
    nlohmann::json m_state = nlohmann::json::object();
};

// Installs the default fixtures of every subsystem: the routes a demo platform answers.
void install_defaults(FakePlatform& platform);

}  // namespace quorin::fake
