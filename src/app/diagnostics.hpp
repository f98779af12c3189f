#pragma once

#include "core/diagnostics_ring.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

// The support report, built from the error ring and the session's state.
namespace quorin::diagnostics {


struct SessionDiag {
    std::string status;
    bool has_platform_session = false;
    std::uint64_t server_revision = 0;
    std::string sync_phase;
    std::uint64_t unsynced_files = 0;
};

struct Diagnostics {
    std::string app_version;
    std::string os;
    std::string arch;
    std::string platform_host;
    SessionDiag session;
    std::uint64_t file_count = 0;
    std::uint64_t event_count = 0;
    std::deque<ErrorNote> recent_errors;
};

nlohmann::ordered_json to_json(const Diagnostics& report);

// The support report; every part that cannot be read is given as unknown or 0.
Diagnostics diagnostics();

// The number of non-folder entries below `folder` (links followed, ".quorin" folders
// skipped, a link back into the folders above not entered); none when any folder or
// entry cannot be read.
std::optional<std::uint64_t> walk_files(const std::filesystem::path& folder);

// The non-blank lines of a session activity log; 0 when it is missing, unreadable or
// not UTF-8.
std::uint64_t count_events(const std::filesystem::path& log);

}  // namespace quorin::diagnostics
