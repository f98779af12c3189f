// Joining with an invite code, consent and the save of the working state, through
// quorin-devbridge against the fake platform.
#include "session_bridge.hpp"

#include <chrono>
#include <future>
#include <thread>

using namespace quorin;
namespace sim = quorin::fake::sim_fixtures;
using Json = nlohmann::json;
using fake::Reply;

namespace {

// Adds the invitation path to the bridge fixture. A join makes three requests in turn: it previews
// the invitation, accepts it and fetches the session. The tests break one step at a time and look
// at which requests were still sent.
class JoinSession : public test::SessionBridge {
protected:
    // Preview and accept share this path and differ in the method alone: GET previews, POST
    // accepts.
    const std::string preview_path = std::string{"/api/sim/invitations/"} + sim::INVITE_CODE;
};

}  // namespace

TEST_F(JoinSession, PreviewGoesWithoutCredentialsAndTheAcceptWithThem) {
    sign_in();
    // Drops the requests of the sign-in, so the counts below belong to the join alone.
    platform.clear_log();
    // The code is wrapped in a space, a newline and an ideographic space (U+3000). Both requests
    // must still arrive at the path with the bare code, so the trimming has to cover Unicode white
    // space as well as ASCII.
    const auto info = ok("join_session", {{"inviteToken", std::string{" \n"} + sim::INVITE_CODE + "\u3000"}});
    EXPECT_EQ(info["status"], "joined");
    EXPECT_EQ(info["title"], "Checkout latency regression");
    EXPECT_EQ(info["organization"], "Acme Retail");

    const auto previews = sent("GET", preview_path);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].header("Authorization"), "");
    EXPECT_EQ(previews[0].header("Cookie"), "");
    EXPECT_EQ(previews[0].header("User-Agent"), "quorin-desktop/0.2.3");
    const auto accepts = sent("POST", preview_path);
    ASSERT_EQ(accepts.size(), 1u);
    EXPECT_EQ(accepts[0].header("Authorization").rfind("Bearer ", 0), 0u);
    EXPECT_FALSE(accepts[0].header("Cookie").empty());
    EXPECT_EQ(accepts[0].body, "");
}

TEST_F(JoinSession, RefusalsBeforeAndAfterThePreview) {
    EXPECT_EQ(message("join_session", {{"inviteToken", sim::INVITE_CODE}}),
              "authentication required: sign in first, then enter your invite code");
    sign_in();
    platform.clear_log();
    // A code of nothing but white space is refused locally; the empty log shows that no request
    // went out for it.
    EXPECT_EQ(message("join_session", {{"inviteToken", " \t "}}), "execution error: invite code is required");
    EXPECT_TRUE(platform.requests().empty());

    // A body without `ok` already fails to decode, while `ok: true` without the invitation decodes
    // and is refused by a later check. That is why the last two texts differ.
    const struct {
        Json preview;
        const char* text;
    } cases[] = {
        {{{"ok", false}}, "execution error: invitation not available: unknown reason"},
        {{{"ok", false}, {"reason", "expired"}}, "execution error: invitation not available: expired"},
        {{{"ok", true}}, "platform error: invitation preview missing invitation detail"},
        {{{"reason", "no ok"}}, "platform error: bad invitation preview: error decoding response body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform.on("GET", preview_path, Reply::json(200, c.preview));
        // Cleared for each case, so an empty list of POSTs says that this very preview stopped the
        // join before the accept.
        platform.clear_log();
        EXPECT_EQ(message("join_session", {{"inviteToken", sim::INVITE_CODE}}), c.text);
        EXPECT_TRUE(sent("POST", preview_path).empty());
    }
    platform.on("GET", preview_path, Reply::json(404, {{"error", "no such code"}}));
    EXPECT_EQ(message("join_session", {{"inviteToken", sim::INVITE_CODE}}), "platform error: invitation preview: no such code");
    // None of the refusals above may leave a session half joined.
    EXPECT_EQ(ok("session_status")["status"], "idle");
}

TEST_F(JoinSession, ASessionNotMeantForTheDesktopIsRefusedAfterTheAccept) {
    sign_in();
    auto session = sim::full_session();
    // The flag is part of the fetched session, and the fetch comes after the accept. The join
    // therefore fails with one accept already sent, and the state must still be idle.
    session["gate"]["desktopRequired"] = false;
    platform.on("GET", session_path(), Reply::json(200, session));
    EXPECT_EQ(message("join_session", {{"inviteToken", sim::INVITE_CODE}}),
              "execution error: this assignment is not configured for the desktop app");
    EXPECT_EQ(sent("POST", preview_path).size(), 1u);
    EXPECT_EQ(ok("session_status")["status"], "idle");
}

// Two joins at once used to both pass the gate and adopt one session after the other.
TEST_F(JoinSession, OfTwoJoinsAtOnceOnlyOneAdopts) {
    sign_in();
    // The delay holds both fetches open long enough for each join to pass the first check before
    // either adopts. The id captured from the path goes into the reply, so each join gets its own
    // session.
    platform.on("GET", "/api/sim/sessions/([^/]+)", [](const fake::RecordedRequest&, const std::smatch& m) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return Reply::json(200, sim::full_session(m[1]));
    });
    auto by_code = std::async(std::launch::async, [&] { return bridge->call("join_session", {{"inviteToken", sim::INVITE_CODE}}); });
    auto from_inbox = std::async(std::launch::async, [&] {
        return bridge->call("accept_invitation_by_id", {{"invitationId", sim::SECOND_INVITATION_ID},
                                                        {"organizationName", "Northwind"},
                                                        {"simulationTitle", "Inventory sync outage"}});
    });
    const auto a = by_code.get();
    const auto b = from_inbox.get();
    // Either join may win, so the sum is compared: 200 + 400 = 600. Two successes would give 400
    // and two refusals 800.
    ASSERT_EQ(a.status + b.status, 200 + 400) << a.body << b.body;
    const auto& refused = a.status == 400 ? a : b;
    const auto& joined = a.status == 200 ? a : b;
    EXPECT_EQ(refused.json()["message"],
              "execution error: a session is already in progress; restart the app to join another");
    // The refused join must not have replaced the session of the one that succeeded.
    EXPECT_EQ(ok("session_status")["platform_session_id"], joined.json()["platform_session_id"]);
    // Both fetches happened, so the refusal came from the adoption and not the first gate.
    EXPECT_EQ(sent("GET", session_path()).size() + sent("GET", std::string{"/api/sim/sessions/"} + sim::SECOND_SESSION_ID).size(), 2u);
}

