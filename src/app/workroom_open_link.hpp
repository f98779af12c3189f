#pragma once

#include <optional>
#include <string>

// Workroom links, "quorin://workroom/open?code={code}": the code waits in a pending cell
// until the interface takes it, and is announced with "workroom-open-link".
namespace quorin::workroom_open_link {

// True when the text is a "quorin" URL with the host "workroom", whether or not the
// rest of it is valid (an invalid one is consumed silently).
bool handle_url(const std::string& text);

// The code of a workroom link (path "open", first "code" parameter, trimmed, 1 to 2048
// bytes), none otherwise. Assumes the scheme and host were checked.
std::optional<std::string> parse_workroom_open_url(const std::string& text);

// The pending code, leaving the cell empty. Never fails.
std::optional<std::string> take();

}  // namespace quorin::workroom_open_link
