#pragma once

#include "core/json.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::platform {
struct FullSession;
}
namespace quorin::recovery {
struct SessionRecord;
}

// The one simulation session of a run: its state, gates and accessors, the revision
// counters of its workspace files and the materialisation of that workspace.
namespace quorin::session {

enum class SessionStatus { Idle, Joined, Active, Submitted };
using Status = SessionStatus;

// "idle", "joined", "active", "submitted".
const char* status_text(SessionStatus status);

// What the interface sees of the session; every key always written, absent values null.
struct SessionInfo {
    SessionStatus status = SessionStatus::Idle;
    std::optional<std::string> platform_session_id;
    std::optional<std::string> title;
    std::optional<std::string> organization;
    std::optional<std::uint32_t> duration_minutes;
    std::optional<std::string> ends_at;
    std::optional<std::string> started_at;
    bool consent_accepted = false;
    std::optional<std::string> scenario_id;
    std::optional<std::string> scenario_version;
};

json::Ordered to_json(const SessionInfo& info);

// Per-file revision counters, by workspace-relative path.
using Revisions = std::map<std::string, std::uint64_t>;

struct SessionState {
    SessionStatus status = SessionStatus::Idle;
    std::optional<std::string> platform_session_id;
    std::optional<std::string> title;
    std::optional<std::string> organization;
    std::optional<std::uint32_t> duration_minutes;
    std::optional<std::string> ends_at;
    std::optional<std::string> started_at;
    bool consent_accepted = false;
    std::optional<std::string> consent_policy_version;
    std::optional<std::filesystem::path> workspace;
    Revisions revs;
    std::uint64_t server_revision = 0;

    // Joins the fetched session under `id`, which names its folder, lock and record.
    // Throws AppError PathEscape when `id` is no safe folder name and Integrity when
    // the fetched session is another one; the state is then unchanged.
    void adopt_platform_session(const std::string& id, const std::string& title, const std::string& organization,
                                const platform::FullSession& session);
    SessionInfo info() const;
};

// The plain fields, copied in one locked section (recovery record, diagnostics).
struct SessionSnapshot {
    SessionStatus status = SessionStatus::Idle;
    std::optional<std::string> platform_session_id;
    std::optional<std::string> title;
    std::optional<std::string> organization;
    std::optional<std::uint32_t> duration_minutes;
    std::optional<std::string> started_at;
    std::optional<std::string> ends_at;
    bool consent_accepted = false;
    std::optional<std::string> consent_policy_version;
    std::uint64_t server_revision = 0;
};
using Snapshot = SessionSnapshot;

// Fixes the application-data root (set once), creates the empty session and runs the
// start-up recovery, whose verdict recovery_status answers. Reports no failure.
void init(const std::filesystem::path& app_data);

// Deletes what writes cut short left in the session folders (the sessions folder and
// each workspace's metadata folder): the writers' temporary files older than `before`,
// nothing else. Needs init; reports nothing.
void remove_leftovers(std::chrono::system_clock::time_point before);

// The application-data root, none before init.
std::optional<std::filesystem::path> app_data();

// Runs `change` on the state with the session lock held (the join commands adopt a
// session this way). Nothing slow belongs inside.
void with_state(const std::function<void(SessionState&)>& change);

// The accessors below need init to have run (a logic_error otherwise).
SessionInfo session_status();
// Active passes; Idle and Joined throw NoSession; Submitted throws AlreadySubmitted.
void require_active();
// Joined passes; Idle throws NoSession; Active throws Execution "session already
// started"; Submitted throws AlreadySubmitted.
void require_joined();
// Throws NoSession when there is none.
std::string platform_session_id();
// The live session workspace; throws NoSession when there is none (also before init).
std::filesystem::path workspace_dir();
std::uint64_t server_revision();
void set_server_revision(std::uint64_t revision);

// A copy of the session state; none before init.
std::optional<SessionSnapshot> session_snapshot();

// Forgets the current session (sign-out): its lock, the state, the recovery verdict,
// the sync phase and the active-session pointer. Never fails.
void detach();

// Loads a saved session; a status other than joined, active or submitted changes
// nothing. Used by init only.
void restore_record(const recovery::SessionRecord& record);

// Ends the session once the platform accepted the submission. Never fails.
void mark_submitted();

// The program's absolute path, always an executable regular file (links followed): a
// text with "/" or "\" is a path, answered when it is absolute and qualifies;
// otherwise the first that qualifies of that name in the absolute folders of the
// "PATH"-style `search_path` (empty and relative entries are skipped).
std::optional<std::filesystem::path> resolve_program_in(const std::string& program, const std::string& search_path);

// --- workspace files ---------------------------------------------------------------

// Throws NotFound(path) for a path without a counter.
std::uint64_t current_rev(const std::string& path);
// Every path's counter, copied in one locked section.
Revisions current_revs();
// Stores the counter and rewrites .quorin/revs.json; throws Io when that write fails.
void set_rev(const std::string& path, std::uint64_t revision);
// Adds 1 (a path without a counter gets 1), rewrites .quorin/revs.json, answers the
// new counter; throws Io when the write fails.
std::uint64_t bump_rev(const std::string& path);

// Writes the fetched session's brief, files and metadata into its workspace and
// answers the folder. Throws PathEscape, Integrity, NoSession or Io.
std::filesystem::path materialize_workspace(const platform::FullSession& session);

// Writes one package file into the workspace; throws PathEscape for a refused path
// or a link on the way, Io otherwise.
void write_scoped(const std::filesystem::path& workspace, std::string_view path, std::string_view content);

// The stored test command; throws NoSession or Execution.
std::vector<std::string> test_command();

// The revision map stored in the workspace's ".quorin/revs.json"; empty when it is
// missing or unreadable.
Revisions read_revs(const std::filesystem::path& workspace);

// --- joining, consent and the working state ------------------------------------------

// Joins with an invite code: its preview (no credentials), the accept, then the session
// taken over as Joined. Throws Execution while a session is held, Auth, Platform.
SessionInfo join_session(const std::string& invite_token);

// The common end of both joins: fetches the session, refuses one not meant for the
// desktop app, adopts it (refused when another join got there first), logs
// "session_joined" and writes the recovery record.
SessionInfo take_session(const std::string& platform_session_id, const std::string& fallback_title,
                         const std::string& organization);

// Throws Execution "a session is already in progress; ..." unless the state is Idle.
void require_idle();

// Records consent with the platform once, while Joined.
SessionInfo accept_consent();

// Saves the interface's notes and workspace view into the platform's state at the known
// revision; answers the new revision. A stale base throws RevisionConflict.
std::uint64_t sync_state(const std::optional<std::string>& notes, const std::optional<json::Value>& workspace_snapshot);

// --- the start ----------------------------------------------------------------------

// Sends "provision-progress" {step, state[, message]}; a failure to send is dropped.
void emit_provision(const std::string& step, const std::string& state,
                    const std::optional<std::string>& message = std::nullopt);

// Runs one provisioning step between its "started" and its "ok" or "failed" event; the
// failed event carries the error's user text, and the error goes on unchanged.
void provision_step(const std::string& step, const std::function<void()>& work);

// Turns the joined, consented session into the active one through the six provisioning
// steps. One start runs at a time; a second waits and then meets the gates. Blocks.
SessionInfo begin_session();

}  // namespace quorin::session
