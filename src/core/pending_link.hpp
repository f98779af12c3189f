#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// What the two deep-link kinds share: the value of the newest valid link waits in its
// cell until the interface takes it, and is announced with the kind's app event.
namespace quorin::pending_link {

class Cell {
public:
    constexpr explicit Cell(const char* event) : m_event{event} {}
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    // Replaces the waiting value, then emits the event (the value is kept when that fails).
    void offer(const std::string& value);
    // The waiting value, leaving the cell empty.
    std::optional<std::string> take();

private:
    const char* m_event;
    std::mutex m_mutex;
    std::optional<std::string> m_value;  // guarded by m_mutex
};

// A link's path without its leading and trailing "/".
std::string_view strip_slashes(std::string_view path);

}  // namespace quorin::pending_link
