#include "fake_platform/fake_platform.hpp"

#include "core/worker_pool.hpp"
#include "support/eventually.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace quorin::fake {

// Returns the first part with that name, or null. The pointer refers into this record's form, so
// it is valid only while the record lives and the form is unchanged.
const FormPart* RecordedRequest::form_part(const std::string& name) const {
    for (const auto& p : form)
        if (p.name == name) return &p;
    return nullptr;
}

// Header names are compared without regard to case. An absent header and an empty one both give an
// empty string.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

Reply Reply::json(int status, const nlohmann::json& body) {
    return Reply{status, body.dump(), "application/json", {}};
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    return Reply{status, std::move(body), std::move(content_type), {}};
}

FakePlatform::FakePlatform(int port) : m_server{std::make_unique<httplib::Server>()} {
    // A thread per connection, so a test can hold many requests open at once.
    m_server->new_task_queue = [] { return new worker_pool::ServerQueue<httplib::TaskQueue>(256); };
    // One handler takes every path for these methods, so httplib does no routing of its own and
    // routes can change while the server runs.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Options(".*", handler);
    // Port 0 asks for any free port. A failed bind gives -1 either way, which the next check
    // catches.
    m_port = port == 0 ? m_server->bind_to_any_port("127.0.0.1") : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (m_port <= 0) throw std::runtime_error{"fake platform: could not bind 127.0.0.1"};
    // These are added first and serve() searches backwards, so a later route that matches the same
    // method and path takes precedence over them.
    add_script_routes();
    m_thread = std::thread{[this] { m_server->listen_after_bind(); }};
    // A server stopped before it begins to listen would listen on, and the join would wait for good.
    if (!test::eventually([&] { return m_server->is_running(); }))
        throw std::runtime_error{"fake platform: server did not start"};
}

