/*
 * Keeps the id from the latest assignment link in one mutex-guarded cell, which handle_url fills
 * before it announces the id and take empties as it reads.
 */
#include "core/assignment_link.hpp"

#include "core/error.hpp"
#include "core/json.hpp"
#include "eng/eng.hpp"
#include "sys/events.hpp"
#include "sys/url.hpp"

#include <mutex>

namespace quorin::assignment_link {

namespace {
std::mutex g_mutex;
std::optional<std::string> g_pending;  // guarded by g_mutex
}  // namespace

bool handle_url(const std::string& text) {
    const auto url = sys::url::parse(text);
    if (!url || url->scheme != "quorin" || url->host != "assignment") return false;
    const auto first = url->path.find_first_not_of('/');
    const auto last = url->path.find_last_not_of('/');
    // A path of "/abc/" gives first 1 and last 3, so substr(1, 3) is "abc".
    const auto id_text = first == std::string::npos ? std::string{} : url->path.substr(first, last - first + 1);
    std::string id;
    try {
        id = eng::valid_attempt_id(id_text);
    } catch (const error::AppError&) {
        // The link was meant for this handler even though its id was refused, so it counts as
        // handled.
        return true;
    }
    {
        // Released before emit, so a listener can call take at once.
        std::lock_guard lock{g_mutex};
        g_pending = id;
    }
    try {
        sys::events::emit("assignment-link", json::Ordered(id));
    } catch (const std::exception&) {
        // The id stays in its cell for the interface to take.
    }
    return true;
}

std::optional<std::string> take() {
    std::lock_guard lock{g_mutex};
    return std::exchange(g_pending, std::nullopt);
}

}  // namespace quorin::assignment_link
