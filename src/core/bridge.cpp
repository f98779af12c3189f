/*
 * Routes calls from the page to the code that answers them, and app events back to the page.
 * Host::call tests the origin first, then sends application commands to the dispatcher; a facility
 * must also pass the permission table before it runs, either as a job on the update pool or
 * directly on the calling thread. Listeners recorded by facility under m_mutex decide whether emit
 * delivers an event and whether request_close holds a close back.
 */
#include "core/bridge.hpp"

#include "core/worker_pool.hpp"
#include "sys/events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quorin::bridge {

namespace {

bool valid_event_name(std::string_view name) {
    // Taken as unsigned char because std::isalnum is undefined for negative values, which
    // non-ASCII bytes would be where char is signed.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::string event_name(const commands::Args& args) {
    auto name = args.string("event");
    if (!valid_event_name(name))
        throw commands::ArgError{fmt::format(
            "invalid args `event` for command `{}`: event names may hold only letters, digits, `-`, `/`, `:` and `_`",
            args.command())};
    return name;
}

}  // namespace

std::string event_message(std::string_view name, const json::Ordered& payload) {
    json::Ordered message;
    message["event"] = name;
    message["payload"] = payload;
    return json::dump(message);
}

Host::Host(commands::Dispatcher& dispatcher, permissions::Table table, Window& window, updater::Updater* updates)
    : m_dispatcher{dispatcher},
      m_table{std::move(table)},
      m_window{window},
      m_updates{updates},
      m_update_jobs{std::make_unique<worker_pool::Pool>(4)} {}

// Defaulted here because unique_ptr needs the complete Pool type to delete it, and the header only
// declares it.
Host::~Host() = default;

void Host::call(const Caller& caller, const std::string& name, json::Value args, const commands::Respond& respond) {
    using Kind = commands::Reply::Kind;
    // A page that is not the application's own reaches nothing at all.
    if (caller.origin != permissions::Origin::Local) return respond({Kind::Rejected, permissions::refusal(name)});
    if (!permissions::is_facility(name)) {
        // dispatch answers nothing when it returns false, so the refusal below is then the call's
        // only reply.
        if (!m_dispatcher.dispatch(name, std::move(args), respond))
            respond({Kind::Rejected, commands::not_found_text(name)});
        return;
    }
    if (auto refused = permissions::check(m_table, name, caller.window, caller.origin))
        return respond({Kind::Rejected, *refused});
    // args is copied here, not moved: on false the same value still goes to facility.
    if (update_facility(name, args, respond)) return;
    try {
        const commands::Args a{name, std::move(args)};
        respond({Kind::Ok, json::dump(facility(name, a))});
    } catch (const commands::ArgError& e) {
        respond({Kind::Rejected, e.what()});
    }
}

json::Ordered Host::facility(const std::string& name, const commands::Args& args) {
    if (name == "plugin:event|listen") {
        auto event = event_name(args);
        std::lock_guard lock{m_mutex};
        // Ids start at 1 and keep counting after page_replaced, so a late unlisten from an old
        // page cannot hit a listener of the new one.
        const auto id = m_next_listener++;
        m_listeners.emplace(id, std::move(event));
        return json::Ordered(id);
    }
    if (name == "plugin:event|unlisten") {
        const auto event = event_name(args);
        const auto id = args.u64("eventId");
        std::lock_guard lock{m_mutex};
        // Both id and name must match. If id 3 listens to "a", unlistening 3 for "b" changes
        // nothing, and an unknown id is ignored without an error.
        if (auto it = m_listeners.find(id); it != m_listeners.end() && it->second == event) m_listeners.erase(it);
        return nullptr;
    }
    if (name == "plugin:window|close") {
        // When request_close returns true the page has been told and decides for itself; it can
        // then end the window with the destroy facility, which does not ask again.
        if (!request_close()) m_window.destroy();
        return nullptr;
    }
    if (name == "plugin:window|destroy") {
        m_window.destroy();
        return nullptr;
    }
    if (name == "plugin:process|restart") {
        m_window.restart();
        return nullptr;
    }
    // Reached by a permitted name with no branch above, which includes the updater names when
    // m_updates is null.
    throw commands::ArgError{commands::not_found_text(name)};
}

// The update check and install wait on the network, so they run on a job thread of
// their own and never on the window's.
bool Host::update_facility(const std::string& name, json::Value args, const commands::Respond& respond) {
    const bool check = name == "plugin:updater|check";
    if (!m_updates || (!check && name != "plugin:updater|download_and_install")) return false;
    std::string version;
    if (!check) {
        try {
            version = commands::Args{name, std::move(args)}.string("version");
        } catch (const commands::ArgError& e) {
            respond({commands::Reply::Kind::Rejected, e.what()});
            return true;
        }
    }
    // version and respond are captured by value because the job can run after this call has
    // returned.
    m_update_jobs->post([this, check, version, respond] {
        using Kind = commands::Reply::Kind;
        try {
            if (check) {
                const auto found = m_updates->check();
                // With no update found the reply is still Ok, with the JSON text null as its body.
                respond({Kind::Ok, found ? json::dump(updater::to_json(*found, m_updates->current_version())) : "null"});
                return;
            }
            // Progress travels as app events because respond is kept for the one final reply.
            m_updates->download_and_install(version, [](const json::Ordered& event) {
                sys::events::emit(std::string{updater::PROGRESS_EVENT}, event);
            });
            respond({Kind::Ok, "null"});
        } catch (const std::exception& e) {
            respond({Kind::Rejected, e.what()});
        }
    });
    return true;
}

void Host::emit(std::string_view name, const json::Ordered& payload) {
    // is_listening has released m_mutex by the time deliver runs, so the window may call back into
    // Host.
    if (is_listening(name)) m_window.deliver(event_message(name, payload));
}

bool Host::request_close() {
    if (!is_listening(CLOSE_REQUESTED)) return false;
    m_window.deliver(event_message(CLOSE_REQUESTED, nullptr));
    return true;
}

void Host::page_replaced() {
    std::lock_guard lock{m_mutex};
    m_listeners.clear();
}

// Takes m_mutex itself, so it must not be called with that lock held: std::mutex is not recursive.
bool Host::is_listening(std::string_view event) const {
    std::lock_guard lock{m_mutex};
    return std::any_of(m_listeners.begin(), m_listeners.end(), [&](const auto& l) { return l.second == event; });
}

}  // namespace quorin::bridge
