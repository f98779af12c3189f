#include "session/recovery.hpp"

#include "core/error.hpp"
#include "service/auth.hpp"
#include "service/platform_records.hpp"
#include "session/session.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorin::recovery {

namespace {

using Kind = RecoveryOutcome::Kind;

std::mutex g_outcome_mutex;
RecoveryOutcome g_outcome;  // guarded by g_outcome_mutex

// Serialises every write of the session record and the pointer, so the pointer always
// names the session of the record written last.
std::mutex g_files_mutex;

std::mutex g_locks_mutex;
// Open lock files holding this process's advisory lock, by session id; kept open for
// the rest of the run. Guarded by g_locks_mutex.
std::map<std::string, int> g_held;

std::filesystem::path pointer_path() { return sessions_root() / "active.json"; }

std::filesystem::path workspace_of(const std::string& session_id) {
    if (!platform::is_safe_session_id(session_id)) throw error::AppError{error::Kind::PathEscape};
    return sessions_root() / session_id;
}

[[noreturn]] void fail_io(std::string_view what) {
    throw error::AppError{error::Kind::Io, fmt::format("{}: {}", what, std::strerror(errno))};
}

// The holder's process id as its lock file names it. The holder writes the file right
// after taking the lock, so a moment's wait covers a file caught half written.
std::uint32_t holder_pid(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (const auto lock = read_lock(path)) return lock->pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Whether another process holds the advisory lock on `path`; reads only.
bool held_elsewhere(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool held_here(const std::string& session_id) {
    std::lock_guard lock{g_locks_mutex};
    return g_held.count(session_id) != 0;
}

// Opens the lock file and takes its advisory lock: the descriptor, or -1 while another
// process holds it. A file replaced or deleted between the open and the lock is opened
// again, so two processes never lock two different files of the same name.
int take_lock(const std::filesystem::path& path) {
    while (true) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) fail_io("could not open the workspace lock");
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int saved = errno;
            ::close(fd);
            if (saved == EWOULDBLOCK) return -1;
            errno = saved;
            fail_io("could not lock the workspace");
        }
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
}

void write_lock(int fd) {
    const auto text =
        json::dump(to_json(LockFile{static_cast<std::uint32_t>(::getpid()), sys::time::rfc3339(sys::time::now()),
                                    QUORIN_APP_VERSION}));
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !sys::fs::write_all(fd, text))
        fail_io("could not write the workspace lock");
}

std::vector<std::string> unsynced_paths(const std::filesystem::path& journal) {
    std::vector<std::string> out;
    const auto text = sys::fs::try_read_file(journal);
    if (!text) return out;
    try {
        const auto value = json::parse_free(*text);
        if (!value.is_object()) return out;
        const auto paths = value.find("dirty_paths");
        if (paths == value.end() || !paths->is_array()) return out;
        for (const auto& path : *paths)
            if (path.is_string()) out.push_back(path.get<std::string>());
    } catch (const json::ReadError&) {
    }
    return out;
}

}  // namespace

ActivePointer ActivePointer::parse(std::string_view text) {
    const auto value = json::parse(text);
    const json::Object o{value, "struct ActivePointer"};
    return ActivePointer{o.text("session_id")};
}

SessionRecord SessionRecord::parse(std::string_view text) {
    const auto value = json::parse(text);
    const json::Object o{value, "struct SessionRecord"};
    SessionRecord r;
    r.owner_id = o.opt_text("owner_id");
    r.platform_session_id = o.text("platform_session_id");
    r.status = o.text("status");
    r.title = o.opt_text("title");
    r.organization = o.opt_text("organization");
    r.duration_minutes = o.opt_u32("duration_minutes");
    r.started_at = o.opt_text("started_at");
    r.ends_at = o.opt_text("ends_at");
    r.consent_accepted = o.boolean("consent_accepted");
    r.consent_policy_version = o.opt_text("consent_policy_version");
    r.server_revision = o.u64("server_revision");
    r.saved_at = o.text("saved_at");
    return r;
}

json::Ordered to_json(const SessionRecord& r) {
    json::Ordered out = json::Ordered::object();
    out["owner_id"] = json::or_null(r.owner_id);
    out["platform_session_id"] = r.platform_session_id;
    out["status"] = r.status;
    out["title"] = json::or_null(r.title);
    out["organization"] = json::or_null(r.organization);
    out["duration_minutes"] = json::or_null(r.duration_minutes);
    out["started_at"] = json::or_null(r.started_at);
    out["ends_at"] = json::or_null(r.ends_at);
    out["consent_accepted"] = r.consent_accepted;
    out["consent_policy_version"] = json::or_null(r.consent_policy_version);
    out["server_revision"] = r.server_revision;
    out["saved_at"] = r.saved_at;
    return out;
}

LockFile LockFile::parse(std::string_view text) {
    const auto value = json::parse(text);
    const json::Object o{value, "struct LockFile"};
    return LockFile{o.u32("pid"), o.text("started_at"), o.text("app_version")};
}

json::Ordered to_json(const LockFile& lock) {
    json::Ordered out = json::Ordered::object();
    out["pid"] = lock.pid;
    out["started_at"] = lock.started_at;
    out["app_version"] = lock.app_version;
    return out;
}

json::Ordered to_json(const RecoveryOutcome& outcome) {
    json::Ordered out = json::Ordered::object();
    switch (outcome.kind) {
    case Kind::None: out["kind"] = "none"; break;
    case Kind::ResumeActive:
        out["kind"] = "resume_active";
        out["unsynced_paths"] = outcome.unsynced_paths;
        out["server_revision"] = outcome.server_revision;
        break;
    case Kind::ResumeJoined: out["kind"] = "resume_joined"; break;
    case Kind::WorkspaceMissing:
        out["kind"] = "workspace_missing";
        out["session_id"] = outcome.session_id;
        break;
    case Kind::Locked:
        out["kind"] = "locked";
        out["pid"] = outcome.pid;
        break;
    }
    return out;
}

