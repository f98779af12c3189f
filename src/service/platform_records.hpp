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
