#include "devbridge/bridge.hpp"

#include "app/command_table.hpp"
#include "app/startup.hpp"
#include "core/app_context.hpp"
#include "core/assets.hpp"
#include "core/bridge.hpp"
#include "core/commands.hpp"
#include "core/json.hpp"
#include "core/updater.hpp"
#include "core/worker_pool.hpp"
#include "service/auth.hpp"
#include "sys/digest.hpp"
#include "sys/events.hpp"
#include "sys/folder_picker.hpp"
#include "sys/fs.hpp"
#include "sys/http.hpp"
#include "sys/opener.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>

namespace quorin::devbridge {

namespace {

// Every URL or path the program hands to the system, oldest first.
class RecordingOpener : public sys::opener::Opener {
public:
    void open_url(const std::string& url) override { record(url); }
    void open_path(const std::string& path) override { record(path); }
    json::Value opened() const {
        std::lock_guard lock{m_mutex};
        return json::Value(m_opened);
    }

private:
    void record(const std::string& s) {
        std::lock_guard lock{m_mutex};
        m_opened.push_back(s);
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;  // guarded by m_mutex
};

// Answers the next folder pick with what a test set; a path of null is a cancel.
class ScriptedPicker : public sys::folder_picker::FolderPicker {
public:
    sys::folder_picker::Choice pick_folder(const std::string&) override {
        std::lock_guard lock{m_mutex};
        sys::folder_picker::Choice choice;
        if (m_next) {
            choice.outcome = sys::folder_picker::Outcome::Chosen;
            choice.path = *m_next;
        }
        return choice;
    }
    void set_next(std::optional<std::string> path) {
        std::lock_guard lock{m_mutex};
        m_next = std::move(path);
    }

private:
    std::mutex m_mutex;
    std::optional<std::string> m_next;  // guarded by m_mutex
};

// Fans app events out to every open /events stream.
class EventHub : public sys::events::Emitter {
public:
    struct Subscriber {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::string> lines;  // guarded by mutex
        bool closed = false;            // guarded by mutex
    };

    void emit(const std::string& name, const nlohmann::ordered_json& payload) override {
        publish(bridge::event_message(name, payload));
    }

    // One message, {"event", "payload"} as JSON text, to every stream.
    void publish(const std::string& message) {
        const auto line = "data: " + message + "\n\n";
        std::lock_guard lock{m_mutex};
        for (auto& s : m_subscribers) {
            {
                std::lock_guard sub{s->mutex};
                s->lines.push_back(line);
            }
            s->wake.notify_one();
        }
    }

    std::shared_ptr<Subscriber> subscribe() {
        auto s = std::make_shared<Subscriber>();
        std::lock_guard lock{m_mutex};
        m_subscribers.push_back(s);
        return s;
    }

    void unsubscribe(const std::shared_ptr<Subscriber>& s) {
        std::lock_guard lock{m_mutex};
        m_subscribers.remove(s);
    }

