#pragma once

#include "core/json.hpp"
#include "eng/eng_package.hpp"
#include "eng/eng_records.hpp"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An authored task: its website view and setup steps, the local project folder made
// from the website, the file set and its fingerprints, the outbox, the backup of the
// folder to the website copy with its conflicts, and the website's report, team thread,
// terminal and public tests. Every request blocks its caller on the network.
namespace quorin::eng_authored {

// Every authored project folder has this root.
inline constexpr const char* ROOT = "project";

// --- the website view and actions ------------------------------------------------

// The attempt's view as the platform sent it (GET .../authored, "load work sample").
json::Value eng_authored_view(std::string_view attempt_id);

// Moves the website setup on by one step ("start", "environment_ready" or "consent",
// exactly) and answers the new view. Execution "unknown setup step" sends nothing.
json::Value eng_authored_action(std::string_view attempt_id, std::string_view action, bool continue_without_check);

// The member `name` of a platform answer, else Platform "{label}: unexpected response
// (no {name})".
json::Value member(const json::Value& answer, const char* name, std::string_view label);

// --- the file set and its fingerprints -------------------------------------------

// One text file of a project: its "/"-separated path and its content.
struct FileEntry {
    std::string path;
    std::string content;

    bool operator==(const FileEntry&) const = default;
};

// The text files of the attempt's project folder that a package of it would include,
// in the plan's order. Throws AppError: NotFound without a local record, the plan's
// problems joined as one Execution error, Execution for a file that is not UTF-8 text.
std::vector<FileEntry> collect_files(const std::string& attempt_id);

// A website file list checked before it is written to disk: 1 to 500 elements, each with
// a safe path unique regardless of ASCII case and at most 1 MiB of content. Throws
// AppError Integrity.
std::vector<FileEntry> file_entries(const json::Value& files);

// The elements of a file list that have a text path and content; others are skipped.
std::vector<FileEntry> json_entries(const json::Value& files);

// The entries as the platform receives them: [{"content", "path"}, ...].
json::Ordered file_list(const std::vector<FileEntry>& entries);

// SHA-256 of the sorted lines "path:sha256(content)\n".
std::string entries_fingerprint(const std::vector<FileEntry>& entries);
// The same over a starter's stored hashes.
std::string starter_fingerprint(const std::vector<eng_package::StarterFile>& files);
// The starter's digest as the local record keeps it: its lines in path order, not sorted
// as text.
std::string starter_digest(std::vector<eng_package::StarterFile> files);

// The value at `keys` below `v`, through objects only; none when a step is missing.
const json::Value* at(const json::Value& v, std::initializer_list<const char*> keys);
// The view's /workspace/revision when it is an unsigned 64-bit integer.
std::optional<std::uint64_t> revision_at(const json::Value& view);

// Writes the entries into `staging`, made afresh (anything there before is removed).
// Throws AppError Io at the first failure.
void write_tree(const std::filesystem::path& staging, const std::vector<FileEntry>& entries);

// The fingerprint that the files status will find for a folder just filled with
// `written`: over its collected files, or over `written` when they cannot be collected.
std::string written_fingerprint(const std::string& attempt_id, const std::vector<FileEntry>& written);

// --- the outbox --------------------------------------------------------------------

// The file set the platform last accepted.
struct AcceptedFiles {
    std::uint64_t revision = 0;
    std::optional<std::string> files_sha256;
    std::string local_fingerprint;
    std::string accepted_at;
};

// The website copy differs from the local files in a way this computer did not cause.
struct FilesConflict {
    std::uint64_t server_revision = 0;
    std::string detected_at;
};

// "<id>.outbox.json" in the state folder.
struct AuthoredOutbox {
    std::map<std::string, std::string> handoff;
    std::string ai_use;
    std::optional<std::string> handoff_saved_at;
    std::optional<AcceptedFiles> accepted;
    std::optional<FilesConflict> conflict;
};

json::Ordered to_json(const AcceptedFiles& accepted);
json::Ordered to_json(const AuthoredOutbox& outbox);

// The outbox of a checked attempt id; the default outbox when the file is missing or
// cannot be read as one. Throws AppError Io for a file that cannot be read as text.
AuthoredOutbox load_outbox(const std::string& attempt_id);

// Writes the outbox whole and durably. Writers go through update_outbox, which holds
// the attempt's outbox lock around this. Throws AppError Io.
void save_outbox(const std::string& attempt_id, const AuthoredOutbox& outbox);

// Loads the outbox afresh under the attempt's outbox lock, lets `change` set the members
// its writer owns and saves it, so that no writer undoes another's change. An outbox that
// cannot be read as one is set aside first. Never held across a request. Answers the
// saved outbox; throws AppError Io.
AuthoredOutbox update_outbox(const std::string& attempt_id, const std::function<void(AuthoredOutbox&)>& change);

// The outbox as the interface reads it (eng_authored_outbox).
AuthoredOutbox eng_authored_outbox(std::string_view attempt_id);

// Checks and stores the handoff answers with the time now, which it answers
// (eng_authored_save_handoff).
std::string eng_authored_save_handoff(std::string_view attempt_id, std::map<std::string, std::string> handoff,
                                      std::string ai_use);

// --- the project folder -------------------------------------------------------------

// The local side of an attempt, without any request.
struct AuthoredLocal {
    std::optional<eng::EngLocalState> local;  // only when the folder is ready
    std::string planned_project_dir;
    std::string folder_state;  // "not_created", "ready" or "missing"
    std::optional<AcceptedFiles> last_accepted;
};

json::Ordered to_json(const AuthoredLocal& local);

// Makes the project folder once, from the website copy when there is one, else from the
// starter, and stores the local record (eng_authored_prepare). A record whose folder is
// in place is answered unchanged without any request.
eng::EngLocalState eng_authored_prepare(std::string_view attempt_id);

AuthoredLocal eng_authored_local(std::string_view attempt_id);

// Whether the project folder of a checked attempt id is a folder. Throws AppError
// NotFound without a local record, PathEscape for a record naming another folder.
bool folder_present(const std::string& attempt_id);

// --- the backup to the website copy ----------------------------------------------

enum class SyncState { Accepted, Pending, Conflict, Blocked, Missing, Interrupted };

const char* state_text(SyncState state);

struct FilesSyncStatus {
    SyncState state = SyncState::Pending;
    std::optional<AcceptedFiles> accepted;
    std::optional<std::uint64_t> server_revision;
    std::optional<std::string> detail;
    std::optional<std::string> backup_dir;
    std::string checked_at;
};

json::Ordered to_json(const FilesSyncStatus& status);

inline constexpr const char* PENDING_TEXT =
    "Saved on this computer. Quorin has not accepted it yet; the app sends it again automatically.";

// An answer built from the outbox as it stands now.
FilesSyncStatus status(SyncState state, const AuthoredOutbox& outbox, std::optional<std::string> detail = std::nullopt);

// What the platform made of one PUT of the files.
struct PutOutcome {
    enum class Kind { Accepted, WebsiteCopy, Rejected, Interrupted };
    Kind kind = Kind::Interrupted;
    std::uint64_t revision = 0;               // Accepted, WebsiteCopy
    std::optional<std::string> files_sha256;  // Accepted
    json::Value files;                        // WebsiteCopy: the current file list
    std::string text;                         // Rejected, Interrupted
};

// PUT .../authored/files with the base revision and the files (60 s). Throws AppError
// for a lost sign-in and for a success without a revision.
PutOutcome put_files(const std::string& attempt_id, std::uint64_t base_revision, const json::Ordered& files);

// Whether the local files are the ones last accepted, without any request or write
// (eng_authored_files_status).
FilesSyncStatus eng_authored_files_status(std::string_view attempt_id);

// Moves the project folder to `backup` and `staging` into its place. When `staging`
// cannot be moved, the project folder is moved back, so it is never left missing.
// Throws AppError Io.
void swap_in(const std::filesystem::path& staging, const std::filesystem::path& project,
             const std::filesystem::path& backup);

// Sends the local files to the website copy when that is safe: at most one view request
// and two PUTs (eng_authored_sync_files).
FilesSyncStatus eng_authored_sync_files(std::string_view attempt_id);

// Settles an open conflict by "keep_local" or "use_website" (eng_authored_resolve_files);
// without a conflict, the sync's answer.
FilesSyncStatus eng_authored_resolve_files(std::string_view attempt_id, std::string_view choice);

// --- the website's report, thread, terminal and tests -----------------------------

json::Value eng_authored_report(std::string_view attempt_id);
json::Value eng_authored_collaboration(std::string_view attempt_id);
json::Value eng_authored_team(std::string_view attempt_id, const std::string& teammate_id, std::string_view body,
                              const std::string& client_msg_id);
json::Value eng_authored_terminal(std::string_view attempt_id, const std::string& input);
json::Value eng_authored_run_tests(std::string_view attempt_id, std::string_view purpose);

}  // namespace quorin::eng_authored
