#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The records the platform answers for simulation sessions, invitations, chat, remote
// test runs, the passport and the profile. Readers take a whole answer body (or a
// parsed value) and throw json::ReadError; nothing is partly read. Writers give every
// key of a record in its wire order.
namespace quorin::platform {

// --- the whole-session record -------------------------------------------------------

struct SessionMeta {
    std::string id;
    std::string status;
    std::uint32_t duration_minutes = 0;
    std::optional<std::string> started_at;
    std::optional<std::string> ends_at;
    std::optional<std::string> submitted_at;
    std::optional<std::string> curveball_presented_at;
    std::optional<std::string> curveball_acknowledged_at;
};

struct SessionGate {
    std::string consent_policy_version;
    bool consent_accepted = false;
    bool preflight_ok = false;
    std::vector<std::string> preflight_limitations;
    bool desktop_required = false;
};

struct SessionStateView {
    std::uint64_t revision = 0;
    std::optional<std::string> current_task_id;
    std::string notes;
    json::Value deliverable;
    json::Value workspace;
    std::vector<std::string> completed_task_ids;
};

struct SessionMessage {
    std::string id;
    std::string thread;
    std::optional<std::string> stakeholder_id;
    std::string sender;
    std::string body;
    std::string created_at;
};

struct FilePackage {
    std::string scenario_id;
    std::string scenario_version;
    std::string label;
    std::vector<std::string> test_command;
    std::optional<std::string> execution;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> manifest;
};

// GET /api/sim/sessions/{id}.
struct FullSession {
    SessionMeta session;
    json::Value content;
    json::Value workbench;
    SessionGate gate;
    SessionStateView state;
    std::vector<SessionMessage> messages;
    std::optional<FilePackage> file_package;