FakePlatform::~FakePlatform() {
    {
        // Setting the flag under the lock keeps a waiting request from missing the wake-up between
        // its check and its sleep. Requests still on hold must be let go, or the join below would
        // wait for them.
        std::lock_guard lock{m_mutex};
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string FakePlatform::url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

// The regex is compiled here, so an invalid pattern throws at registration. Older routes with the
// same pattern stay in the list but are hidden by the new one.
void FakePlatform::on(const std::string& method, const std::string& pattern, Handler handler) {
    std::lock_guard lock{m_mutex};
    m_routes.push_back(Route{method, pattern, std::regex{pattern}, std::move(handler)});
}

void FakePlatform::on(const std::string& method, const std::string& pattern, Reply reply) {
    on(method, pattern, [reply](const RecordedRequest&, const std::smatch&) { return reply; });
}

// Patterns are compared as text, not matched: removing "/a/1" leaves a route for "/a/.*" in place.
// All routes with that method and pattern go, including hidden older ones.
void FakePlatform::off(const std::string& method, const std::string& pattern) {
    std::lock_guard lock{m_mutex};
    std::erase_if(m_routes, [&](const Route& r) { return r.method == method && r.pattern == pattern; });
}

void FakePlatform::hold(const std::string& method, const std::string& pattern) {
    std::lock_guard lock{m_mutex};
    m_holds.push_back(Hold{method, pattern, std::regex{pattern}});
}

// Drops all equal holds at once, so holding twice needs only one release. Every waiter is woken,
// since each must check its own path against the holds that remain.
void FakePlatform::release(const std::string& method, const std::string& pattern) {
    {
        std::lock_guard lock{m_mutex};
        std::erase_if(m_holds, [&](const Hold& h) { return h.method == method && h.pattern == pattern; });
    }
    m_released.notify_all();
}

// Returns a copy, so the caller can read it while server threads go on logging.
std::vector<RecordedRequest> FakePlatform::requests() const {
    std::lock_guard lock{m_mutex};
    return m_log;
}

// The path is compared literally, not as a pattern, and without the query.
std::size_t FakePlatform::count(const std::string& method, const std::string& path) const {
    std::lock_guard lock{m_mutex};
    std::size_t n = 0;
    for (const auto& r : m_log)
        if (r.method == method && r.path == path) ++n;
    return n;
}

void FakePlatform::clear_log() {
    std::lock_guard lock{m_mutex};
    m_log.clear();
}

void FakePlatform::serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    const auto q = req.target.find('?');
    // Takes the query undecoded from the raw target: "/a?x=%20" gives "x=%20".
    rec.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    for (const auto& [k, v] : req.params) rec.params.emplace(k, v);
    for (const auto& [k, v] : req.headers) rec.headers.emplace(k, v);
    rec.body = req.body;
    // Multipart bodies arrive parsed; keep them visible to tests as a JSON summary.
    if (req.is_multipart_form_data()) {
        // The summary is keyed by name, so of two parts with one name only the last shows in the
        // body; form keeps both.
        nlohmann::json parts = nlohmann::json::object();
        for (const auto& [name, file] : req.files) {
            parts[name] = {{"filename", file.filename}, {"content_type", file.content_type}, {"content", file.content}};
            rec.form.push_back({name, file.filename, file.content_type, file.content});
        }
        // Bytes that are not UTF-8 are replaced, because a strict dump would throw on an uploaded
        // archive. The original bytes stay in form.
        rec.body = parts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    Handler handler;
    // The match holds iterators into rec.path, so rec must stay alive and its path unchanged until
    // the handler returns.
    std::smatch match;
    // Control requests are neither logged nor held, so a release gets through even when a hold
    // covers every path.
    const bool internal = rec.path.rfind("/__fake/", 0) == 0;
    {
        std::unique_lock lock{m_mutex};
        // Logged before the wait, so a test can see that a request has arrived while it is still
        // held.
        if (!internal) m_log.push_back(rec);
        const auto held = [&] {
            return std::any_of(m_holds.begin(), m_holds.end(), [&](const Hold& h) {
                return h.method == rec.method && std::regex_match(rec.path, h.regex);
            });
        };
        // Waiting gives up the mutex, so routes can change meanwhile. The route is looked up
        // afterwards, and one added during the hold is used.
        m_released.wait(lock, [&] { return m_stopping || internal || !held(); });
        for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
            if (it->method == rec.method && std::regex_match(rec.path, match, it->regex)) {
                // Copied so that the route can be removed while its handler runs.
                handler = it->handler;
                break;
            }
        }
    }
    // Runs without the lock, because the script handlers call on(), off(), hold() and others that
    // lock m_mutex themselves.
    Reply reply = handler ? handler(rec, match)
                          : Reply::json(404, {{"error", "no fake route for " + rec.method + " " + rec.path}});
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    res.set_content(reply.body, reply.content_type);
}

// Routes that let a test or a script steer the fake from outside the process.
void FakePlatform::add_script_routes() {
    on("POST", "/__fake/route", [this](const RecordedRequest& r, const std::smatch&) {
        const auto spec = nlohmann::json::parse(r.body);
        Reply reply;
        reply.status = spec.value("status", 200);
        // The key is checked first because operator[] on a const JSON object must not be used with
        // a missing key. Without a body the reply is the text null.
        const auto& body = spec.contains("body") ? spec["body"] : nlohmann::json(nullptr);
        // A raw string is sent as it is, so "hi" goes out without quotes. Any other body is sent
        // as JSON, and content_type is then ignored.
        if (spec.value("raw", false) && body.is_string()) {
            reply.body = body.get<std::string>();
            reply.content_type = spec.value("content_type", std::string{"text/plain"});
        } else {
            reply.body = body.dump();
        }
        on(spec.at("method").get<std::string>(), spec.at("pattern").get<std::string>(), reply);
        return Reply::json(200, {{"ok", true}});
    });
    on("POST", "/__fake/unroute", [this](const RecordedRequest& r, const std::smatch&) {
        const auto spec = nlohmann::json::parse(r.body);
        off(spec.at("method").get<std::string>(), spec.at("pattern").get<std::string>());
        return Reply::json(200, {{"ok", true}});
    });
    for (const auto& [path, add] : {std::pair{"/__fake/hold", true}, std::pair{"/__fake/release", false}}) {
        // The init capture copies the flag, as the loop variable is gone by the time a request
        // arrives.
        on("POST", path, [this, add = add](const RecordedRequest& r, const std::smatch&) {
            const auto spec = nlohmann::json::parse(r.body);
            const auto method = spec.at("method").get<std::string>();
            const auto pattern = spec.at("pattern").get<std::string>();
            if (add)
                hold(method, pattern);
            else
                release(method, pattern);
            return Reply::json(200, {{"ok", true}});
        });
    }
    on("GET", "/__fake/requests", [this](const RecordedRequest&, const std::smatch&) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& r : requests()) {
            nlohmann::json headers = nlohmann::json::object();
            // A header sent more than once keeps only its last value here.
            for (const auto& [k, v] : r.headers) headers[k] = v;
            out.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}, {"headers", headers},
                           {"body", r.body}});
        }
        // Built by hand because Reply::json dumps strictly and would throw on a logged body that
        // is not UTF-8.
        return Reply{200, out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json", {}};
    });
    on("POST", "/__fake/clear-log", [this](const RecordedRequest&, const std::smatch&) {
        clear_log();
        return Reply::json(200, {{"ok", true}});
    });
}

}  // namespace quorin::fake
