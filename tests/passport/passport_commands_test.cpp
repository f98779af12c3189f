// The profile, passport and report commands through quorin-devbridge, as the interface calls them.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_reports.hpp"
#include "support/bridge_process.hpp"
#include "support/platform_bridge.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorin;
using Json = nlohmann::json;
using test::message_of;
namespace rf = fake::reports_fixtures;

namespace {

// The bridge is not a member: each test starts its own as a local, so home and platform exist
// before it and outlive it.
class PassportCommands : public ::testing::Test {
protected:
    PassportCommands() { fake::install_defaults(platform); }

    test::TempHome home;
    fake::FakePlatform platform;
};

}  // namespace

// The argument values are bad on purpose, such as an empty repository or a project id of "bad".
// Getting the sign-in error for them shows that the session is checked before the values are.
TEST_F(PassportCommands, SignedOutFailsBeforeAnyRequest) {
    const auto bridge = test::platform_bridge(home, platform);
    test::expect_sign_in_errors(bridge, {
        {"profile_overview", Json::object(), "authentication required: sign in first, then open your profile"},
        {"add_project", {{"repository", ""}, {"contribution", ""}}, "authentication required: sign in first, then add a project"},
        {"github_app_status", Json::object(), "authentication required: sign in to check GitHub connection status"},
        {"report_project", {{"projectId", "bad"}}, "authentication required: sign in first, then open your report"},
        {"report_ask", {{"projectId", "bad"}, {"question", ""}, {"history", Json::array()}},
         "authentication required: sign in first, then ask about your report"},
        {"report_add_note",
         {{"projectId", "bad"}, {"repo", ""}, {"findingId", ""}, {"kind", ""}, {"reason", ""}, {"proposed", ""}},
         "authentication required: sign in first, then add a note"},
        {"report_withdraw_note", {{"noteId", "bad"}}, "authentication required: sign in first, then edit your notes"},
        {"report_compare", {{"projectId", "bad"}, {"otherId", "worse"}}, "authentication required: sign in first, then compare versions"},
    });
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(PassportCommands, SignedIn) {
    const auto bridge = test::platform_bridge(home, platform);
    // Signed out, the calls below would fail for want of a session and say nothing about their own
    // results, so the test stops here.
    ASSERT_TRUE(test::bridge_sign_in(bridge));

    const auto overview = bridge.call("profile_overview");
    ASSERT_EQ(overview.status, 200) << overview.body;
    // Counts the top-level keys, so that one added or dropped is noticed although only the start
    // of the body is compared below.
    EXPECT_EQ(overview.json().size(), 11u);
    // With position 0, rfind can match only at the very start, which makes this a prefix check:
    // schema and identity have to be written first.
    EXPECT_EQ(overview.body.rfind(R"({"schema":"quorin.desktop-profile.v1","identity":{"displayName":"Ana Lee",)", 0), 0u);

    // The blanks around the name are there to be trimmed. A null githubLogin is accepted here, and
    // the next call leaves the key out altogether.
    const auto added = bridge.call("add_project", {{"repository", " analee/ledger "}, {"contribution", "All of it."}, {"githubLogin", nullptr}});
    ASSERT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(added.json().at("preview").at("revisionRef"), "main");
    // An unreadable repository gives an ordinary answer whose one key is error, and no preview
    // beside it.
    EXPECT_EQ(bridge.call("add_project", {{"repository", "analee/gone"}, {"contribution", ""}}).json(),
              (Json{{"error", "GitHub has no repository analee/gone you can read."}}));

    EXPECT_EQ(bridge.call("github_app_status").body,
              R"({"kind":"connected","message":"GitHub App is connected for repository access.","connected":true,)"
              R"("accountLogin":"analee","repositoriesConnected":2})");

    EXPECT_EQ(bridge.call("report_project", {{"projectId", rf::PROJECT_ID}}).json().at("findings").at(0).at("id"), rf::FINDING_ID);
    // This id has the form of a UUID but belongs to no report here, so it gets past the id's form
    // and ends as not found.
    EXPECT_EQ(message_of(bridge.call("report_project", {{"projectId", "00000000-0000-4000-8000-000000000000"}})),
              "file not found: this report in your Passport");

    const auto asked = bridge.call("report_ask", {{"projectId", rf::PROJECT_ID},
                                                  {"question", "What does Post do?"},
                                                  {"history", {{{"role", "user"}, {"content", "hi"}, {"at", 1}}}}});
    ASSERT_EQ(asked.status, 200) << asked.body;
    EXPECT_EQ(asked.json().at("citations").size(), 2u);
    // The turn has a role but no content, so the bridge refuses the arguments with a 400 in plain
    // text. The start names the argument and the command; after that only the missing key's name
    // is looked for, which leaves the rest of the wording free.
    const auto bad_turn = bridge.call("report_ask", {{"projectId", rf::PROJECT_ID}, {"question", "What does Post do?"},
                                                     {"history", {{{"role", "user"}}}}});
    EXPECT_EQ(bad_turn.status, 400);
    EXPECT_EQ(bad_turn.body.rfind("invalid args `history` for command `report_ask`: ", 0), 0u) << bad_turn.body;
    EXPECT_NE(bad_turn.body.find("content"), std::string::npos) << bad_turn.body;

    const auto note = bridge.call("report_add_note", {{"projectId", rf::PROJECT_ID}, {"repo", "analee/ledger"},
                                                      {"findingId", rf::FINDING_ID}, {"kind", "context"},
                                                      {"reason", "Written with a colleague."}, {"proposed", ""}});
    ASSERT_EQ(note.status, 200) << note.body;
    // Taken from the saved note, because the withdrawal below has to name a note that the platform
    // holds.
    const std::string note_id = note.json().at("note").at("id");
    EXPECT_EQ(bridge.call("report_withdraw_note", {{"noteId", note_id}}).body, R"({"ok":true})");
    // Comparing with FOREIGN_ID answers a JSON null rather than an error, so a caller has to
    // expect both a record and null.
    EXPECT_TRUE(bridge.call("report_compare", {{"projectId", rf::PROJECT_ID}, {"otherId", rf::FOREIGN_ID}}).json().is_null());
}
