// The invitation inbox and the join from it, through quorin-devbridge.
#include "session_bridge.hpp"

#include "sys/fs.hpp"

using namespace quorin;
namespace sim = quorin::fake::sim_fixtures;
using Json = nlohmann::json;

namespace {

// Adds nothing to the bridge fixture but a suite name of its own.
class Inbox : public test::SessionBridge {};

}  // namespace

TEST_F(Inbox, ListsInExpiryOrderWithNullsForWhatIsMissing) {
    EXPECT_EQ(message("list_invitations"), "authentication required: sign in first, then open your inbox");
    sign_in();
    // Uses the raw call, so the answer's exact text is compared. Parsed into Json, the order of
    // the keys would be lost.
    const auto answer = bridge->call("list_invitations");
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The adjacent raw literals join into one string. The second invitation shows that a missing
    // candidate name or token is written as null and not left out.
    EXPECT_EQ(answer.body,
              R"([{"id":"inv-sim-0001","organizationName":"Acme Retail","simulationTitle":"Checkout latency regression",)"
              R"("roleTitle":"Backend engineer","candidateName":"Sam Candidate","status":"pending",)"
              R"("expiresAt":"2030-07-01T00:00:00+00:00","token":"QRN-SIM-4821"},)"
              R"({"id":"inv-sim-0002","organizationName":"Northwind","simulationTitle":"Inventory sync outage",)"
              R"("roleTitle":"Backend engineer","candidateName":null,"status":"pending",)"
              R"("expiresAt":"2030-07-02T00:00:00+00:00","token":null}])");

    platform.on("GET", "/api/sim/invitations/mine", fake::Reply::json(200, {{"invitations", Json::array()}}));
    EXPECT_EQ(ok("list_invitations"), Json::array());
    // An entry with nothing but an id makes the whole list fail, so not every field may be missing
    // the way the name and token are.
    platform.on("GET", "/api/sim/invitations/mine", fake::Reply::json(200, {{"invitations", {{{"id", "x"}}}}}));
    EXPECT_EQ(message("list_invitations"), "platform error: bad invitations response: error decoding response body");
}

TEST_F(Inbox, AcceptJoinsTheSessionUnderTheContentTitleAndKeepsItForARestart) {
    EXPECT_EQ(message("accept_invitation_by_id",
                      {{"invitationId", sim::INVITATION_ID}, {"organizationName", "Acme"}, {"simulationTitle", "T"}}),
              "authentication required: sign in first, then accept an invitation");
    sign_in();
    // Drops the sign-in requests from the log, so what is read below belongs to this join.
    platform.clear_log();
    const auto info = ok("accept_invitation_by_id", {{"invitationId", std::string{"  "} + sim::INVITATION_ID + "\n"},
                                                     {"organizationName", " Acme Retail "},
                                                     {"simulationTitle", "Invitation title"}});
    // Three inputs are treated differently. The id is trimmed before it is sent, the organization
    // comes back with its spaces, and the invitation's title gives way to the one in the session's
    // content, which also serves as scenario_id.
    EXPECT_EQ(info, (Json{{"status", "joined"},
                          {"platform_session_id", sim::SESSION_ID},
                          {"title", "Checkout latency regression"},
                          {"organization", " Acme Retail "},
                          {"duration_minutes", 90},
                          {"ends_at", nullptr},
                          {"started_at", nullptr},
                          {"consent_accepted", false},
                          {"scenario_id", "Checkout latency regression"},
                          {"scenario_version", nullptr}}));
    const auto accepts = sent("POST", "/api/sim/invitations/accept");
    ASSERT_EQ(accepts.size(), 1u);
    // The trimmed id is the whole body; the organization and title given by the caller stay on
    // this side.
    EXPECT_EQ(accepts[0].body, R"({"invitationId":"inv-sim-0001"})");
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a prefix test.
    EXPECT_EQ(accepts[0].header("Authorization").rfind("Bearer ", 0), 0u);
    EXPECT_FALSE(accepts[0].header("Cookie").empty());

    const auto record = home.path() / ".local/share" / QUORIN_APP_ID / "sessions" / sim::SESSION_ID / ".quorin/session.json";
    // The state is on disk as soon as the join has answered, which is what a restart would read.
    EXPECT_EQ(Json::parse(sys::fs::read_file(record))["status"], "joined");
    // A fresh join has no workspace, so nothing is logged yet.
    EXPECT_FALSE(std::filesystem::exists(record.parent_path() / "events.jsonl"));

    // One session per run, whichever way the second join comes, before any sign-in check.
    platform.clear_log();
    const std::string held = "execution error: a session is already in progress; restart the app to join another";
    EXPECT_EQ(message("accept_invitation_by_id", {{"invitationId", sim::SECOND_INVITATION_ID},
                                                  {"organizationName", "Northwind"},
                                                  {"simulationTitle", "Inventory sync outage"}}),
              held);
    EXPECT_EQ(message("join_session", {{"inviteToken", sim::INVITE_CODE}}), held);
    // The log was cleared before both attempts, so an empty one shows that they were refused
    // without asking the platform anything.
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(Inbox, ABlankIdIsSentAsItIsAndTheFallbackTitleStandsInForAMissingOne) {
    sign_in();
    platform.clear_log();
    // Space and tab trim to an empty id, which is still sent, so the refusal is the platform's
    // own. The failed attempt leaves no session in progress, and that is why the join further down
    // can succeed in the same test.
    EXPECT_EQ(message("accept_invitation_by_id", {{"invitationId", " \t"}, {"organizationName", "O"}, {"simulationTitle", "T"}}),
              "platform error: accept invitation: invitation not found");
    EXPECT_EQ(sent("POST", "/api/sim/invitations/accept").at(0).body, R"({"invitationId":""})");

    auto session = sim::full_session(sim::SECOND_SESSION_ID);
    // A number in place of the title is treated as a missing title and does not fail the join; the
    // caller's simulationTitle, "Fallback", is used.
    session["content"]["title"] = 7;
    // Set before the join, because accepting the invitation leads to this session being fetched
    // for its title.
    platform.on("GET", std::string{"/api/sim/sessions/"} + sim::SECOND_SESSION_ID, fake::Reply::json(200, session));
    const auto info = ok("accept_invitation_by_id",
                         {{"invitationId", sim::SECOND_INVITATION_ID}, {"organizationName", "Northwind"}, {"simulationTitle", "Fallback"}});
    EXPECT_EQ(info["title"], "Fallback");
    EXPECT_EQ(info["platform_session_id"], sim::SECOND_SESSION_ID);
}
