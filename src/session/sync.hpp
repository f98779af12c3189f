#pragma once

#include "core/json.hpp"
#include "session/submission.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The sync journal of the session workspace, the process-wide sync phase and the view
// of both that the interface reads.
namespace quorin::sync {

enum class SyncPhase { SavedLocal, Syncing, Synced, SyncFailed, Conflict };
using Phase = SyncPhase;

const char* phase_text(SyncPhase phase);

// The current sync phase ("synced" until something sets another).
SyncPhase phase();
void set_phase(SyncPhase phase);

// ".quorin/sync-journal.json" of the workspace.
struct Journal {
    std::vector<std::string> dirty_paths;  // ascending byte order, no duplicates
    std::optional<std::uint64_t> last_synced_rev;
    std::uint32_t attempts = 0;
    std::optional<std::string> last_error;
    std::optional<std::uint64_t> conflict_server_rev;
    std::optional<std::string> last_synced_at;

    // Every key may be missing; throws json::ReadError for anything else that is wrong.
    static Journal parse(std::string_view text);
};

// All six keys, null for an absent value.
json::Ordered to_json(const Journal& journal);

struct SyncView {
    SyncPhase phase = SyncPhase::Synced;
    std::vector<std::string> dirty_paths;
    std::optional<std::string> last_error;
    std::uint64_t server_revision = 0;
    std::optional<std::uint64_t> conflict_server_rev;
    std::optional<std::string> last_synced_at;
};

json::Ordered to_json(const SyncView& view);

// Throws AppError NoSession without a workspace.
std::filesystem::path journal_path();

// The journal of the current workspace; the empty journal when there is no workspace or
// the file is missing or unreadable. Never fails.
Journal read_journal();

// Replaces the journal whole (temporary file, then rename). Throws AppError NoSession
// without a workspace, Io when the file system fails.
void write_journal(const Journal& journal);

// Never fails.
SyncView status_view();

// Sends "sync-changed" with the status view; a failure is dropped.
void emit_changed();

// Records `path` as changed since the last accepted sync, and the phase as
// "saved_local" unless a conflict waits. Never fails.
void mark_dirty(const std::string& path);

// A new workspace starts with the empty journal and the phase "synced". Never fails.
void reset_for_new_workspace();

// Writes one file of the platform's snapshot into `workspace`. Throws AppError
// PathEscape for a refused path, Io otherwise.
void write_scoped(const std::filesystem::path& workspace, std::string_view path, std::string_view bytes);

// Reads the journal, changes it and writes it back, all under the journal's lock, so
// that no other change falls between. No workspace or a failed write: dropped.
void update_journal(const std::function<void(Journal&)>& change);

// {"files": {path: content}}, the paths in byte order.
json::Value build_sync_body(const submission::FileSet& files);

// Deletes every entry below `folder` (paths relative to `root`) that is not the
// top-level "BRIEF.md", not inside a folder named ".quorin" and not in `keep`, then the
// folders left empty. A link is deleted, never entered. Appends what it deleted to
// `removed`. Throws Io or PathEscape.
void remove_extra_files(const std::filesystem::path& folder, const std::filesystem::path& root,
                        const std::vector<std::string>& keep, std::vector<std::string>& removed);

// The revision counter of each path when a send began (none for a path without one).
using SentRevisions = std::map<std::string, std::optional<std::uint64_t>>;

// Closes a resolved conflict: the journal cleared, "conflict" becomes "synced",
// "sync_conflict_resolved" logged with `payload` and its "strategy", "sync-changed"
// sent. Given the revisions the resolving send began with, a path saved since stays
// dirty and "conflict" becomes "saved_local" instead. Never fails.
void finish_resolution(const std::string& strategy, json::Value payload, const SentRevisions* sent = nullptr);

// Sends the whole workspace as the session state when something is unsynced. A
// refused or failed request is an answer ("sync_failed", "conflict"); a failure before
// it throws after recording the attempt. Blocks on the network.
SyncView sync_now();

// Ends a pending conflict with "keep_local" or "take_remote". Blocks on the network.
SyncView resolve_sync_conflict(const std::string& strategy);

}  // namespace quorin::sync