    void close_all() {
        std::lock_guard lock{m_mutex};
        for (auto& s : m_subscribers) {
            {
                std::lock_guard sub{s->mutex};
                s->closed = true;
            }
            s->wake.notify_all();
        }
    }

private:
    std::mutex m_mutex;
    std::list<std::shared_ptr<Subscriber>> m_subscribers;  // guarded by m_mutex
};

// The window the page would be in: its events go to the /events streams, and closing
// it and restarting the program are only noted.
class DevWindow : public bridge::Window {
public:
    explicit DevWindow(EventHub& hub) : m_hub{hub} {}
    void deliver(const std::string& message) override { m_hub.publish(message); }
    void destroy() override { m_closed = true; }
    void restart() override { ++m_restarts; }
    bool closed() const { return m_closed; }
    int restarts() const { return m_restarts; }

private:
    EventHub& m_hub;
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_restarts{0};
};

// Installed updates stay in the app-data folder, where tests can look at them.
class DevInstaller : public updater::Installer {
public:
    explicit DevInstaller(std::filesystem::path folder) : m_folder{std::move(folder)} {}
    void install(const std::filesystem::path& file, const updater::Update& update) override {
        const auto bytes = sys::fs::read_file(file);
        const auto target = m_folder / ("quorin-" + update.version + ".bin");
        sys::fs::write_durable(target, bytes, sys::fs::Flush::Yes, 0755);
        json::Value entry{{"version", update.version},
                          {"path", sys::fs::display_path(target)},
                          {"size", bytes.size()},
                          {"sha256", sys::digest::sha256_hex(bytes)}};
        std::lock_guard lock{m_mutex};
        m_installed.push_back(std::move(entry));
    }
    json::Value installed() const {
        std::lock_guard lock{m_mutex};
        return m_installed;
    }

private:
    const std::filesystem::path m_folder;
    mutable std::mutex m_mutex;
    json::Value m_installed = json::Value::array();  // guarded by m_mutex
};

// The context's update feed, signed with the build's key or, for a test run, with the
// one the environment names.
updater::Settings update_settings(const app_context::Context& context) {
    auto settings = updater::built_in(context.update_endpoints.front(), context.update_pubkey);
    if (const char* key = std::getenv("QUORIN_UPDATE_PUBKEY"); key && *key) settings.pubkey = key;
    return settings;
}

const char* const PLAIN = "text/plain; charset=utf-8";
const char* const JSON = "application/json";

// A fixed-length body: httplib would otherwise compress it again, at Brotli's slowest
// quality, for every request whose browser accepts it (a second for a large listing).
void send_fixed(httplib::Response& res, std::string bytes, const std::string& content_type) {
    // A provider of no bytes is never asked and the answer never ends; nothing is compressed either.
    if (bytes.empty()) {
        res.set_content(std::move(bytes), content_type);
        return;
    }
    auto body = std::make_shared<std::string>(std::move(bytes));
    res.set_content_provider(body->size(), content_type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                             });
}

}  // namespace

int run(int port, bool test_pages) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    sys::http::init();
    // A bridge run never touches the real keychain unless the environment asks for it.
    ::setenv("QUORIN_CREDENTIAL_STORE", "memory", 0);
    RecordingOpener opener;
    ScriptedPicker picker;
    EventHub hub;
    sys::opener::install(&opener);
    sys::folder_picker::install(&picker);
    sys::events::install(&hub);

    const auto folders = startup::resolve_folders();
    startup::setup(folders, {});

