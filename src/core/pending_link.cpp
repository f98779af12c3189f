#include "core/pending_link.hpp"

#include "core/json.hpp"
#include "sys/events.hpp"

#include <utility>

namespace quorin::pending_link {

void Cell::offer(const std::string& value) {
    {
        std::lock_guard lock{m_mutex};
        m_value = value;
    }
    // Stored first, so a listener that takes the value on the event finds it.
    try {
        sys::events::emit(m_event, json::Ordered(value));
    } catch (const std::exception&) {
        // The value stays in its cell for the interface to take.
    }
}

std::optional<std::string> Cell::take() {
    std::lock_guard lock{m_mutex};
    return std::exchange(m_value, std::nullopt);
}

std::string_view strip_slashes(std::string_view path) {
    const auto first = path.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    return path.substr(first, path.find_last_not_of('/') - first + 1);
}

}  // namespace quorin::pending_link
