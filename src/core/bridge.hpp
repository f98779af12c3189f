#pragma once

#include "core/commands.hpp"
#include "core/json.hpp"
#include "core/permissions.hpp"
#include "core/updater.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The native end of the page's one bridge: every call from the page comes through here,
// is checked against the permission tables, and runs as a facility of the shell or as
// an application command. Shared by the desktop shell and the dev bridge.
namespace quorin::worker_pool {
class Pool;
}

namespace quorin::bridge {

// The event the page listens to when it wants to decide on close requests.
inline constexpr std::string_view CLOSE_REQUESTED = "window://close-requested";

// What the hosting window does for the page.
class Window {
public:
    virtual ~Window() = default;
    // Hands one app event to the page: the JSON text {"event": NAME, "payload": VALUE}.
    virtual void deliver(const std::string& message) = 0;
    // Closes the window for good.
    virtual void destroy() = 0;
    // Ends the program and starts it again with the same arguments.
    virtual void restart() = 0;
};

struct Caller {
    std::string window;
    permissions::Origin origin = permissions::Origin::Local;
};

// The message the page receives for one app event.
std::string event_message(std::string_view name, const json::Ordered& payload);

class Host {
public:
    // Without `updates` the update facilities answer as unknown commands.
    Host(commands::Dispatcher& dispatcher, permissions::Table table, Window& window, updater::Updater* updates = nullptr);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // One call from the page. Refusals and most facility commands are answered at once,
    // on the calling thread; application commands and the update facilities later, on a
    // worker thread.
    void call(const Caller& caller, const std::string& name, json::Value args, const commands::Respond& respond);

    // Delivers an app event when the page listens to it.
    void emit(std::string_view name, const json::Ordered& payload);

    // A close request (the close button, or the page asking): while the page listens for
    // close requests it is told and true is answered; the window stays open. False means
    // nothing holds the close back.
    bool request_close();

    bool is_listening(std::string_view event) const;

    // A new document replaced the page: the old one's subscriptions end with it, so a
    // close request is not held for a page that no longer listens.
    void page_replaced();

private:
    json::Ordered facility(const std::string& name, const commands::Args& args);
    bool update_facility(const std::string& name, json::Value args, const commands::Respond& respond);

    commands::Dispatcher& m_dispatcher;
    const permissions::Table m_table;
    Window& m_window;
    updater::Updater* m_updates;
    // Declared after what its jobs use, so it ends first, waiting for a running job.
    std::unique_ptr<worker_pool::Pool> m_update_jobs;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::string> m_listeners;  // guarded by m_mutex
    std::uint64_t m_next_listener = 1;                 // guarded by m_mutex
};

}  // namespace quorin::bridge
