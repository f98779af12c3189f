#include "service/platform_records.hpp"

#include "core/error.hpp"
#include "sys/fs.hpp"

#include <fmt/format.h>

namespace quorin::platform {

namespace {

using json::Object;
using json::Value;

// A list that an absent key leaves empty; null is still refused.
std::vector<std::string> defaulted_texts(const Object& o, std::string_view key) {
    if (!o.contains(key)) return {};
    return o.texts(key);
}

// An object whose every member is a string; a repeated key has kept its last value.
std::map<std::string, std::string> text_map(const Object& o, std::string_view key) {
    const Object map = o.object(key);
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : map.value().items())
        out.emplace(name, json::as_text(value, fmt::format("{}.{}", key, name)));
    return out;
}

SessionMeta read_meta(const Object& o) {
    SessionMeta m;
    m.id = o.text("id");
    m.status = o.text("status");
    m.duration_minutes = o.u32("durationMinutes");
    m.started_at = o.opt_text("startedAt");
    m.ends_at = o.opt_text("endsAt");
    m.submitted_at = o.opt_text("submittedAt");
    m.curveball_presented_at = o.opt_text("curveballPresentedAt");
    m.curveball_acknowledged_at = o.opt_text("curveballAcknowledgedAt");
    return m;
}

SessionGate read_gate(const Object& o) {
    SessionGate g;
    g.consent_policy_version = o.text("consentPolicyVersion");
    g.consent_accepted = o.boolean("consentAccepted");
    g.preflight_ok = o.boolean("preflightOk");
    g.preflight_limitations = o.texts("preflightLimitations");
    g.desktop_required = o.boolean("desktopRequired");
    return g;
}

SessionStateView read_state(const Object& o) {
    SessionStateView s;
    s.revision = o.u64("revision");
    s.current_task_id = o.opt_text("currentTaskId");
    s.notes = o.text("notes");
    s.deliverable = o.any("deliverable");
    s.workspace = o.any("workspace");
    s.completed_task_ids = o.texts("completedTaskIds");
    return s;
}

SessionMessage read_session_message(const Object& o) {
    SessionMessage m;
    m.id = o.text("id");
    m.thread = o.text("thread");
    m.stakeholder_id = o.opt_text("stakeholderId");
    m.sender = o.text("sender");
    m.body = o.text("body");
    m.created_at = o.text("createdAt");
    return m;
}

FilePackage read_package(const Object& o) {
    FilePackage p;
    p.scenario_id = o.text("scenarioId");
    p.scenario_version = o.text("scenarioVersion");
    p.label = o.text("label");
    p.test_command = defaulted_texts(o, "testCommand");
    p.execution = o.opt_text("execution");
    p.files = text_map(o, "files");
    p.manifest = text_map(o, "manifest");
    return p;
}

}  // namespace

FullSession FullSession::parse(std::string_view body) {
    const json::Document doc{body};
    const Object o{doc.root(), "struct FullSession", doc};
    FullSession s;
    s.session = read_meta(o.nested(o.any("session"), "struct SessionMeta"));
    s.content = o.any("content");
    s.workbench = o.any("workbench");
    s.gate = read_gate(o.nested(o.any("gate"), "struct SessionGate"));
    s.state = read_state(o.nested(o.any("state"), "struct SessionStateView"));
    for (const auto& element : o.array("messages"))
        s.messages.push_back(read_session_message(o.nested(element, "struct SessionMessage")));
    if (o.has("file_package"))
        s.file_package = read_package(o.nested(o.any("file_package"), "struct FilePackage"));
    return s;
}

bool is_safe_session_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool is_safe_relative_path(std::string_view path) { return sys::fs::is_confined(path); }

void check_local_names(const FullSession& session) {
    if (!is_safe_session_id(session.session.id)) throw error::AppError{error::Kind::PathEscape};
    if (session.file_package) {
        for (const auto* map : {&session.file_package->files, &session.file_package->manifest})
            for (const auto& [path, _] : *map)
                if (!is_safe_relative_path(path)) throw error::AppError{error::Kind::PathEscape};
    }
    const auto& workspace = session.state.workspace;
    if (workspace.is_object()) {
        const auto files = workspace.find("files");
        if (files != workspace.end() && files->is_object())
            for (const auto& [path, content] : files->items())
                if (content.is_string() && !is_safe_relative_path(path)) throw error::AppError{error::Kind::PathEscape};
    }
}

}  // namespace quorin::platform
