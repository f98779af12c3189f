/*
 * Keeps the one current session in memory and ties it to the files of its workspace folder. At
 * start-up the data folder and an empty state are stored, recovery judges the files on disk, and a
 * resumable record is loaded into the state. From then on the state is read and changed under one
 * mutex, and each revision change also rewrites the revision file while that mutex is held.
 * Joining fills the workspace from the platform's answer; submitting and detaching give up the
 * workspace lock and bring the recovery files up to date.
 */
#include "session/session.hpp"

#include "core/error.hpp"
#include "service/platform_records.hpp"
#include "session/events.hpp"
#include "session/recovery.hpp"
#include "session/sync.hpp"
#include "session/workspace.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>

#include <unistd.h>

namespace quorin::session {

namespace {

// Separate from g_mutex, so app_data() does not wait while a revision file is being written under
// the session lock.
std::mutex g_root_mutex;
std::optional<std::filesystem::path> g_app_data;  // set once, guarded by g_root_mutex

std::mutex g_mutex;
std::optional<SessionState> g_state;  // set once by init, guarded by g_mutex

// The state with its lock held; a logic error before init, which no input can reach.
struct Locked {
    std::unique_lock<std::mutex> lock;
    // Valid only while the lock beside it is held; a reference kept longer would reach the state
    // unguarded.
    SessionState& state;
};

Locked locked() {
    std::unique_lock lock{g_mutex};
    if (!g_state) throw std::logic_error{"session must be initialized in setup"};
    // The lock moves into the result, so the mutex stays held until the caller's object is
    // destroyed or unlocked.
    return Locked{std::move(lock), *g_state};
}

// Metadata is written whole (a temporary file renamed over it), so a crash leaves the
// old file or the new one. The path is the program's own.
void write_metadata(const std::filesystem::path& path, std::string_view bytes, sys::fs::Flush flush) {
    try {
        sys::fs::write_durable(path, bytes, flush);
    } catch (const std::filesystem::filesystem_error&) {
        // Turned into an AppError so that callers see one error type; the message names the path
        // and not the system's reason.
        throw error::AppError{error::Kind::Io, fmt::format("could not write {}", sys::fs::display_path(path))};
    }
}

std::string revs_text(const Revisions& revs) { return json::dump_pretty(json::Ordered(revs)); }

void write_revs(const std::filesystem::path& workspace, const Revisions& revs) {
    // Rewritten on every save, under the session lock: renamed, not flushed to disk.
    write_metadata(workspace / ".quorin" / "revs.json", revs_text(revs), sys::fs::Flush::No);
}

}  // namespace

// Gives an empty map when the file is absent or cannot be parsed. One value that is no unsigned
// number discards the whole map, so a partly read one is never returned.
Revisions read_revs(const std::filesystem::path& workspace) {
    const auto text = sys::fs::try_read_file(workspace / ".quorin" / "revs.json");
    if (!text) return {};
    try {
        const auto value = json::parse(*text);
        const json::Object map{value, "revision map"};
        Revisions revs;
        for (const auto& [path, rev] : value.items()) revs[path] = json::as_u64(rev, path);
        return revs;
    } catch (const json::ReadError&) {
        return {};
    }
}

namespace {

// A missing member, or one that is not text, gives an empty string, so a gap in the platform's
// content does not stop the brief from being written.
std::string member_text(const json::Value& object, const char* key) {
    if (!object.is_object()) return "";
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Builds the Markdown of BRIEF.md from the parts that are present with the expected type and
// leaves out the rest. Content that is not an object gives an empty text.
std::string brief(const json::Value& content) {
    std::string out;
    if (!content.is_object()) return out;
    const auto text = [&](const char* key) -> const json::Value* {
        const auto it = content.find(key);
        return it != content.end() && it->is_string() ? &*it : nullptr;
    };
    const auto array = [&](const char* key) -> const json::Value* {
        const auto it = content.find(key);
        return it != content.end() && it->is_array() ? &*it : nullptr;
    };
    if (const auto* title = text("title")) out += "# " + title->get<std::string>() + "\n\n";
    if (const auto* summary = text("scenarioSummary")) out += summary->get<std::string>() + "\n\n";
    if (const auto* mission = text("mission")) out += mission->get<std::string>() + "\n\n";
    if (const auto* tasks = array("tasks")) {
        out += "## Tasks\n\n";
        // The number goes up for each element, whatever it holds: a second task with neither title
        // nor detail still takes number 2.
        std::size_t number = 1;
        for (const auto& task : *tasks)
            out += fmt::format("{}. **{}** — {}\n", number++, member_text(task, "title"), member_text(task, "detail"));
        out += "\n";
    }
    if (const auto* fields = array("deliverableFields")) {
        out += "## Deliverable\n\n";
        for (const auto& field : *fields) {
            // Only a boolean true makes a field required; an absent member, null or the text
            // "true" counts as optional.
            bool required = false;
            if (field.is_object()) {
                const auto it = field.find("required");
                required = it != field.end() && it->is_boolean() && it->get<bool>();
            }
            out += "- " + member_text(field, "label") + (required ? " (required)" : " (optional)") + "\n";
        }
    }
    return out;
}

// Compares files and manifest in both directions and throws at the first mismatch. With files a
// and b and a manifest of a and c, b is refused as unlisted before c is looked at.
void check_package(const platform::FilePackage& package) {
    const auto integrity = [](std::string text) { return error::AppError{error::Kind::Integrity, std::move(text)}; };
    if (package.files.empty()) throw integrity("the assignment package contains no files");
    for (const auto& [path, content] : package.files) {
        const auto entry = package.manifest.find(path);
        if (entry == package.manifest.end())
            throw integrity(fmt::format("file '{}' is missing from the package manifest", path));
        // Compared as text, so the manifest must spell the digest exactly as sha256_hex() does,
        // letter case included.
        if (sys::digest::sha256_hex(content) != entry->second)
            throw integrity(fmt::format(
                "file '{}' failed integrity verification (hash mismatch): the assignment package may be corrupted or "
                "tampered with. Please re-join the session to download a fresh copy.",
                path));
    }
    // The loop above sees only files that are present; this one finds a listed file that did not
    // arrive.
    for (const auto& [path, _] : package.manifest)
        if (package.files.find(path) == package.files.end())
            throw integrity(fmt::format("manifest entry '{}' has no file in the package", path));
}

// Every path is checked before the first file is written, so a refused one leaves no
// part of the package behind.
void check_paths(const std::map<std::string, std::string>& files) {
    for (const auto& [path, _] : files)
        if (!workspace::is_workspace_path(path)) throw error::AppError{error::Kind::PathEscape};
}

// The pointer leads into the given value and is valid only as long as that value. Null means the
// member is absent; a member holding JSON null still gives a pointer.
const json::Value* workspace_member(const json::Value& workspace, const char* key) {
    if (!workspace.is_object()) return nullptr;
    const auto it = workspace.find(key);
    return it == workspace.end() ? nullptr : &*it;
}

}  // namespace

const char* status_text(SessionStatus status) {
    switch (status) {
    case SessionStatus::Idle: return "idle";
    case SessionStatus::Joined: return "joined";
    case SessionStatus::Active: return "active";
    case SessionStatus::Submitted: return "submitted";
    }
    // Reached for a value the switch does not name, such as one cast from a number.
    return "idle";
}

json::Ordered to_json(const SessionInfo& info) {
    json::Ordered out = json::Ordered::object();
    out["status"] = status_text(info.status);
    out["platform_session_id"] = json::or_null(info.platform_session_id);
    out["title"] = json::or_null(info.title);
    out["organization"] = json::or_null(info.organization);
    out["duration_minutes"] = json::or_null(info.duration_minutes);
    out["ends_at"] = json::or_null(info.ends_at);
    out["started_at"] = json::or_null(info.started_at);
    out["consent_accepted"] = info.consent_accepted;
    out["scenario_id"] = json::or_null(info.scenario_id);
    out["scenario_version"] = json::or_null(info.scenario_version);
    return out;
}

// Both checks come before the first assignment, so a refused answer leaves the state as it was.
// The workspace and the revisions are not touched here.
void SessionState::adopt_platform_session(const std::string& id, const std::string& title_text,
                                          const std::string& organization_text, const platform::FullSession& session) {
    if (!platform::is_safe_session_id(id)) throw error::AppError{error::Kind::PathEscape};
    if (session.session.id != id)
        throw error::AppError{error::Kind::Integrity, "the platform answered with another session than the one joined"};
    status = SessionStatus::Joined;
    platform_session_id = id;
    title = title_text;
    organization = organization_text;
    duration_minutes = session.session.duration_minutes;
    ends_at = session.session.ends_at;
    started_at = session.session.started_at;
    consent_accepted = session.gate.consent_accepted;
    consent_policy_version = session.gate.consent_policy_version;
    server_revision = session.state.revision;
}

SessionInfo SessionState::info() const {
    SessionInfo out;
    out.status = status;
    out.platform_session_id = platform_session_id;
    out.title = title;
    out.organization = organization;
    out.duration_minutes = duration_minutes;
    out.ends_at = ends_at;
    out.started_at = started_at;
    out.consent_accepted = consent_accepted;
    // The state keeps no scenario id: the view carries the title in its place.
    out.scenario_id = title;
    return out;
}

void init(const std::filesystem::path& app_data) {
    {
        // The scope frees the mutex before recovery::assess(), which reaches app_data() and locks
        // it again. A second call to init keeps the folder given first.
        std::lock_guard lock{g_root_mutex};
        if (!g_app_data) g_app_data = app_data;
    }
    {
        std::lock_guard lock{g_mutex};
        if (!g_state) g_state = SessionState{};
    }
    // Needs the folder stored above; without it the verdict would be none, whatever lies on disk.
    auto assessment = recovery::assess();
    auto& outcome = assessment.outcome;
    using Kind = recovery::RecoveryOutcome::Kind;
    if (outcome.kind == Kind::ResumeActive && assessment.record) {
        try {
            // Taken before the state is restored. The assessment only looked at the lock, and
            // another copy of the program may have taken it since; the throw then skips the
            // restore.
            recovery::acquire_lock(assessment.record->platform_session_id);
            restore_record(*assessment.record);
            const auto journal = sync::read_journal();
            // A conflict outranks unsent paths: a journal with a conflict revision and three dirty
            // paths starts as Conflict, the same paths without it as SavedLocal, and neither as
            // Synced.
            sync::set_phase(journal.conflict_server_rev ? sync::SyncPhase::Conflict
                            : journal.dirty_paths.empty() ? sync::SyncPhase::Synced
                                                          : sync::SyncPhase::SavedLocal);
        } catch (const error::AppError& e) {
            // A lock lost to another copy keeps the holder's process id for the message; other
            // errors become the verdict none.
            outcome = e.kind() == error::Kind::SessionLocked
                          ? recovery::RecoveryOutcome{Kind::Locked, {}, 0, {}, e.process_id()}
                          : recovery::RecoveryOutcome{};
        }
    } else if (outcome.kind == Kind::ResumeJoined && assessment.record) {
        // Joined and submitted sessions are restored without taking the workspace lock.
        restore_record(*assessment.record);
    }
    recovery::set_recovery_status(outcome);
}

void remove_leftovers(std::chrono::system_clock::time_point before) {
    std::filesystem::path root;
    try {
        root = recovery::sessions_root();
    } catch (const error::AppError&) {
        return;
    }
    // The pointer file active.json is written directly in this folder, so its temporaries are
    // looked for here and not only in the workspaces.
    sys::fs::remove_leftovers(root, sys::fs::is_durable_temporary, before);
    std::error_code ec;
    // The error-code forms keep an unreadable folder from throwing; a failure to open or advance
    // ends the sweep quietly.
    for (std::filesystem::directory_iterator it{root, ec}, end; !ec && it != end; it.increment(ec)) {
        // A workspace reached through a link is not the program's own.
        if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
        sys::fs::remove_leftovers(
            it->path() / ".quorin",
            [](std::string_view name) { return sys::fs::is_durable_temporary(name) || workspace::is_write_temporary(name); },
            before);
    }
}

std::optional<std::filesystem::path> app_data() {
    std::lock_guard lock{g_root_mutex};
    return g_app_data;
}

// The change runs with the session lock held. It must not call functions such as
// server_revision(), which lock the same non-recursive mutex. If it throws, the lock is freed but
// assignments already made remain.
void with_state(const std::function<void(SessionState&)>& change) {
    auto s = locked();
    change(s.state);
}

// The temporary lives to the end of the statement, so the view is copied while the lock is still
// held.
SessionInfo session_status() { return locked().state.info(); }

void require_active() {
    // The lock ends with the switch condition, so the answer holds for that moment only and the
    // status can change before the caller acts on it.
    switch (locked().state.status) {
    case SessionStatus::Active: return;
    case SessionStatus::Submitted: throw error::AppError{error::Kind::AlreadySubmitted};
    // Covers a joined session too: until it is started it is refused in the same way as no
    // session.
    default: throw error::AppError{error::Kind::NoSession};
    }
}

void require_joined() {
    switch (locked().state.status) {
    case SessionStatus::Joined: return;
    case SessionStatus::Idle: throw error::AppError{error::Kind::NoSession};
    case SessionStatus::Active: throw error::AppError{error::Kind::Execution, "session already started"};
    case SessionStatus::Submitted: throw error::AppError{error::Kind::AlreadySubmitted};
    }
}

// Depends on the stored id alone, not on the status, so it also answers for a submitted session.
std::string platform_session_id() {
    auto s = locked();
    if (!s.state.platform_session_id) throw error::AppError{error::Kind::NoSession};
    return *s.state.platform_session_id;
}

std::filesystem::path workspace_dir() {
    // Before init there is no workspace either; the diagnostics report reads it that way.
    std::lock_guard lock{g_mutex};
    if (!g_state || !g_state->workspace) throw error::AppError{error::Kind::NoSession};
    return *g_state->workspace;
}

std::uint64_t server_revision() { return locked().state.server_revision; }

// Changes memory only; the saved record carries the new number from the next recovery::persist()
// on.
void set_server_revision(std::uint64_t revision) { locked().state.server_revision = revision; }

// All fields are copied under one lock and so belong to the same moment, which recovery::persist()
// needs for a consistent record. Workspace and revisions are not part of it.
std::optional<SessionSnapshot> session_snapshot() {
    std::lock_guard lock{g_mutex};
    if (!g_state) return std::nullopt;
    const auto& s = *g_state;
    return SessionSnapshot{s.status,           s.platform_session_id, s.title,
                           s.organization,     s.duration_minutes,    s.started_at,
                           s.ends_at,          s.consent_accepted,    s.consent_policy_version,
                           s.server_revision};
}

void detach() {
    std::optional<std::string> id;
    {
        std::lock_guard lock{g_mutex};
        // Read before the reset below erases it, because releasing the workspace lock needs the
        // id.
        if (g_state) id = g_state->platform_session_id;
    }
    if (id) recovery::release_lock(*id);
    {
        std::lock_guard lock{g_mutex};
        if (g_state) *g_state = SessionState{};
    }
    recovery::set_recovery_status(recovery::RecoveryOutcome{});
    // A signed-out candidate must not see the previous session's sync state.
    sync::set_phase(sync::SyncPhase::Synced);
    // Last, after the state is empty: a persist() running alongside could otherwise write the
    // pointer again. With the pointer gone the next start takes up no session, though the record
    // and the workspace files stay on disk.
    recovery::remove_pointer();
}

void restore_record(const recovery::SessionRecord& record) {
    SessionStatus status;
    // The record keeps the status as text. "idle" and unknown words return before anything is
    // assigned, leaving the current state alone.
    if (record.status == "joined")
        status = SessionStatus::Joined;
    else if (record.status == "active")
        status = SessionStatus::Active;
    else if (record.status == "submitted")
        status = SessionStatus::Submitted;
    else
        return;
    // The id becomes a folder name below, and that join does no check of its own.
    if (!platform::is_safe_session_id(record.platform_session_id)) return;
    std::optional<std::filesystem::path> workspace;
    try {
        workspace = recovery::sessions_root() / record.platform_session_id;
    } catch (const error::AppError&) {
    }
    // Read before locking, so other callers do not wait for the disk.
    const auto revs = workspace ? read_revs(*workspace) : Revisions{};
    auto s = locked();
    s.state.status = status;
    s.state.platform_session_id = record.platform_session_id;
    s.state.title = record.title;
    s.state.organization = record.organization;
    s.state.duration_minutes = record.duration_minutes;
    s.state.started_at = record.started_at;
    s.state.ends_at = record.ends_at;
    s.state.consent_accepted = record.consent_accepted;
    s.state.consent_policy_version = record.consent_policy_version;
    s.state.server_revision = record.server_revision;
    s.state.workspace = workspace;
    s.state.revs = revs;
    // The lock would otherwise last to the end of the function and be held during the next call,
    // where any use of a locking function from this namespace would block for good.
    s.lock.unlock();
    events::continue_numbering();
}

void mark_submitted() {
    std::optional<std::string> id;
    {
        auto s = locked();
        // Set before the clean-up, so require_active() answers AlreadySubmitted from here on.
        s.state.status = SessionStatus::Submitted;
        id = s.state.platform_session_id;
    }
    try {
        // An empty journal leaves no unsent paths or conflict behind. A failed write is passed
        // over, as it does not undo the submission.
        sync::write_journal(sync::Journal{});
    } catch (const error::AppError&) {
    }
    sync::set_phase(sync::SyncPhase::Synced);
    if (id) recovery::release_lock(*id);
    // Saves the record as "submitted", which makes the next start restore it as a joined one
    // instead of resuming it as active.
    recovery::persist();
}

std::optional<std::filesystem::path> resolve_program_in(const std::string& program, const std::string& search_path) {
    // Only absolute candidates: a relative one would start whatever lies in the
    // program's own working folder.
    const auto runnable = [](const std::filesystem::path& candidate) {
        std::error_code ec;
        // The regular-file test is needed because folders can carry the execute permission too.
        return candidate.is_absolute() && std::filesystem::is_regular_file(candidate, ec) &&
               ::access(candidate.c_str(), X_OK) == 0;
    };
    // A zero byte would end the name early once it is passed as a C string, and access() would
    // then test another file.
    if (program.empty() || program.find('\0') != std::string::npos) return std::nullopt;
    // A name with a separator is a path and skips the search: "/usr/bin/node" is tested as it
    // stands, "./node" is refused as relative.
    if (program.find('/') != std::string::npos || program.find('\\') != std::string::npos) {
        if (!runnable(program)) return std::nullopt;
        return std::filesystem::path{program};
    }
    std::size_t start = 0;
    // Tries the folders from left to right and the first match wins. "/a::bin:/b" gives "/a", an
    // empty entry, "bin" and "/b"; the middle two are passed over as not absolute.
    while (true) {
        const auto end = search_path.find(':', start);
        const std::filesystem::path folder{
            search_path.substr(start, end == std::string::npos ? std::string::npos : end - start)};
        if (folder.is_absolute() && runnable(folder / program)) return folder / program;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

std::uint64_t current_rev(const std::string& path) {
    auto s = locked();
    const auto it = s.state.revs.find(path);
    // An unknown path is an error here, while bump_rev() creates its entry.
    if (it == s.state.revs.end()) throw error::AppError{error::Kind::NotFound, path};
    return it->second;
}

Revisions current_revs() { return locked().state.revs; }

void set_rev(const std::string& path, std::uint64_t revision) {
    auto s = locked();
    // The map is changed and written under one lock, so two saves at once cannot leave the older
    // map on disk. Without a workspace only memory changes.
    s.state.revs[path] = revision;
    if (s.state.workspace) write_revs(*s.state.workspace, s.state.revs);
}

std::uint64_t bump_rev(const std::string& path) {
    auto s = locked();
    // A path not yet in the map is inserted as 0, so its first bump returns 1; a file delivered at
    // 1 goes to 2.
    const auto revision = ++s.state.revs[path];
    if (s.state.workspace) write_revs(*s.state.workspace, s.state.revs);
    return revision;
}

// Fills the folder and returns its path, but stores neither the path nor the revisions in the
// session state; that is left to the caller.
std::filesystem::path materialize_workspace(const platform::FullSession& session) {
    if (!app_data()) throw std::logic_error{"app data dir set in setup"};
    const auto& id = session.session.id;
    // One id names the folder, the lock and the record: the joined session's.
    if (!platform::is_safe_session_id(id)) throw error::AppError{error::Kind::PathEscape};
    // Throws NoSession when no id is stored, so the session must have been adopted before its
    // workspace is built.
    if (platform_session_id() != id)
        throw error::AppError{error::Kind::Integrity, "the platform answered with another session than the one joined"};
    const auto workspace = recovery::sessions_root() / id;
    const auto meta = workspace / ".quorin";
    std::error_code ec;
    std::filesystem::create_directories(meta, ec);
    if (ec) throw error::AppError{error::Kind::Io, ec.message()};

    Revisions revs;
    write_scoped(workspace, "BRIEF.md", brief(session.content));
    // The brief is generated here and starts at 0, while files delivered by the platform start at
    // 1.
    revs["BRIEF.md"] = 0;

    const auto& state_workspace = session.state.workspace;
    const json::Value* state_command = workspace_member(state_workspace, "testCommand");
    std::optional<json::Ordered> command;
    if (!session.file_package) {
        std::map<std::string, std::string> files;
        // Entries whose content is not text are passed over, and a missing file list leaves just
        // the brief.
        if (const auto* members = workspace_member(state_workspace, "files"); members && members->is_object())
            for (const auto& [path, content] : members->items())
                if (content.is_string()) files.emplace(path, content.get<std::string>());
        check_paths(files);
        for (const auto& [path, content] : files) {
            write_scoped(workspace, path, content);
            revs[path] = 1;
        }
        if (state_command) command = json::Ordered(*state_command);
    } else {
        const auto& package = *session.file_package;
        // Contents and paths are both checked before package.json is written, so a refused package
        // leaves neither its record nor any of its files.
        check_package(package);
        check_paths(package.files);
        json::Ordered record = json::Ordered::object();
        record["execution"] = package.execution.value_or("local");
        record["manifest"] = package.manifest;
        record["scenarioId"] = package.scenario_id;
        record["scenarioVersion"] = package.scenario_version;
        // Flushed to disk, unlike revs.json, since it is written once here and not renewed with
        // each save.
        write_metadata(meta / "package.json", json::dump_pretty(record), sys::fs::Flush::Yes);
        for (const auto& [path, content] : package.files) {
            write_scoped(workspace, path, content);
            revs[path] = 1;
        }
        // The package's own command wins over the one in the session state. With neither, no
        // command file is written by this call.
        if (!package.test_command.empty())
            command = json::Ordered(package.test_command);
        else if (state_command)
            command = json::Ordered(*state_command);
    }
    if (command) write_metadata(meta / "test-command.json", json::dump_pretty(*command), sys::fs::Flush::Yes);
    // Written last: recovery reports a workspace without revs.json as missing, so a first set-up
    // that broke off earlier is not resumed as complete.
    write_revs(workspace, revs);
    return workspace;
}

void write_scoped(const std::filesystem::path& workspace, std::string_view path, std::string_view content) {
    workspace::write_contained(workspace, path, content);
}

std::vector<std::string> test_command() {
    const auto path = workspace_dir() / ".quorin" / "test-command.json";
    const auto text = sys::fs::try_read_file(path);
    if (!text)
        throw error::AppError{error::Kind::Execution, "this assignment does not declare a local test command"};
    std::vector<std::string> command;
    try {
        // The shape is checked on reading, because a command from the session state is stored just
        // as the platform sent it.
        command = json::as_texts(json::parse(*text), "test command");
    } catch (const json::ReadError&) {
        throw error::AppError{error::Kind::Execution, "bad test command"};
    }
    // An empty list parses well but names no program to start.
    if (command.empty()) throw error::AppError{error::Kind::Execution, "scenario has no test command"};
    return command;
}

}  // namespace quorin::session