    static FullSession parse(std::string_view body);
};

// --- session steps ---------------------------------------------------------------------

// POST /api/sim/sessions/{id}/consent.
struct ConsentResponse {
    std::string consent_id;
    std::string policy_version;
    static ConsentResponse parse(std::string_view body);
};

// POST /api/sim/sessions/{id}/preflight.
struct PreflightResponse {
    bool ok = false;
    std::string preflight_id;
    bool can_start = false;
    static PreflightResponse parse(std::string_view body);
};

// POST /api/sim/sessions/{id}/start.
struct StartResponse {
    std::string started_at;
    std::string ends_at;
    static StartResponse parse(std::string_view body);
};

// A 2xx answer of PATCH /api/sim/sessions/{id}/state.
struct StateOkResponse {
    std::uint64_t revision = 0;
    static StateOkResponse parse(std::string_view body);
};

struct StateConflict {
    std::uint64_t revision = 0;
};

// A 409 answer of the same PATCH.
struct StateConflictResponse {
    StateConflict conflict;
    static StateConflictResponse parse(std::string_view body);
};

// POST /api/sim/sessions/{id}/events.
struct EventResponse {
    std::string id;
    bool duplicate = false;
    static EventResponse parse(std::string_view body);
};

// POST /api/sim/sessions/{id}/submit.
struct SubmitResponse {
    std::string submission_id;
    bool already_submitted = false;
    std::optional<std::string> receipt_hash;
    static SubmitResponse parse(std::string_view body);
};

// The candidate's changes to the session state; only present fields are sent.
struct StatePatch {
    std::optional<std::string> notes;
    std::optional<json::Value> deliverable;
    std::optional<json::Value> workspace;
    std::optional<std::string> current_task_id;
    std::optional<std::vector<std::string>> completed_task_ids;
    // The revision the change was made on; sent as "baseRevision" by the state save.
    std::uint64_t base_revision = 0;
};

// The workspace contents sent with a submission.
struct FileSnapshot {
    std::string scenario_id;
    std::string scenario_version;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> manifest;
};

// One activity event forwarded to the platform.
struct PlatformEvent {
    std::string event_type;
    std::optional<std::string> resource_id;
    std::optional<std::string> task_id;
    std::optional<json::Value> payload;
    std::optional<std::string> client_event_id;
};

// Free values: their members go out in byte order of the keys.
json::Value to_json(const StatePatch& patch);
json::Value to_json(const FileSnapshot& snapshot);
// Members in their own order, absent ones left out.
json::Ordered to_json(const PlatformEvent& event);

// --- invitations, inbox and chat -------------------------------------------------------

struct InvitationSimulation {
    std::string title;
    std::string role_title;
    std::string scenario_summary;
    std::uint32_t duration_minutes = 0;
    std::vector<std::string> tools_available;
    std::vector<std::string> skills_evaluated;
};

struct InvitationDetail {
    std::string organization_name;
    std::optional<std::string> candidate_email;
    std::optional<std::string> candidate_name;
    std::optional<std::string> expires_at;
    std::string status;
    InvitationSimulation simulation;
};

// GET /api/sim/invitations/{code}.
struct InvitationPreview {
    bool ok = false;
    std::optional<std::string> reason;
    std::optional<InvitationDetail> invitation;
    static InvitationPreview parse(std::string_view body);
};

// POST /api/sim/invitations/{code} and POST /api/sim/invitations/accept.
struct AcceptInvitationResponse {
    std::string session_id;
    static AcceptInvitationResponse parse(std::string_view body);
};

struct InboxInvitation {
    std::string id;
    std::string organization_name;
    std::string simulation_title;
    std::string role_title;
    std::optional<std::string> candidate_name;
    std::string status;
    std::string expires_at;
    std::optional<std::string> token;
};

// GET /api/sim/invitations/mine.
struct InboxListResponse {
    std::vector<InboxInvitation> invitations;
    static InboxListResponse parse(std::string_view body);
};

struct PlatformChatMessage {
    std::string id;
    std::string thread;
    std::string sender;
    std::optional<std::string> stakeholder_id;
    std::string body;
    std::string created_at;
};

// GET /api/sim/sessions/{id}/messages.
struct MessagesListResponse {
    std::vector<PlatformChatMessage> messages;
    static MessagesListResponse parse(std::string_view body);
};

// One teammate as the interface lists them; built from the session's content only.
struct StakeholderView {
    std::string id;
    std::string name;
    std::string role;
    bool simulated = true;
};

json::Ordered to_json(const InboxInvitation& invitation);
json::Ordered to_json(const PlatformChatMessage& message);
json::Ordered to_json(const StakeholderView& stakeholder);

// Stable, ascending by expiresAt compared byte by byte.
void sort_inbox(std::vector<InboxInvitation>& invitations);

// One view per usable entry of the content's "stakeholders" array, in order.
std::vector<StakeholderView> stakeholders_of(const json::Value& content);

// --- remote test runs -----------------------------------------------------------------

struct RemoteSummary {
    std::uint32_t passed = 0;
    std::uint32_t failed = 0;
    std::uint32_t errors = 0;
    std::uint32_t skipped = 0;
};

struct RemoteTestCase {
    std::string id;
    std::string origin;
    std::string outcome;
    std::optional<std::string> message;
};

struct RemoteIgnored {
    std::string path;
    std::string reason;
};

struct RemoteRun {
    std::string status;
    std::optional<std::string> status_reason;
    std::string candidate_snapshot_hash;
    std::string suite_version;
    std::string environment_version;
    std::vector<RemoteTestCase> tests;
    RemoteSummary summary;
    std::vector<std::string> restored_trusted;
    std::vector<RemoteIgnored> ignored;
    std::string output;
    bool output_truncated = false;
};

// POST /api/sim/sessions/{id}/runs.
struct RemoteRunResponse {
    std::string run_id;
    bool reused = false;
    std::string status;
    std::optional<RemoteRun> run;
    static RemoteRunResponse parse(std::string_view body);
};

json::Ordered to_json(const RemoteTestCase& test);
json::Ordered to_json(const RemoteIgnored& ignored);

// --- passport and profile --------------------------------------------------------------

struct PassportProjectView {
    std::string repository = "unknown";
    std::optional<std::string> url;
    std::optional<std::string> primary_language;
    std::string status = "unknown";
    std::optional<std::string> contribution_statement;
    std::uint64_t evidence_count = 0;
};

struct PassportView {
    std::string display_name;
    std::string headline;
    std::optional<std::string> github_login;
    std::vector<PassportProjectView> projects;
    std::vector<std::string> capabilities;
    std::vector<std::string> role_suggestions;

    // The reduction of GET /api/passport/export; never fails.
    static PassportView from_export(const json::Value& root);
};

struct EngineerProfileView {
    std::string display_name;
    std::string headline;
    std::string role;

    // Reads `value`, a value of `document`; throws json::ReadError.
    static EngineerProfileView read(const json::Value& value, const json::Document& document);
};

json::Ordered to_json(const PassportProjectView& project);
json::Ordered to_json(const PassportView& passport);
json::Ordered to_json(const EngineerProfileView& profile);

// A JSON array of the records, in list order.
template <typename T>
json::Ordered to_json_list(const std::vector<T>& items) {
    json::Ordered out = json::Ordered::array();
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

// --- ids and paths from the platform --------------------------------------------------
// Records keep them as data. Call these before one becomes a folder or file name.

// 1 to 128 ASCII letters, digits, "_" or "-": a single folder name, never "." or "..".
bool is_safe_session_id(std::string_view id);

// A relative path with "/" separators: no leading "/" or "~", no empty, "." or ".."
// segment, no NUL and no backslash.
bool is_safe_relative_path(std::string_view path);

// Throws error::AppError PathEscape unless the session id and every file path the
// session can put on disk (the package's files and manifest, the string members of the
// state's workspace "files") pass the checks above.
void check_local_names(const FullSession& session);

}  // namespace quorin::platform
