// The dev bridge's own HTTP threads under a stalled platform.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/bridge_process.hpp"
#include "support/gate.hpp"
#include "core/text.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
        // A call held behind the others would wait out the gate's 30 s; a busy machine
        // may take a moment.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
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

// A name or an argument text was taken as far as it could be read: a NUL after the
// arguments' value hid the rest, and a name with a line break missed the route.
TEST(DevBridge, TakesOnlyWholeNamesAndWholeArgumentTexts) {
    using namespace std::string_literals;
    test::TempHome home;
    test::BridgeProcess bridge;
    const struct { const char* path; std::string body; std::string answer; } cases[] = {
        {"settings_info%00xyz", "{}", "Command settings_info\0xyz not found"s},
        {"settings_info%ED%A0%80xyz", "{}", "Command settings_info\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdxyz not found"},
        {"settings_info%0A", "{}", "Command settings_info\n not found"},
        {"plugin:event%7Clisten%00x", R"({"event":"auth-changed"})", "Command plugin:event|listen\0x not allowed by ACL"s},
        {"plugin:event%7Clisten%ED%B0%80", R"({"event":"auth-changed"})",
         "Command plugin:event|listen\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd not allowed by ACL"},
        {"settings_info", "{}\0{\"x\":1}"s,
         "invalid arguments: parse error at line 1, column 3: syntax error while parsing value - unexpected NUL byte; "
         "expected end of input"},
        {"eng_open_attempt", "{\"attemptId\":\"x\"}\0 junk"s,
         "invalid arguments: parse error at line 1, column 18: syntax error while parsing value - unexpected NUL "
         "byte; expected end of input"},
        {"eng_open_attempt", "{\"attemptId\":\"x\0y\"}"s,
         "invalid arguments: parse error at line 1, column 16: syntax error while parsing value - invalid string: "
         "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"x<U+0000>'"},
        {"eng_open_attempt", "{\"attemptId\":\"x\"\0,\"b\":1}"s,
         "invalid arguments: parse error at line 1, column 17: syntax error while parsing object - unexpected NUL "
         "byte; expected '}'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = bridge.post(std::string{"/ipc/"} + c.path, c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, c.answer);
        EXPECT_NE(r.content_type.find("text/plain"), std::string::npos);
    }
    // A name past 200 characters is quoted only in part.
    const auto long_name = bridge.call(std::string(300, 'q'));
    EXPECT_EQ(long_name.body, "Command " + std::string(200, 'q') + "\xe2\x80\xa6 not found");
    // A 1 MB argument comes back as a few hundred bytes of it.
    const auto big = bridge.call("projects_set_exclusions", {{"linkId", "x"}, {"exclusions", std::string(1u << 20, 'e')}});
    EXPECT_EQ(big.status, 400);
    EXPECT_EQ(big.body, "invalid args `exclusions` for command `projects_set_exclusions`: invalid type: string \"" +
                            std::string(text::QUOTE_CHARS - 1, 'e') + "\xe2\x80\xa6, expected a sequence");
}

// A stored record with a NUL after its value was read as if the rest were not there.
TEST(DevBridge, AStoredRecordWithDataAfterANulIsUnreadable) {
    test::TempHome home;
    test::BridgeProcess bridge;
    const auto folder = home.path() / "project";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(bridge.call("projects_connect", {{"folder", folder.string()}, {"name", "Demo"}}).status, 200);
    ASSERT_EQ(bridge.call("projects_links").json().size(), 1u);
    const auto store = home.path() / ".local/share" / QUORIN_APP_ID / "projects" / "links.json";
    const auto text = sys::fs::read_file(store);
    sys::fs::write_durable(store, text + std::string{"\0{\"version\":1}", 15});
    EXPECT_EQ(bridge.call("projects_links").json().size(), 0u);
    sys::fs::write_durable(store, text + "\n\t ");
    EXPECT_EQ(bridge.call("projects_links").json().size(), 1u);
}
