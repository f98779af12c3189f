// Joining a session, its consent and the save of the interface's working state.
#include "session/session.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"
#include "session/events.hpp"
#include "session/recovery.hpp"

#include <fmt/format.h>

namespace quorin::session {

namespace {

using error::AppError;
using error::Kind;

constexpr const char* ALREADY_HELD = "a session is already in progress; restart the app to join another";

// Non-object content, a missing "title" and a title that is not a string all give the fallback; an
// empty string stored there is returned as it is.
std::string content_title(const json::Value& content, const std::string& fallback) {
    if (content.is_object()) {
        const auto it = content.find("title");
        if (it != content.end() && it->is_string()) return it->get<std::string>();
    }
    return fallback;
}

}  // namespace

// An early gate that stops join_session before it touches the network. It reserves nothing, so
// take_session repeats the check inside with_state.
void require_idle() {
    if (session_status().status != SessionStatus::Idle)
        throw AppError{Kind::Execution, ALREADY_HELD};
}

SessionInfo take_session(const std::string& platform_session_id, const std::string& fallback_title,
                         const std::string& organization) {
    const platform::Platform client;
    const auto session = client.fetch_session(platform_session_id);
    // Tested before with_state, so a session refused here leaves the local state untouched.
    if (!session.gate.desktop_required)
        throw AppError{Kind::Execution, "this assignment is not configured for the desktop app"};
    const auto title = content_title(session.content, fallback_title);
    with_state([&](SessionState& s) {
        // Two joins can pass the first gate together; only the first to get here adopts.
        if (s.status != SessionStatus::Idle) throw AppError{Kind::Execution, ALREADY_HELD};
        s.adopt_platform_session(platform_session_id, title, organization, session);
    });
    json::Value payload = json::Value::object();
    payload["title"] = fallback_title;
    events::log_system_event("session_joined", payload);
    recovery::persist();
    return session_status();
}

SessionInfo join_session(const std::string& invite_token) {
    require_idle();
    auth::require_signed_in("sign in first, then enter your invite code");
    // Surrounding whitespace from a paste is dropped: " AB12 " is sent as "AB12", and a token of
    // spaces alone counts as empty.
    const std::string code{text::trim(invite_token)};
    if (code.empty()) throw AppError{Kind::Execution, "invite code is required"};
    const platform::Platform client;
    const auto preview = client.invitation_preview(code);
    if (!preview.ok)
        throw AppError{Kind::Execution,
                       fmt::format("invitation not available: {}", preview.reason.value_or("unknown reason"))};
    // Both values passed to take_session below come from this detail, so its absence has to stop
    // the join before the invitation is accepted.
    if (!preview.invitation) throw AppError{Kind::Platform, "invitation preview missing invitation detail"};
    const auto accepted = client.accept_invitation(code);
    return take_session(accepted.session_id, preview.invitation->simulation.title,
                        preview.invitation->organization_name);
}

SessionInfo accept_consent() {
    require_joined();
    std::string id;
    std::string version;
    bool accepted = false;
    // Copies what the request needs out of the state, so the network call below runs outside
    // with_state.
    with_state([&](SessionState& s) {
        if (!s.platform_session_id || !s.consent_policy_version) throw AppError{Kind::NoSession};
        id = *s.platform_session_id;
        version = *s.consent_policy_version;
        accepted = s.consent_accepted;
    });
    // Consent that is already recorded sends nothing. The flag is set only after the platform call
    // returns, so a throw leaves it false and a later call sends the consent again.
    if (!accepted) {
        platform::Platform{}.accept_consent(id, version);
        with_state([](SessionState& s) { s.consent_accepted = true; });
        recovery::persist();
    }
    return session_status();
}

std::uint64_t sync_state(const std::optional<std::string>& notes, const std::optional<json::Value>& workspace_snapshot) {
    require_active();
    const auto id = platform_session_id();
    platform::StatePatch patch;
    patch.base_revision = server_revision();
    patch.notes = notes;
    patch.workspace = workspace_snapshot;
    const auto outcome = platform::Platform{}.patch_state(id, patch);
    // Stored before the conflict test, so the next call starts from the platform's revision. With
    // base 7 and a conflict answered at 9, 9 is stored and the exception carries both 7 and 9.
    set_server_revision(outcome.revision);
    if (outcome.kind == platform::PatchOutcome::Kind::Conflict)
        throw AppError::revision_conflict(patch.base_revision, outcome.revision);
    return outcome.revision;
}

}  // namespace quorin::session
