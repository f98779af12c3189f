#pragma once

#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_sim.hpp"
#include "support/bridge_process.hpp"
#include "support/signed_in.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The session commands through quorin-devbridge against the fake platform, as the
// interface drives them: a fresh home, the fake's default routes, and a bridge process
// pointed at it.
namespace quorin::test {

class SessionBridge : public ::testing::Test {
protected:
    using Json = nlohmann::json;

    SessionBridge() {
        fake::install_defaults(platform);
        point_at(platform);
        bridge.emplace();
    }

    void sign_in() {
        const auto& user = fake::auth_fixtures::CANDIDATE;
        ASSERT_EQ(bridge->call("auth_sign_in_password", {{"email", user.email}, {"password", user.password}}).status,
                  200);
    }

    // The result of a call that must succeed.
    Json ok(const std::string& command, const Json& args = Json::object()) {
        const auto answer = bridge->call(command, args);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        return answer.status == 200 ? answer.json() : Json{};
    }

    // The error body of a call that must fail.
    Json failed(const std::string& command, const Json& args = Json::object()) {
        const auto answer = bridge->call(command, args);
        EXPECT_EQ(answer.status, 400) << command << ": " << answer.body;
        return answer.content_type.rfind("application/json", 0) == 0 ? answer.json() : Json{answer.body};
    }

    // The message of a call that must fail.
    std::string message(const std::string& command, const Json& args = Json::object()) {
        const auto body = failed(command, args);
        return body.is_object() && body.contains("message") ? body["message"].get<std::string>() : body.dump();
    }

    // Signs in and joins the demo session from the inbox.
    void join() {
        sign_in();
        ok("accept_invitation_by_id", {{"invitationId", fake::sim_fixtures::INVITATION_ID},
                                       {"organizationName", "Acme Retail"},
                                       {"simulationTitle", "Checkout latency regression"}});
    }

    // Joins, records consent and begins the demo session.
    void begin() {
        join();
        ok("accept_consent");
        ok("begin_session");
    }

    std::vector<fake::RecordedRequest> sent(const std::string& method, const std::string& path) const {
        std::vector<fake::RecordedRequest> out;
        for (const auto& r : platform.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }

    std::string session_path(const std::string& tail = "") const {
        return std::string{"/api/sim/sessions/"} + fake::sim_fixtures::SESSION_ID + tail;
    }

    std::filesystem::path workspace() const {
        return home.path() / ".local/share" / QUORIN_APP_ID / "sessions" / fake::sim_fixtures::SESSION_ID;
    }

    TempHome home;
    fake::FakePlatform platform;
    std::optional<BridgeProcess> bridge;
};

}  // namespace quorin::test
