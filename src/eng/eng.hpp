#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Engineering tasks: the per-attempt state folder and the helpers every feature shares.
namespace quorin::eng {

// Fixes, each only while unset, the root of task project folders ("Quorin" in
// Documents, else "eng-workspaces" in the application-data folder) and the state
// folder ("eng" in the application-data folder).
void init(const std::filesystem::path& app_data, const std::optional<std::filesystem::path>& documents);

// The per-attempt state folder; none before init.
std::optional<std::filesystem::path> state_dir();
// The root of task project folders; none before init.
std::optional<std::filesystem::path> workspaces();

// The canonical UUID check: trimmed, 36 characters, "-" at 8, 13, 18 and 23, hex
// elsewhere; answered in lower case. Throws AppError NotFound("engineering task").
std::string valid_attempt_id(std::string_view text);

}  // namespace quorin::eng