TEST_F(JoinSession, ConsentIsRecordedOnceInTheVersionTakenAtTheJoin) {
    EXPECT_EQ(failed("accept_consent")["code"], "no_session");
    join();
    // The reply names version 2099-01, but the request below must carry 2024-05, the one that came
    // with the session at the join.
    platform.on("POST", session_path("/consent"),
                Reply::json(200, {{"consentId", "c-1"}, {"policyVersion", "2099-01"}}));
    platform.clear_log();
    const auto info = ok("accept_consent");
    EXPECT_EQ(info["consent_accepted"], true);
    EXPECT_EQ(info["status"], "joined");
    const auto posts = sent("POST", session_path("/consent"));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, R"({"accepted":true,"policyVersion":"2024-05"})");

    // The log is not cleared in between, so a count that stays at 1 shows the second call was
    // answered without another request.
    EXPECT_EQ(ok("accept_consent")["consent_accepted"], true);
    EXPECT_EQ(sent("POST", session_path("/consent")).size(), 1u);
}

TEST_F(JoinSession, AConsentConflictLeavesConsentOpen) {
    join();
    const struct {
        Reply reply;
        const char* text;
    } cases[] = {
        {Reply::json(409, {{"error", "policy moved"}}), "platform error: consent policy changed; please re-open the assignment"},
        {Reply::json(500, {{"error", "down"}}), "platform error: record consent: down"},
        {Reply::json(200, {{"consentId", "c"}}), "platform error: bad consent response: error decoding response body"},
    };
    // Consent has to stay open after each failure, or the next round would be answered without a
    // request and never meet its reply. A 200 without `policyVersion` counts as a failure too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform.on("POST", session_path("/consent"), c.reply);
        EXPECT_EQ(message("accept_consent"), c.text);
        EXPECT_EQ(ok("session_status")["consent_accepted"], false);
    }
}

TEST_F(JoinSession, TheWorkingStateIsSavedAtTheKnownRevision) {
    join();
    // Joining is not enough for a save; the session must have begun.
    EXPECT_EQ(failed("sync_state")["code"], "no_session");
    ok("accept_consent");
    ok("begin_session");
    platform.clear_log();

    // The session begins at revision 1. Each answer is the new revision and the base of the next
    // save, so the three calls answer 2, 3 and 4 and send 1, 2 and 3.
    EXPECT_EQ(ok("sync_state"), 2);
    // An absent or null argument is left out of the body, while an empty string is a value and is
    // sent.
    EXPECT_EQ(ok("sync_state", {{"notes", ""}, {"workspaceSnapshot", nullptr}}), 3);
    EXPECT_EQ(ok("sync_state", {{"notes", nullptr}, {"workspaceSnapshot", {{"open", {"a.py"}}}}}), 4);
    const auto saves = sent("PATCH", session_path("/state"));
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[0].body, R"({"baseRevision":1})");
    EXPECT_EQ(saves[1].body, R"({"baseRevision":2,"notes":""})");
    EXPECT_EQ(saves[2].body, R"({"baseRevision":3,"workspace":{"open":["a.py"]}})");

    // Another writer moved the state on: the conflict names both revisions, and the
    // next save is based on the platform's.
    platform.on("PATCH", session_path("/state"), Reply::json(409, {{"conflict", {{"revision", 9}}}}));
    EXPECT_EQ(failed("sync_state", {{"notes", "n"}}),
              (Json{{"code", "revision_conflict"},
                    {"ref", "QUORIN-E1006"},
                    {"message", "revision conflict: expected rev 4, server rev 9"},
                    {"expected_rev", 4},
                    {"actual_rev", 9}}));
    platform.on("PATCH", session_path("/state"), Reply::json(200, {{"revision", 10}}));
    EXPECT_EQ(ok("sync_state", {{"notes", "n"}}), 10);
    EXPECT_EQ(sent("PATCH", session_path("/state")).back().body, R"({"baseRevision":9,"notes":"n"})");

    // A save that fails without a conflict leaves the known revision alone: it was 10 before the
    // 500, and the next save is still based on 10.
    platform.on("PATCH", session_path("/state"), Reply::json(500, {{"error", "down"}}));
    EXPECT_EQ(message("sync_state"), "platform error: save state: down");
    platform.on("PATCH", session_path("/state"), Reply::json(200, {{"revision", 11}}));
    EXPECT_EQ(ok("sync_state"), 11);
    EXPECT_EQ(sent("PATCH", session_path("/state")).back().body, R"({"baseRevision":10})");
}