std::filesystem::path sessions_root() {
    const auto root = session::app_data();
    if (!root) throw error::AppError{error::Kind::NoSession};
    return *root / "sessions";
}

std::filesystem::path session_file(const std::string& session_id) {
    return workspace_of(session_id) / ".quorin" / "session.json";
}

std::filesystem::path lock_path(const std::string& session_id) {
    return workspace_of(session_id) / ".quorin" / "lock";
}

std::optional<LockFile> read_lock(const std::filesystem::path& path) {
    const auto text = sys::fs::try_read_file(path);
    if (!text) return std::nullopt;
    try {
        return LockFile::parse(*text);
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
}

void acquire_lock(const std::string& session_id) {
    const auto path = lock_path(session_id);
    std::lock_guard guard{g_locks_mutex};
    auto held = g_held.find(session_id);
    if (held == g_held.end()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) throw error::AppError{error::Kind::Io, ec.message()};
        const int fd = take_lock(path);
        if (fd < 0) throw error::AppError::session_locked(holder_pid(path));
        held = g_held.emplace(session_id, fd).first;
    }
    write_lock(held->second);
}

void release_lock(const std::string& session_id) {
    std::lock_guard guard{g_locks_mutex};
    const auto held = g_held.find(session_id);
    if (held == g_held.end()) return;
    // Delete while still holding the lock: a process that opened the old file finds,
    // once it locks it, that the name no longer leads there, and opens it anew.
    std::error_code ec;
    std::filesystem::remove(lock_path(session_id), ec);
    ::close(held->second);
    g_held.erase(held);
}

void persist() {
    try {
        std::lock_guard guard{g_files_mutex};
        const auto snapshot = session::session_snapshot();
        if (!snapshot || !snapshot->platform_session_id) return;
        SessionRecord r;
        r.owner_id = auth::current_user_id();
        r.platform_session_id = *snapshot->platform_session_id;
        r.status = session::status_text(snapshot->status);
        r.title = snapshot->title;
        r.organization = snapshot->organization;
        r.duration_minutes = snapshot->duration_minutes;
        r.started_at = snapshot->started_at;
        r.ends_at = snapshot->ends_at;
        r.consent_accepted = snapshot->consent_accepted;
        r.consent_policy_version = snapshot->consent_policy_version;
        r.server_revision = snapshot->server_revision;
        r.saved_at = sys::time::rfc3339(sys::time::now());
        // Record first: a failed record write must leave the pointer as it was.
        sys::fs::write_durable(session_file(r.platform_session_id), json::dump_pretty(to_json(r)),
                               sys::fs::Flush::No);
        json::Ordered pointer = json::Ordered::object();
        pointer["session_id"] = r.platform_session_id;
        sys::fs::write_durable(pointer_path(), json::dump(pointer), sys::fs::Flush::No);
    } catch (const std::exception&) {
        // The callers go on; the next persist writes both files whole again.
    }
}

void remove_pointer() {
    try {
        std::lock_guard guard{g_files_mutex};
        std::error_code ec;
        std::filesystem::remove(pointer_path(), ec);
    } catch (const error::AppError&) {
    }
}

Assessment assess() {
    Assessment out;
    std::filesystem::path sessions;
    try {
        sessions = sessions_root();
    } catch (const error::AppError&) {
        return out;
    }
    const auto pointer_text = sys::fs::try_read_file(sessions / "active.json");
    if (!pointer_text) return out;
    std::string id;
    try {
        id = ActivePointer::parse(*pointer_text).session_id;
    } catch (const json::ReadError&) {
        return out;
    }
    // A pointer that names no safe folder cannot lead to a workspace.
    if (id.empty() || !platform::is_safe_session_id(id)) return out;
    const auto missing = [&] {
        out.outcome = RecoveryOutcome{Kind::WorkspaceMissing, {}, 0, id, 0};
        return out;
    };
    const auto meta = sessions / id / ".quorin";
    std::optional<SessionRecord> record;
    if (const auto text = sys::fs::try_read_file(meta / "session.json")) {
        try {
            record = SessionRecord::parse(*text);
        } catch (const json::ReadError&) {
        }
    }
    // One id names the folder and the record; a record of another session is no record of this one.
    if (!record || record->platform_session_id != id) return missing();
    if (record->status == "idle" || !record->owner_id) return out;
    const auto user = auth::current_user_id();
    if (!user || *user != *record->owner_id) return out;
    std::error_code ec;
    if (!std::filesystem::exists(meta / "revs.json", ec)) return missing();
    const auto lock = meta / "lock";
    if (!held_here(id) && held_elsewhere(lock)) {
        out.outcome = RecoveryOutcome{Kind::Locked, {}, 0, {}, holder_pid(lock)};
        return out;
    }
    if (record->status == "active") {
        out.outcome = RecoveryOutcome{Kind::ResumeActive, unsynced_paths(meta / "sync-journal.json"),
                                      record->server_revision, {}, 0};
    } else if (record->status == "joined" || record->status == "submitted") {
        out.outcome = RecoveryOutcome{Kind::ResumeJoined, {}, 0, {}, 0};
    } else {
        // A status this program does not know is no session to take up.
        return out;
    }
    out.record = std::move(record);
    return out;
}

RecoveryOutcome recovery_status() {
    std::lock_guard lock{g_outcome_mutex};
    return g_outcome;
}

void set_recovery_status(RecoveryOutcome outcome) {
    std::lock_guard lock{g_outcome_mutex};
    g_outcome = std::move(outcome);
}

}  // namespace quorin::recovery
