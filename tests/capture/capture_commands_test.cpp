// The capture and bug-report commands through quorin-devbridge, as the interface calls them.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_capture.hpp"
#include "support/bridge_process.hpp"
#include "support/platform_bridge.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using namespace quorin;
namespace stdfs = std::filesystem;
using Json = nlohmann::json;
using test::message_of;

namespace {

// Each test gets its own temporary home and its own fake platform, then starts a bridge process
// against both with the CLI folder it wants to try.
class CaptureBridge : public ::testing::Test {
protected:
    CaptureBridge() { fake::install_defaults(platform); }

    // The value is handed over unaltered, so blanks around it have to be dealt with by the bridge
    // itself.
    test::BridgeProcess start(const std::string& cli_home) {
        return test::platform_bridge(home, platform, {{"QUORIN_CLI_HOME", cli_home}});
    }

    // A valid session folder below `state_root`.
    static void session(const stdfs::path& state_root, const std::string& id, const std::string& started_at) {
        // The folder name and clientSessionId share one id, because the listing leaves out a
        // folder whose record names another session.
        const auto dir = state_root / "capture" / "sessions" / id;
        stdfs::create_directories(dir / "outbox");
        const Json record{{"version", 1},
                          {"clientSessionId", id},
                          {"serverSessionId", fake::capture_fixtures::CARDS_SESSION_ID},
                          {"root", "/home/ana/ledger"},
                          {"label", id},
                          {"consent", {{"projectFiles", true}, {"aiContent", true}}},
                          {"status", "active"},
                          {"startedAt", started_at},
                          {"serverStopped", false},
                          {"adapters", {{{"adapter", "codex-app-server"}, {"adapterVersion", "1"}}}}};
        std::ofstream{dir / "session.json"} << record.dump();
        // One .json file in the outbox counts as one waiting event, which is where "1 event(s)
        // waiting to send" comes from.
        std::ofstream{dir / "outbox" / "1.json"} << "{}";
    }

    test::TempHome home;
    fake::FakePlatform platform;
};

}  // namespace

// Blanks and the tab around QUORIN_CLI_HOME are dropped, so the root reported is the bare path.
// Session "newer" started a day after "older" and therefore comes first.
TEST_F(CaptureBridge, ListsTheFoldersOfATrimmedCliHome) {
    const auto state_root = home.path() / "cli";
    session(state_root, "older", "2025-03-01T09:00:00Z");
    session(state_root, "newer", "2025-03-02T09:00:00Z");
    const auto bridge = start("  " + state_root.string() + " \t");

    const auto list = bridge.call("capture_list_sessions");
    ASSERT_EQ(list.status, 200) << list.body;
    const auto answer = list.json();
    EXPECT_EQ(answer.at("cliStateRoot"), state_root.string());
    ASSERT_EQ(answer.at("sessions").size(), 2u);
    EXPECT_EQ(answer.at("sessions")[0].at("clientSessionId"), "newer");
    EXPECT_EQ(answer.at("sessions")[0].at("uploadStatus"), "1 event(s) waiting to send");
    // These are the signals of the record's codex-app-server adapter, put in alphabetical order.
    EXPECT_EQ(answer.at("sessions")[0].at("coverage").at("missingEventSignals"),
              (Json{"Codex cloud runs", "Independent Codex sessions not started through Quorin", "Reasoning token streams"}));
    // A match at position 0 means the body starts with this key. Parsed JSON sorts its keys, so
    // the order as written can be checked in the raw text alone.
    EXPECT_EQ(list.body.rfind(R"({"cliStateRoot":)", 0), 0u);

    // The link state is worked out from the same folders, so its count has to agree with the two
    // rows listed above.
    const auto link = bridge.call("cli_link_state");
    ASSERT_EQ(link.status, 200);
    EXPECT_EQ(link.json().at("sessionCount"), 2);
    EXPECT_EQ(link.json().at("captureFolderPresent"), true);
}

// A value made of blanks counts as unset, and the bridge looks below the home folder instead.
// Finding "at-home" shows that this folder is read as well as named.
TEST_F(CaptureBridge, BlankCliHomeFallsBackToTheHomeFolder) {
    const auto state_root = home.path() / "Library" / "Application Support" / "Quorin" / "cli";
    session(state_root, "at-home", "2025-03-01T09:00:00Z");
    const auto bridge = start(" \t ");
    const auto answer = bridge.call("capture_list_sessions").json();
    EXPECT_EQ(answer.at("cliStateRoot"), state_root.string());
    EXPECT_EQ(answer.at("sessions").at(0).at("clientSessionId"), "at-home");
}

