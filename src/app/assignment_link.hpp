#pragma once

#include <optional>
#include <string>

// Assignment links, "quorin://assignment/{id}": the id waits in a pending cell until the
// interface takes it, and is announced with "assignment-link".
namespace quorin::assignment_link {

// True when the text is a "quorin" URL with the host "assignment", whether or not its
// id is valid (an invalid one is consumed silently).
bool handle_url(const std::string& text);

// The pending id, leaving the cell empty. Never fails.
std::optional<std::string> take();

}  // namespace quorin::assignment_link
