#pragma once

#include "core/json.hpp"
#include "service/platform_records.hpp"
#include "session/events.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The workspace file set that the sync, the submission and the test runs send, and the
// local receipt of a submitted session.
namespace quorin::submission {

// (workspace-relative path with "/" separators, the file's text), in listing order.
using FileSet = std::vector<std::pair<std::string, std::string>>;

// Appends every text file below `folder` to `files`, paths relative to `root`. Folders
// named ".quorin" and the top-level "BRIEF.md" are left out; so are links, files that
// are not UTF-8 text and anything that is not a regular file, which are named in the
// activity log. Throws Io (a folder or file that cannot be read) or PathEscape.
void collect_files(const std::filesystem::path& folder, const std::filesystem::path& root, FileSet& files);

// `files` sorted by path; a path given twice keeps its last content.
platform::FileSnapshot build_file_snapshot(const FileSet& files, const std::string& scenario_id,
                                           const std::string& scenario_version);

// ".quorin/receipt.json" of the workspace.
struct Receipt {
    std::string submission_id;
    std::string sha256;
    std::optional<std::string> server_receipt_hash;
    std::optional<std::string> title;
    std::string submitted_at;
    std::uint64_t file_count = 0;
    std::uint64_t event_count = 0;
    bool already_submitted = false;
    std::optional<std::string> scenario_id;
    std::optional<std::string> scenario_version;
    std::optional<std::string> platform_receipt_id;

    static Receipt parse(std::string_view text);  // throws json::ReadError
};

// All eleven keys, null for an absent value.
json::Ordered to_json(const Receipt& receipt);

// The submission digest: SHA-256 over each file's path and content, then each event's
// "seq", "kind" and compact payload, every item followed by one zero byte. `files`
// sorted by path; fed item by item.
std::string submission_digest(const FileSet& files, const std::vector<events::Event>& events);

// Hands in the active session: one snapshot of the files and the activity log, their
// digest, the files either inside the submit request (the package route) or saved as
// the session state first (the state route), the local receipt, the Submitted status.
// Two calls run one after the other. Blocks on the network; throws AppError.
Receipt submit(const json::Value& handoff, bool external_ai_disclosed);

// The stored receipt of the session. Throws Auth while signed out, NoSession without
// a workspace, Io when the file is missing or unreadable.
Receipt get_receipt();

}  // namespace quorin::submission
