#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The process-wide simulation-session state. (Core cells only so far; the session
// workbench grows here.)
namespace quorin::session {

enum class Status { Idle, Joined, Active, Submitted };

const char* status_text(Status status);

// What the diagnostics report reads of the session state.
struct Snapshot {
    Status status = Status::Idle;
    std::optional<std::string> platform_session_id;
    std::uint64_t server_revision = 0;
};

// Fixes the application-data root (set once), empties the active session and runs the
// start-up recovery. Reports no failure.
void init(const std::filesystem::path& app_data);

// The application-data root, none before init.
std::optional<std::filesystem::path> app_data();

// A copy of the session state; none before init.
std::optional<Snapshot> session_snapshot();

// The live session workspace; throws AppError NoSession when there is none.
std::filesystem::path workspace_dir();

// Forgets the current session (sign-out). Never fails.
void detach();

}  // namespace quorin::session
