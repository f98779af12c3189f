/*
 * Turns a link that opens a workroom into a pending code held in one process-wide slot. handle_url
 * checks scheme and host, parses the code, stores it and then announces it with an event; take
 * hands the code out and empties the slot.
 */
#include "core/workroom_open_link.hpp"

#include "core/json.hpp"
#include "core/text.hpp"
#include "sys/events.hpp"
#include "sys/url.hpp"

#include <mutex>

namespace quorin::workroom_open_link {

namespace {

constexpr std::size_t MAX_CODE_BYTES = 2048;

std::mutex g_mutex;
std::optional<std::string> g_pending;  // guarded by g_mutex

}  // namespace

std::optional<std::string> parse_workroom_open_url(const std::string& text) {
    const auto url = sys::url::parse(text);
    if (!url) return std::nullopt;
    const auto first = url->path.find_first_not_of('/');
    const auto last = url->path.find_last_not_of('/');
    // Outer slashes do not count: "/open/" gives first 1 and last 4, so "open". An empty path or
    // one of slashes alone is refused.
    if (first == std::string::npos || url->path.substr(first, last - first + 1) != "open") return std::nullopt;
    for (const auto& [name, value] : sys::url::parse_form(url->query.value_or(""))) {
        if (name != "code") continue;
        const std::string code{text::trim(value)};
        if (code.empty() || code.size() > MAX_CODE_BYTES) return std::nullopt;
        return code;
    }
    return std::nullopt;
}

bool handle_url(const std::string& text) {
    const auto url = sys::url::parse(text);
    if (!url || url->scheme != "quorin" || url->host != "workroom") return false;
    const auto code = parse_workroom_open_url(text);
    if (!code) return true;
    {
        // Stored before the event goes out, so a listener that calls take at once finds it. A
        // newer link replaces an untaken one.
        std::lock_guard lock{g_mutex};
        g_pending = *code;
    }
    try {
        sys::events::emit("workroom-open-link", json::Ordered(*code));
    } catch (const std::exception&) {
        // The code stays in its cell for the interface to take.
    }
    return true;
}

std::optional<std::string> take() {
    std::lock_guard lock{g_mutex};
    return std::exchange(g_pending, std::nullopt);
}

}  // namespace quorin::workroom_open_link
