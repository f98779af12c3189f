// The dev bridge as the page's window: the interface's files, the permission check of
// facility commands, close requests, updates and restarts.
#include "core/assets.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_update.hpp"
#include "support/bridge_process.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace quorin;

namespace {

// Escapes only the two characters that facility command names need: plugin:window|set_size becomes
// plugin%3Awindow%7Cset_size. Anything else, including a percent sign, passes through unchanged.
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
    // The second path matches no file; it is a screen path, which must get the same index page so
    // that the interface can do its own routing.
    for (const char* path : {"/", "/workrooms/open"}) {
        SCOPED_TRACE(path);
        auto res = client.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
        const auto policy = res->get_header_value("Content-Security-Policy");
        // The fragment stops right after sha256- because the hash itself changes whenever the
        // inline script does.
        EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' 'sha256-"), std::string::npos);
        EXPECT_NE(policy.find("connect-src ipc: http://ipc.localhost ws://127.0.0.1:* http://127.0.0.1:*"),
                  std::string::npos);
        EXPECT_NE(res->body.find("<div id=\"root\"></div>"), std::string::npos);
    }
    // Walks the embedded table, so newly built scripts and fonts are covered without naming them.
    // The policy header goes with pages, not with these files, and the body must be as long as the
    // table says.
    for (const auto& e : assets::embedded().entries) {
        if (!e.path.ends_with(".js") && !e.path.ends_with(".ttf")) continue;
        auto res = client.Get(std::string{e.path});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(res->has_header("Content-Security-Policy")) << e.path;
        EXPECT_EQ(res->body.size(), e.length);
    }
}

// The browser's own request for the site icon used to be answered with the index page.
TEST(DevBridgeWindow, AnswersTheBrowsersIconRequestAsMissing) {
    // Without an embedded index page, the screen path at the end would have nothing to be answered
    // with.
    if (!assets::find(assets::embedded(), "/index.html")) GTEST_SKIP() << "built without ui/dist";
    test::TempHome home;
    test::BridgeProcess bridge;
    const auto icon = bridge.get("/favicon.ico");
    EXPECT_EQ(icon.status, 404);
    EXPECT_NE(icon.content_type.find("text/plain"), std::string::npos);
    // Any other unknown path is still a screen path of the interface.
    const auto screen = bridge.get("/favicon.png");
    EXPECT_EQ(screen.status, 200);
    EXPECT_EQ(screen.content_type, "text/html");
}

// The bridge probe is a test page: only the bridge's test mode serves it, from the test
// table and under that table's hashes; otherwise the path is one more screen path.
TEST(DevBridgeWindow, ServesTheTestPagesOnlyInTestMode) {
    // The lookup is repeated and dereferenced below, so a build without the test table has to
    // leave here.
    if (!assets::find(assets::test_table(), "/probe.html")) GTEST_SKIP() << "built without ui/dist-test";
    test::TempHome home;
    const auto probe = [](test::BridgeProcess& bridge) {
        httplib::Client client{"127.0.0.1", bridge.port()};
        auto res = client.Get("/probe.html");
        // Throws because gtest's ASSERT macros return without a value and cannot be used in a
        // lambda that returns a pair.
        if (!res) throw std::runtime_error{"no answer"};
        return std::make_pair(res->body, res->get_header_value("Content-Security-Policy"));
    };
    const auto index = assets::content(assets::embedded(), *assets::find(assets::embedded(), "/index.html"));
    const auto page = assets::content(assets::test_table(), *assets::find(assets::test_table(), "/probe.html"));
    {
        test::BridgeProcess bridge;
        // Without the flag the path gets the index page and status 200, so only comparing the body
        // tells the two modes apart.
        EXPECT_EQ(probe(bridge).first, index);
    }
    test::BridgeProcess bridge{{}, {"--test-pages"}};
    const auto [body, policy] = probe(bridge);
    EXPECT_EQ(body, page);
    // A browser runs an inline script under such a policy only if its hash is listed, so a missing
    // one would stop the probe page's scripts.
    for (const auto& hash : assets::test_table().script_hashes) EXPECT_NE(policy.find(hash), std::string::npos) << hash;
    // The interface itself is served as before.
    httplib::Client client{"127.0.0.1", bridge.port()};
    auto res = client.Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, index);
}

// The name is decoded before the permission check, as the refusal quotes it with its colon and
// bar. An allowed listen answers with an unsigned number, the id that unlisten needs later.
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

// Whether a close request is held depends on a listener being registered at that moment. With one,
// the window stays open and the decision is left to the page; once it is removed, the same request
// closes the window at once.
TEST(DevBridgeWindow, CloseRequestsAreHeldWhileThePageListens) {
    test::TempHome home;
    test::BridgeProcess bridge;
    // Kept because unlisten has to name this very registration.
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

TEST(DevBridgeWindow, KeepsInstalledUpdatesAndCountsRestarts) {
    test::TempHome home;
    fake::FakePlatform feed;
    fake::update_fixtures::install(feed);
    {
        // The feed's state is shared with the threads that serve its requests, so it is changed
        // under its mutex; the block releases the lock before the bridge starts.
        std::lock_guard lock{feed.state_mutex()};
        feed.state()["update"] = {{"version", "0.2.4"}};
    }
    test::BridgeProcess bridge{{{"QUORIN_UPDATE_URL", feed.url() + "/"},
                                {"QUORIN_UPDATE_PUBKEY", fake::update_fixtures::public_key()}}};
    // Shows that both records start empty, so what is found at the end comes from the calls below.
    EXPECT_EQ(bridge.get("/__dev/updater").json(), nlohmann::json({{"installed", nlohmann::json::array()}, {"restarts", 0}}));

    const auto found = bridge.post("/ipc/" + encoded("plugin:updater|check"), "{}");
    ASSERT_EQ(found.status, 200) << found.body;
    EXPECT_EQ(found.json()["version"], "0.2.4");
    ASSERT_EQ(bridge.post("/ipc/" + encoded("plugin:updater|download_and_install"), R"({"version":"0.2.4"})").status, 200);
    // The restart is recorded and not carried out: the same bridge process still answers the next
    // request.
    ASSERT_EQ(bridge.post("/ipc/" + encoded("plugin:process|restart"), "{}").status, 200);

    const auto state = bridge.get("/__dev/updater").json();
    ASSERT_EQ(state["installed"].size(), 1u);
    const auto& installed = state["installed"][0];
    const auto bytes = fake::update_fixtures::release_bytes("0.2.4");
    EXPECT_EQ(installed["version"], "0.2.4");
    // The reported hash and the file on disk are compared separately with the release, so neither
    // a wrong record nor a damaged file can pass.
    EXPECT_EQ(installed["sha256"], sys::digest::sha256_hex(bytes));
    EXPECT_EQ(sys::fs::read_file(installed["path"].get<std::string>()), bytes);
    EXPECT_EQ(state["restarts"], 1);
    // The path carries the running version, 0.2.3, not the offered 0.2.4. A count of one also
    // shows that installing did not repeat the check.
    EXPECT_EQ(feed.count("GET", "/api/desktop/update/linux/x86_64/0.2.3"), 1u);
}
