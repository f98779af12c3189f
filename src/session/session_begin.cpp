// The session start: six provisioning steps, each announced to the interface, then the
// joined session becomes the active one with its workspace.
#include "session/session.hpp"

#include "core/diagnostics_ring.hpp"
#include "core/error.hpp"
#include "core/version.hpp"
#include "service/platform.hpp"
#include "session/events.hpp"
#include "session/recovery.hpp"
#include "session/sync.hpp"
#include "sys/events.hpp"

#include <fmt/format.h>

#include <mutex>

namespace quorin::session {

namespace {

using error::AppError;
using error::Kind;

// One start at a time: a second caller waits here and then meets the gates.
std::mutex g_begin_mutex;

constexpr const char* RUNNER_SEARCH_PATH = "/usr/local/bin:/usr/bin:/bin";
constexpr const char* PREFLIGHT_NOT_PASSED = "preflight did not pass; check your connection and try again";

// The scenario's test command as the start checks it; none when the tests run on the
// platform or no command is declared.
std::optional<std::vector<std::string>> local_test_command(const platform::FullSession& session) {
    if (session.file_package) {
        if (session.file_package->execution == std::string{"remote"}) return std::nullopt;
        if (!session.file_package->test_command.empty()) return session.file_package->test_command;
    }
    const auto& workspace = session.state.workspace;
    if (!workspace.is_object()) return std::nullopt;
    const auto command = workspace.find("testCommand");
    if (command == workspace.end() || !command->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& part : *command) {
        if (!part.is_string()) return std::nullopt;
        out.push_back(part.get<std::string>());
    }
    // An empty list names no program to look for.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

void emit_provision(const std::string& step, const std::string& state, const std::optional<std::string>& message) {
    json::Ordered payload = json::Ordered::object();
    payload["step"] = step;
    payload["state"] = state;
    if (message) payload["message"] = *message;
    try {
        sys::events::emit("provision-progress", payload);
    } catch (const std::exception&) {
        // The interface misses one step of its progress; the start goes on.
    }
}

void provision_step(const std::string& step, const std::function<void()>& work) {
    emit_provision(step, "started");
    try {
        work();
    } catch (...) {
        const auto failure = error::from_current_exception();
        emit_provision(step, "failed", failure.to_string());
        throw failure;
    }
    emit_provision(step, "ok");
}

SessionInfo begin_session() {
    std::lock_guard guard{g_begin_mutex};
    require_joined();
    with_state([](SessionState& s) {
        if (!s.consent_accepted) throw AppError{Kind::Execution, "consent must be accepted before starting"};
    });
    const auto id = platform_session_id();
    const platform::Platform client;

    provision_step("version", [] { version::check_gate(); });

    platform::PreflightResponse preflight;
    provision_step("preflight", [&] { preflight = client.record_preflight(id); });
    if (!preflight.ok || !preflight.can_start) {
        emit_provision("preflight", "failed", std::string{PREFLIGHT_NOT_PASSED});
        throw AppError{Kind::Execution, PREFLIGHT_NOT_PASSED};
    }

    std::optional<platform::FullSession> session;
    provision_step("fetch", [&] { session = client.fetch_session(id); });

    provision_step("runtime", [&] {
        const auto command = local_test_command(*session);
        if (!command) return;
        const auto& program = command->front();
        if (!resolve_program_in(program, RUNNER_SEARCH_PATH))
            throw AppError{Kind::Execution,
                           fmt::format("the scenario's test runner '{}' was not found on this computer (looked in "
                                       "/usr/local/bin, /usr/bin, /bin). Install it to run tests locally, or contact "
                                       "support — your timer has not started.",
                                       program)};
    });

    platform::StartResponse started;
    provision_step("start", [&] { started = client.start_session(id); });

    std::filesystem::path workspace;
    provision_step("materialize", [&] {
        recovery::acquire_lock(id);
        workspace = materialize_workspace(*session);
    });

    // The counters that materialisation stored, so they read the same after a restart.
    auto revs = read_revs(workspace);
    with_state([&](SessionState& s) {
        // A sign-out during the start leaves nothing to activate.
        if (s.status != SessionStatus::Joined || s.platform_session_id != id) throw AppError{Kind::NoSession};
        s.status = SessionStatus::Active;
        s.workspace = workspace;
        s.started_at = started.started_at;
        s.ends_at = started.ends_at;
        s.server_revision = session->state.revision;
        s.revs = std::move(revs);
    });
    events::continue_numbering();
    sync::reset_for_new_workspace();
    try {
        events::log_system_event("session_started", json::Value::object());
    } catch (...) {
        // The session is active and its timer runs: the candidate goes on working, and
        // the missing line is kept where support can see it.
        const auto failure = error::from_current_exception();
        diagnostics::note_error(error::kind_text(failure.kind()), failure.to_string());
    }
    recovery::persist();
    return session_status();
}

}  // namespace quorin::session