    const auto context = app_context::inner();
    commands::Dispatcher dispatcher{commands::build_table()};
    DevWindow window{hub};
    DevInstaller installer{folders.app_data / "updates"};
    updater::Updater updates{update_settings(context), installer};
    bridge::Host host{dispatcher, context.permissions, window, &updates};
    const bridge::Caller page{context.window.label, permissions::Origin::Local};
    httplib::Server server;
    // A thread per connection as it comes, so /ipc calls never queue behind hanging ones.
    server.new_task_queue = [] { return new worker_pool::ServerQueue<httplib::TaskQueue>(256); };
    // An answer's head and body go out as separate writes; without this the body waits for
    // the page's delayed acknowledgement, some 40 ms a call.
    server.set_tcp_nodelay(true);

    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) throw std::runtime_error{"could not listen on 127.0.0.1"};
    const std::string origin = "http://127.0.0.1:" + std::to_string(bound);

    // Requests from a page of another origin are refused before anything runs.
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Origin") && req.get_header_value("Origin") != origin) {
            res.status = 403;
            res.set_content("origin not allowed", PLAIN);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Any name reaches the dispatcher, so that a wrong one gets the shell's own answer: a
    // line break included, which "." would not match.
    server.Post(R"(/ipc/([\s\S]+))", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        json::Value args = json::Value::object();
        if (!req.body.empty()) {
            try {
                args = json::parse_free(req.body);
            } catch (const json::ReadError& e) {
                res.status = 400;
                res.set_content(std::string{"invalid arguments: "} + e.what(), PLAIN);
                return;
            }
        }
        auto promise = std::make_shared<std::promise<commands::Reply>>();
        auto future = promise->get_future();
        host.call(page, name, std::move(args), [promise](commands::Reply r) { promise->set_value(std::move(r)); });
        auto reply = future.get();
        switch (reply.kind) {
        case commands::Reply::Kind::Ok: res.status = 200; send_fixed(res, std::move(reply.body), JSON); break;
        case commands::Reply::Kind::Raw: res.status = 200; send_fixed(res, std::move(reply.body), "application/octet-stream"); break;
        case commands::Reply::Kind::Error: res.status = 400; res.set_content(reply.body, JSON); break;
        case commands::Reply::Kind::Rejected: res.status = 400; res.set_content(reply.body, PLAIN); break;
        }
    });

    server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
        auto sub = hub.subscribe();
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream",
            [sub](size_t, httplib::DataSink& sink) {
                std::unique_lock lock{sub->mutex};
                sub->wake.wait_for(lock, std::chrono::seconds(15), [&] { return sub->closed || !sub->lines.empty(); });
                if (sub->closed) return false;
                if (sub->lines.empty()) return sink.write(": keep-alive\n\n", 14);
                while (!sub->lines.empty()) {
                    const auto line = std::move(sub->lines.front());
                    sub->lines.pop_front();
                    if (!sink.write(line.data(), line.size())) return false;
                }
                return true;
            },
            [&hub, sub](bool) { hub.unsubscribe(sub); });
    });

    server.Get("/__dev/opened", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(json::dump(opener.opened()), JSON);
    });
    server.Post("/__dev/pick-folder", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            const auto body = json::parse(req.body);
            const auto& path = body.at("path");
            picker.set_next(path.is_null() ? std::nullopt : std::optional<std::string>{path.get<std::string>()});
            res.set_content("null", JSON);
        } catch (const std::exception& e) {
            res.status = 400;
            res.set_content(e.what(), PLAIN);
        }
    });
    server.Post("/__dev/deep-link", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            const auto body = json::parse(req.body);
            startup::on_deep_link(json::dump(body.at("urls")));
            res.set_content("null", JSON);
        } catch (const std::exception& e) {
            res.status = 400;
            res.set_content(e.what(), PLAIN);
        }
    });

    server.Post("/__dev/close-request", [&](const httplib::Request&, httplib::Response& res) {
        const bool held = host.request_close();
        if (!held) window.destroy();
        res.set_content(held ? R"({"held":true})" : R"({"held":false})", JSON);
    });
    server.Get("/__dev/updater", [&](const httplib::Request&, httplib::Response& res) {
        const json::Value state{{"installed", installer.installed()}, {"restarts", window.restarts()}};
        res.set_content(json::dump(state), JSON);
    });
    server.Get("/__dev/window", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(window.closed() ? R"({"closed":true})" : R"({"closed":false})", JSON);
    });

    // A browser asks every origin for its icon unasked; the window never does, and the
    // interface names none, so the request gets the missing file it is, not the index page.
    server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no icon", PLAIN);
    });

    // Everything else is the interface, served as the window would serve it, under the
    // development policy; in test mode a file of the test pages comes from their table.
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const bool test_page = test_pages && assets::find(assets::test_table(), req.path);
        const auto& table = test_page ? assets::test_table() : assets::embedded();
        const auto served = assets::serve(table, req.path, context.development_policy);
        if (!served) {
            res.status = 404;
            res.set_content("the interface is not embedded in this build", PLAIN);
            return;
        }
        if (served->policy) res.set_header("Content-Security-Policy", *served->policy);
        res.set_header("Cache-Control", "no-store");
        send_fixed(res, std::move(served->bytes), served->content_type);
    });

    std::thread listener{[&] { server.listen_after_bind(); }};
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::cout << "listening " << origin << "/" << std::endl;

    int sig = 0;
    sigwait(&signals, &sig);
    hub.close_all();
    server.stop();
    listener.join();
    auth::wait_for_exchanges();
    sys::events::install(nullptr);
    sys::opener::install(nullptr);
    sys::folder_picker::install(nullptr);
    return 0;
}

}  // namespace quorin::devbridge
