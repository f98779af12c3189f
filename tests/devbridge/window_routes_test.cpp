// The dev bridge as the page's window: the interface's files, the permission check of
// facility commands, and close requests.
#include "core/assets.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace quorin;

namespace {

std::string encoded(const std::string& command) {
    std::string out;
    for (char c : command) {
        if (c == ':') out += "%3A";
        else if (c == '|') out += "%7C";
        else out += c;
    }
    return out;
}

}  // namespace

TEST(DevBridgeWindow, ServesTheInterfaceUnderTheDevelopmentPolicy) {
    if (!assets::find(assets::embedded(), "/index.html")) GTEST_SKIP() << "built without ui/dist";
    test::TempHome home;
    test::BridgeProcess bridge;
    httplib::Client client{"127.0.0.1", bridge.port()};
    for (const char* path : {"/", "/workrooms/open"}) {
        SCOPED_TRACE(path);
        auto res = client.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
        const auto policy = res->get_header_value("Content-Security-Policy");
        EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' 'sha256-"), std::string::npos);
        EXPECT_NE(policy.find("connect-src ipc: http://ipc.localhost ws://127.0.0.1:* http://127.0.0.1:*"),
                  std::string::npos);
        EXPECT_NE(res->body.find("<div id=\"root\"></div>"), std::string::npos);
    }
    for (const auto& e : assets::embedded().entries) {
        if (!e.path.ends_with(".js") && !e.path.ends_with(".ttf")) continue;
        auto res = client.Get(std::string{e.path});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(res->has_header("Content-Security-Policy")) << e.path;
        EXPECT_EQ(res->body.size(), e.length);
    }
}

// The bridge probe is a test page: only the bridge's test mode serves it, from the test
// table and under that table's hashes; otherwise the path is one more screen path.
TEST(DevBridgeWindow, ServesTheTestPagesOnlyInTestMode) {
    if (!assets::find(assets::test_table(), "/probe.html")) GTEST_SKIP() << "built without ui/dist-test";
    test::TempHome home;
    const auto probe = [](test::BridgeProcess& bridge) {
        httplib::Client client{"127.0.0.1", bridge.port()};
        auto res = client.Get("/probe.html");
        if (!res) throw std::runtime_error{"no answer"};
        return std::make_pair(res->body, res->get_header_value("Content-Security-Policy"));
    };
    const auto index = assets::content(assets::embedded(), *assets::find(assets::embedded(), "/index.html"));
    const auto page = assets::content(assets::test_table(), *assets::find(assets::test_table(), "/probe.html"));
    {
        test::BridgeProcess bridge;
        EXPECT_EQ(probe(bridge).first, index);
    }
    test::BridgeProcess bridge{{}, {"--test-pages"}};
    const auto [body, policy] = probe(bridge);
    EXPECT_EQ(body, page);
    for (const auto& hash : assets::test_table().script_hashes) EXPECT_NE(policy.find(hash), std::string::npos) << hash;
    // The interface itself is served as before.
    httplib::Client client{"127.0.0.1", bridge.port()};
    auto res = client.Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, index);
}

TEST(DevBridgeWindow, ChecksFacilityCommands) {
    test::TempHome home;
    test::BridgeProcess bridge;
    const auto refused = bridge.post("/ipc/" + encoded("plugin:window|set_size"), "{}");
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.content_type.find("text/plain"), std::string::npos);
    EXPECT_EQ(refused.body, "Command plugin:window|set_size not allowed by ACL");
    const auto listened = bridge.post("/ipc/" + encoded("plugin:event|listen"), R"({"event":"auth-changed"})");
    EXPECT_EQ(listened.status, 200);
    EXPECT_TRUE(listened.json().is_number_unsigned());
}

TEST(DevBridgeWindow, CloseRequestsAreHeldWhileThePageListens) {
    test::TempHome home;
    test::BridgeProcess bridge;
    const auto id = bridge.post("/ipc/" + encoded("plugin:event|listen"), R"({"event":"window://close-requested"})").json();
    EXPECT_EQ(bridge.post("/__dev/close-request", "").json(), nlohmann::json({{"held", true}}));
    EXPECT_EQ(bridge.get("/__dev/window").json(), nlohmann::json({{"closed", false}}));

    bridge.post("/ipc/" + encoded("plugin:event|unlisten"),
                nlohmann::json({{"event", "window://close-requested"}, {"eventId", id}}).dump());
    EXPECT_EQ(bridge.post("/__dev/close-request", "").json(), nlohmann::json({{"held", false}}));
    EXPECT_EQ(bridge.get("/__dev/window").json(), nlohmann::json({{"closed", true}}));
}

TEST(DevBridgeWindow, DestroyClosesTheWindow) {
    test::TempHome home;
    test::BridgeProcess bridge;
    EXPECT_EQ(bridge.post("/ipc/" + encoded("plugin:window|destroy"), "{}").status, 200);
    EXPECT_EQ(bridge.get("/__dev/window").json(), nlohmann::json({{"closed", true}}));
}
