// The dev bridge's own HTTP threads under a stalled platform.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/bridge_process.hpp"
#include "support/gate.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace quorin;
using Answer = test::BridgeProcess::Answer;

// With 64 fixed HTTP threads, /ipc calls queued behind hanging ones: settings_info
// took 57 s with 70 requests held.
TEST(DevBridge, HangingRequestsHoldUpNoOtherCall) {
    constexpr int held_calls = 70;
    test::TempHome home;
    fake::FakePlatform platform;
    fake::install_defaults(platform);
    test::Gate gate;
    platform.on("GET", "/api/desktop/workrooms", [&](const fake::RecordedRequest&, const std::smatch&) {
        gate.pass();
        return fake::Reply::json(200, {{"workrooms", nlohmann::json::array()}});
    });
    test::BridgeProcess bridge{{{"QUORIN_PLATFORM_URL", platform.url()},
                                {"QUORIN_SUPABASE_URL", platform.url()},
                                {"QUORIN_SUPABASE_ANON_KEY", fake::auth_fixtures::ANON_KEY}}};
    const auto& user = fake::auth_fixtures::CANDIDATE;
    ASSERT_EQ(bridge.call("auth_sign_in_password", {{"email", user.email}, {"password", user.password}}).status, 200);

    // One after the other, each held before the next is sent: a burst of connections
    // would only measure the listen queue.
    std::vector<std::future<Answer>> held;
    for (int i = 0; i < held_calls; ++i) {
        held.push_back(std::async(std::launch::async, [&] { return bridge.call("workroom_list"); }));
        ASSERT_TRUE(gate.wait_arrived(i + 1));
    }

    for (const char* name : {"check_client_version", "settings_info", "session_status"}) {
        SCOPED_TRACE(name);
        auto answer = std::async(std::launch::async, [&] { return bridge.call(name); });
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        EXPECT_EQ(answer.get().status, 200);
    }

    gate.open();
    for (auto& h : held) {
        ASSERT_EQ(h.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto answer = h.get();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, R"({"workrooms":[]})");
    }
}
