#include "session/session.hpp"

#include "core/error.hpp"

#include <mutex>

namespace quorin::session {

namespace {

struct State {
    Snapshot snapshot;
    std::optional<std::filesystem::path> workspace;
};

std::mutex g_root_mutex;
std::optional<std::filesystem::path> g_app_data;  // set once, guarded by g_root_mutex

std::mutex g_mutex;
std::optional<State> g_state;  // guarded by g_mutex

}  // namespace

const char* status_text(Status status) {
    switch (status) {
    case Status::Idle: return "idle";
    case Status::Joined: return "joined";
    case Status::Active: return "active";
    case Status::Submitted: return "submitted";
    }
    return "idle";
}

void init(const std::filesystem::path& app_data) {
    {
        std::lock_guard lock{g_root_mutex};
        if (!g_app_data) g_app_data = app_data;
    }
    std::lock_guard lock{g_mutex};
    g_state = State{};
}

std::optional<std::filesystem::path> app_data() {
    std::lock_guard lock{g_root_mutex};
    return g_app_data;
}

std::optional<Snapshot> session_snapshot() {
    std::lock_guard lock{g_mutex};
    if (!g_state) return std::nullopt;
    return g_state->snapshot;
}

std::filesystem::path workspace_dir() {
    std::lock_guard lock{g_mutex};
    if (!g_state || !g_state->workspace) throw error::AppError{error::Kind::NoSession};
    return *g_state->workspace;
}

void detach() {
    std::lock_guard lock{g_mutex};
    g_state = State{};
}

}  // namespace quorin::session
