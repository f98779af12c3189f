#pragma once

#include "core/error.hpp"
#include "fake_platform/fixtures_sim.hpp"
#include "service/auth.hpp"
#include "service/platform_records.hpp"
#include "session/recovery.hpp"
#include "session/session.hpp"
#include "session/sync.hpp"
#include "sys/credential_store.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

// Helpers of the session tests: a signed-in candidate, the demo session as fetched, and
// a session begun the way the session start leaves it.
namespace quorin::test {

// Stores a sign-in for `user_id` where the sign-in state reads it on first use.
inline void sign_in_as(const std::string& user_id) {
    const nlohmann::json record = {
        {"refresh_token", "rt-" + user_id}, {"email", user_id + "@example.test"}, {"user_id", user_id}};
    sys::credential_store::set(QUORIN_APP_ID, auth::KEYCHAIN_ACCOUNT, record.dump());
}

// The AppError that `f` throws; a test failure when it throws none.
template <typename F>
error::AppError thrown(F f) {
    try {
        f();
    } catch (const error::AppError& e) {
        return e;
    }
    ADD_FAILURE() << "no AppError thrown";
    return error::AppError{error::Kind::Execution, "nothing thrown"};
}

inline std::filesystem::path app_data() { return *sys::fs::app_data_dir(); }

inline platform::FullSession fetched(const std::string& id = "sess-1", unsigned long long revision = 4) {
    return platform::FullSession::parse(fake::sim_fixtures::full_session(id, revision).dump());
}

// Joins `session` as the join commands do: adopted and persisted.
inline void join(const platform::FullSession& session) {
    session::with_state([&](session::SessionState& s) {
        s.adopt_platform_session(session.session.id, "Checkout latency", "Acme", session);
    });
    recovery::persist();
}

// Joins and begins `session` as the session start does: lock, workspace, active, record.
inline std::filesystem::path begin(const platform::FullSession& session) {
    join(session);
    recovery::acquire_lock(session.session.id);
    const auto workspace = session::materialize_workspace(session);
    session::with_state([&](session::SessionState& s) {
        s.status = session::SessionStatus::Active;
        s.workspace = workspace;
        s.revs = session::read_revs(workspace);
    });
    sync::reset_for_new_workspace();
    recovery::persist();
    return workspace;
}

}  // namespace quorin::test
