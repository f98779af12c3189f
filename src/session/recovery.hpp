#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the program needs to find its simulation session again after a restart: the
// active-session pointer, the session record, the workspace lock and the start-up verdict.
namespace quorin::recovery {

// "sessions/active.json".
struct ActivePointer {
    std::string session_id;
    static ActivePointer parse(std::string_view text);  // throws json::ReadError
};

// "sessions/{id}/.quorin/session.json".
struct SessionRecord {
    std::optional<std::string> owner_id;
    std::string platform_session_id;
    std::string status;
    std::optional<std::string> title;
    std::optional<std::string> organization;
    std::optional<std::uint32_t> duration_minutes;
    std::optional<std::string> started_at;
    std::optional<std::string> ends_at;
    bool consent_accepted = false;
    std::optional<std::string> consent_policy_version;
    std::uint64_t server_revision = 0;
    std::string saved_at;

    static SessionRecord parse(std::string_view text);  // throws json::ReadError
};

json::Ordered to_json(const SessionRecord& record);

// "sessions/{id}/.quorin/lock". The process id is there for the "already open" message
// only; whether the lock is held is the advisory lock on the file.
struct LockFile {
    std::uint32_t pid = 0;
    std::string started_at;
    std::string app_version;
    static LockFile parse(std::string_view text);  // throws json::ReadError
};

json::Ordered to_json(const LockFile& lock);

struct RecoveryOutcome {
    enum class Kind { None, ResumeActive, ResumeJoined, WorkspaceMissing, Locked };
    Kind kind = Kind::None;
    std::vector<std::string> unsynced_paths;  // ResumeActive
    std::uint64_t server_revision = 0;        // ResumeActive
    std::string session_id;                   // WorkspaceMissing
    std::uint32_t pid = 0;                    // Locked
};

// {"kind": ...} followed by the kind's own fields.
json::Ordered to_json(const RecoveryOutcome& outcome);

// The verdict and, for the two resume kinds, the record that was read.
struct Assessment {
    RecoveryOutcome outcome;
    std::optional<SessionRecord> record;
};

// Path helpers; each throws NoSession before init, and PathEscape for an id that is no
// safe single folder name.
std::filesystem::path sessions_root();
std::filesystem::path session_file(const std::string& session_id);
std::filesystem::path lock_path(const std::string& session_id);

// None when the file cannot be read or parsed.
std::optional<LockFile> read_lock(const std::filesystem::path& path);

// Takes the workspace lock of `session_id` for the rest of the run and writes this
// process's id into it. A lock this process holds already is taken again. Throws
// SessionLocked(pid) while another running copy holds it, NoSession or Io.
void acquire_lock(const std::string& session_id);

// Deletes the lock file and lets the lock go, when this process holds it. Never fails.
void release_lock(const std::string& session_id);

// Saves the current session's record, then the pointer to it. Reports nothing.
void persist();

// Deletes the active-session pointer. Never fails.
void remove_pointer();

// Decides from the files (and the signed-in user) what start-up takes up again.
// Reads only.
Assessment assess();

// The verdict of start-up; "none" until it is stored.
RecoveryOutcome recovery_status();
void set_recovery_status(RecoveryOutcome outcome);

}  // namespace quorin::recovery