TEST_F(CaptureBridge, CardsAndBugReportsNeedTheSignIn) {
    // Nothing creates this folder, which is why the root comes back as null and the count as 0.
    const auto bridge = start((home.path() / "none").string());
    EXPECT_EQ(bridge.call("cli_link_state").body,
              R"({"cliStateRoot":null,"captureFolderPresent":false,"sessionCount":0,"note":"The Quorin CLI keeps its )"
              R"(own sign-in on this computer. This app reads capture session folders only; it does not share the )"
              R"(CLI's credentials."})");
    // The first call carries a malformed id and still gets the sign-in error, so the sign-in is
    // checked before the id.
    test::expect_sign_in_errors(bridge, {
        {"capture_session_cards", {{"serverSessionId", " not an id"}},
         "authentication required: sign in first, then open the session's cards"},
        {"bug_report_submit", {{"draft", {{"description", "d"}, {"severity", "blocking"}, {"screen", "home"}}}},
         "authentication required: sign in first, then report the bug"},
        {"bug_report_list", Json::object(), "authentication required: sign in first, then open your bug reports"},
    });
    // Without a sign-in the commands fail locally and the platform hears nothing.
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(CaptureBridge, CardsAndBugReportsSignedIn) {
    const auto bridge = start((home.path() / "none").string());
    ASSERT_TRUE(test::bridge_sign_in(bridge));
    // Signing in makes requests of its own. Clearing them lets the count below cover the cards
    // calls alone.
    platform.clear_log();

    const auto cards = bridge.call("capture_session_cards", {{"serverSessionId", fake::capture_fixtures::CARDS_SESSION_ID}});
    ASSERT_EQ(cards.status, 200) << cards.body;
    EXPECT_EQ(cards.json(), fake::capture_fixtures::session_cards());
    const auto unknown = bridge.call("capture_session_cards", {{"serverSessionId", "00000000-0000-4000-8000-000000000000"}});
    EXPECT_EQ(message_of(unknown), "file not found: this capture session for the account signed in to this app");
    // The last group has 11 digits instead of 12, so this id is malformed, while the one before it
    // is well formed but unknown.
    const auto bad = bridge.call("capture_session_cards", {{"serverSessionId", "00000000-0000-4000-8000-00000000000"}});
    EXPECT_EQ(bad.json().at("code"), "not_found");
    EXPECT_EQ(message_of(bad), "file not found: that capture session");
    // Three calls made two requests: the known and the unknown id were looked up, the short one
    // was refused beforehand.
    EXPECT_EQ(platform.requests().size(), 2u);

    const auto sent = bridge.call("bug_report_submit",
                                  {{"draft", {{"description", "Cards never load"}, {"severity", "blocking"}, {"screen", "Settings"}}}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json().at("reference"), "BUG-1002");
    EXPECT_EQ(sent.body.rfind(R"({"id":)", 0), 0u);
    const auto posts = platform.requests();
    ASSERT_EQ(posts.back().path, "/api/bug-reports");
    // The body is compared as text, so field order counts too. Steps and expected, left out of the
    // draft, go as empty strings, and the draft's screen "Settings" is not sent.
    EXPECT_EQ(posts.back().body, R"({"surface":"desktop","appVersion":"0.2.3","pagePath":"/desktop/app",)"
                                 R"("description":"Cards never load","steps":"","expected":"","severity":"blocking"})");

    const auto mine = bridge.call("bug_report_list");
    ASSERT_EQ(mine.status, 200) << mine.body;
    // The report just sent comes first, ahead of one this test did not send.
    ASSERT_EQ(mine.json().size(), 2u);
    EXPECT_EQ(mine.json()[0].at("description"), "Cards never load");
    EXPECT_EQ(mine.body.rfind(R"([{"id":)", 0), 0u);

    // A draft without a description is answered with status 400 and plain text, unlike the
    // malformed session id above, which got a JSON answer with a code.
    const auto refused = bridge.call("bug_report_submit", {{"draft", {{"severity", "blocking"}, {"screen", "home"}}}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.content_type.rfind("text/plain", 0), 0u) << refused.body;
}
