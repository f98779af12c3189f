/*
 * Checks the calls that fetch a session, save its state, list its messages and submit it, both in
 * what they send and in how they turn answers into values or errors. A test runs a call against
 * the fake platform from the signed-in fixture, then compares the result or error text and, where
 * the request matters, the logged body and headers. Success cases use the fixture session and its
 * stateful default routes, so revisions and submissions carry over between calls in one test.
 * Failure cases replace a route for the id s1 with a fixed reply.
 */
#include "service/platform.hpp"

#include "core/error.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_sim.hpp"
#include "service/platform_records.hpp"
#include "support/errors.hpp"
#include "support/signed_in_test.hpp"

#include <gtest/gtest.h>

using namespace quorin;
using test::error_of;
namespace sim = quorin::fake::sim_fixtures;

namespace {

// In these tests, platform before :: is the namespace of the code under test, and platform before
// a dot is the fake server held by the fixture. The lookup before :: ignores variables, so the two
// do not clash, and lambdas can use the namespace without a capture.
class PlatformCalls : public test::SignedInTest {
protected:
    const std::string state_path = std::string{"/api/sim/sessions/"} + sim::SESSION_ID + "/state";
};

}  // namespace

TEST_F(PlatformCalls, FetchSessionReadsTheWholeSession) {
    const auto s = platform::Platform{}.fetch_session(sim::SESSION_ID);
    EXPECT_EQ(s.session.id, sim::SESSION_ID);
    EXPECT_EQ(s.state.revision, 1u);
    ASSERT_TRUE(s.file_package);
    const auto requests = sent("GET", std::string{"/api/sim/sessions/"} + sim::SESSION_ID);
    ASSERT_EQ(requests.size(), 1u);
    // rfind with start 0 can match only at the beginning, so this is a prefix test; the token
    // itself is not compared.
    EXPECT_EQ(requests[0].header("Authorization").rfind("Bearer ", 0), 0u);
}

// An empty body, a null session and one stray character after a full session all count as
// unreadable. A refused request shows the platform's own error text if the body has one and the
// HTTP status line otherwise. A 409 has no special meaning for a fetch, even with a conflict
// object.
TEST_F(PlatformCalls, FetchSessionFailures) {
    const struct {
        fake::Reply reply;
        const char* text;
    } cases[] = {
        {fake::Reply::text(200, "", "application/json"), "platform error: bad session payload: error decoding response body"},
        {fake::Reply::json(200, {{"session", nullptr}}), "platform error: bad session payload: error decoding response body"},
        {fake::Reply::text(200, sim::full_session().dump() + "x", "application/json"),
         "platform error: bad session payload: error decoding response body"},
        {fake::Reply::json(409, {{"conflict", {{"revision", 3}}}}), "platform error: fetch session: HTTP 409 Conflict"},
        {fake::Reply::json(404, {{"error", "no such session"}}), "platform error: fetch session: no such session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform.on("GET", "/api/sim/sessions/s1", c.reply);
        EXPECT_EQ(error_of([] { platform::Platform{}.fetch_session("s1"); }), c.text);
    }
}

// Fields that are not set are left out rather than sent as null, so a patch with just a base
// revision has one key. Bodies are compared as text, which makes the sorted key order part of the
// contract, down to the free-form workspace: b.py is given first and a.py is sent first.
TEST_F(PlatformCalls, StateSaveSendsOnlyPresentFieldsInByteOrder) {
    platform::StatePatch patch;
    patch.base_revision = 1;
    auto outcome = platform::Platform{}.patch_state(sim::SESSION_ID, patch);
    EXPECT_EQ(outcome.kind, platform::PatchOutcome::Kind::Saved);
    EXPECT_EQ(outcome.revision, 2u);

    // The base must be the revision the last save returned. The session starts at 1, so the saves
    // take it to 2 and then 3.
    patch.base_revision = 2;
    patch.workspace = json::parse_free(R"({"files":{"b.py":"x","a.py":"y"}})");
    patch.notes = "checked the cache";
    patch.completed_task_ids = std::vector<std::string>{"task-1"};
    outcome = platform::Platform{}.patch_state(sim::SESSION_ID, patch);
    EXPECT_EQ(outcome.revision, 3u);

    const auto requests = sent("PATCH", state_path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"baseRevision":1})");
    EXPECT_EQ(requests[1].body,
              R"({"baseRevision":2,"completedTaskIds":["task-1"],"notes":"checked the cache","workspace":{"files":{"a.py":"y","b.py":"x"}}})");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    // The saved state shows in the next read.
    EXPECT_EQ(platform::Platform{}.fetch_session(sim::SESSION_ID).state.notes, "checked the cache");
}

// Base 0 is behind the stored revision 1. The save reports this as a result and not as an error,
// and hands back the current revision so the caller can build on it.
TEST_F(PlatformCalls, StaleBaseIsAConflictOutcome) {
    platform::StatePatch patch;
    patch.base_revision = 0;
    const auto outcome = platform::Platform{}.patch_state(sim::SESSION_ID, patch);
    EXPECT_EQ(outcome.kind, platform::PatchOutcome::Kind::Conflict);
    EXPECT_EQ(outcome.revision, 1u);
    // A conflict is no sign of a bad token, so it must not trigger a renewal.
    EXPECT_EQ(fake::auth_fixtures::grant_requests(platform, "refresh_token"), 0u);
}

// A revision has to be a non-negative JSON integer: -1, 1.5 and "4" are refused, and so is 5.0,
// although its value is whole. The error names the conflict response for a 409 and the state
// response for a success, including a 204 with an empty body. Other statuses use the error text
// from the body, or the status line when the body is not JSON, as with the 502.
TEST_F(PlatformCalls, StateSaveAnswersThatCannotBeRead) {
    const struct {
        fake::Reply reply;
        const char* text;
    } cases[] = {
        {fake::Reply::json(409, {{"error", "stale"}}), "platform error: bad conflict response: error decoding response body"},
        {fake::Reply::json(409, {{"conflict", {{"revision", -1}}}}), "platform error: bad conflict response: error decoding response body"},
        {fake::Reply::json(409, {{"conflict", {{"revision", 1.5}}}}), "platform error: bad conflict response: error decoding response body"},
        {fake::Reply::json(409, {{"conflict", {{"revision", "4"}}}}), "platform error: bad conflict response: error decoding response body"},
        {fake::Reply::text(409, "", "application/json"), "platform error: bad conflict response: error decoding response body"},
        {fake::Reply::text(204, "", "application/json"), "platform error: bad state response: error decoding response body"},
        {fake::Reply::json(200, {{"revision", 5.0}}), "platform error: bad state response: error decoding response body"},
        {fake::Reply::json(200, {{"revision", nullptr}}), "platform error: bad state response: error decoding response body"},
        {fake::Reply::json(500, {{"error", "database down"}}), "platform error: save state: database down"},
        {fake::Reply::text(502, "<html>", "text/html"), "platform error: save state: HTTP 502 Bad Gateway"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform.on("PATCH", "/api/sim/sessions/s1/state", c.reply);
        EXPECT_EQ(error_of([] { platform::Platform{}.patch_state("s1", platform::StatePatch{}); }), c.text);
    }
}

// A 401 renews the token, but the save is not sent again by itself: the log shows one PATCH and
// one renewal. The error asks the user to try again, and the platform's own text "expired" is not
// passed on.
TEST_F(PlatformCalls, RefusedTokenRenewsOnceAndStillFails) {
    platform.on("PATCH", "/api/sim/sessions/s1/state", fake::Reply::json(401, {{"error", "expired"}}));
    EXPECT_EQ(error_of([] { platform::Platform{}.patch_state("s1", platform::StatePatch{}); }),
              "platform error: save state: Quorin did not accept the request; try again");
    EXPECT_EQ(sent("PATCH", "/api/sim/sessions/s1/state").size(), 1u);
    EXPECT_EQ(fake::auth_fixtures::grant_requests(platform, "refresh_token"), 1u);
}

TEST_F(PlatformCalls, ListMessagesKeepsThePlatformOrder) {
    const auto list = platform::Platform{}.list_messages(sim::SESSION_ID);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "msg-1");
    // A message without a stakeholder is kept, with the field empty.
    EXPECT_EQ(list[2].stakeholder_id, std::nullopt);

    // A missing messages key means an empty list, but a null one is an unreadable answer.
    platform.on("GET", "/api/sim/sessions/s1/messages", fake::Reply::json(200, nlohmann::json::object()));
    EXPECT_TRUE(platform::Platform{}.list_messages("s1").empty());
    platform.on("GET", "/api/sim/sessions/s1/messages", fake::Reply::json(200, {{"messages", nullptr}}));
    EXPECT_EQ(error_of([] { platform::Platform{}.list_messages("s1"); }),
              "platform error: bad messages response: error decoding response body");
    platform.on("GET", "/api/sim/sessions/s1/messages", fake::Reply::json(409, nlohmann::json::object()));
    EXPECT_EQ(error_of([] { platform::Platform{}.list_messages("s1"); }), "platform error: list messages: HTTP 409 Conflict");
}

TEST_F(PlatformCalls, SubmitSendsTheAnswersAndTheSnapshot) {
    // The answers are given with b before a and z before y, and are sent sorted at both levels. No
    // snapshot is passed, so the body has no fileSnapshot key.
    const auto first = platform::Platform{}.submit(sim::SESSION_ID, json::parse_free(R"({"b":1,"a":{"z":0,"y":1}})"), true,
                                                   std::nullopt);
    EXPECT_FALSE(first.already_submitted);
    EXPECT_TRUE(first.receipt_hash);
    platform::FileSnapshot snapshot{"checkout-latency", "3", {{"src/a.py", "x"}}, {{"src/a.py", "2d71"}}};
    // Null answers are still sent as null, unlike an absent snapshot. This is the same session
    // again, which the platform reports as already submitted without an error.
    const auto second = platform::Platform{}.submit(sim::SESSION_ID, json::Value(nullptr), false, snapshot);
    EXPECT_TRUE(second.already_submitted);

    const auto requests = sent("POST", std::string{"/api/sim/sessions/"} + sim::SESSION_ID + "/submit");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"answers":{"a":{"y":1,"z":0},"b":1},"externalAiDisclosed":true})");
    EXPECT_EQ(requests[1].body,
              R"({"answers":null,"externalAiDisclosed":false,"fileSnapshot":{"files":{"src/a.py":"x"},"manifest":{"src/a.py":"2d71"},"scenarioId":"checkout-latency","scenarioVersion":"3"}})");

    // A success status is not enough: an answer with just a submissionId is refused as unreadable.
    platform.on("POST", "/api/sim/sessions/s1/submit", fake::Reply::json(200, {{"submissionId", "x"}}));
    EXPECT_EQ(error_of([] { platform::Platform{}.submit("s1", json::Value(nullptr), false, std::nullopt); }),
              "platform error: bad submit response: error decoding response body");
    // Only the state save reads a 409 as an outcome.
    platform.on("POST", "/api/sim/sessions/s1/submit", fake::Reply::json(409, {{"conflict", {{"revision", 3}}}}));
    EXPECT_EQ(error_of([] { platform::Platform{}.submit("s1", json::Value(nullptr), false, std::nullopt); }),
              "platform error: submit: HTTP 409 Conflict");
}

TEST_F(PlatformCalls, SignedOutOrUnreachable) {
    ::setenv("QUORIN_PLATFORM_URL", "http://127.0.0.1:1", 1);
    // Just the start of the message is compared, leaving the transport's own wording after it
    // open.
    EXPECT_EQ(error_of([] { platform::Platform{}.list_messages("s1"); }).rfind("platform error: could not reach platform: ", 0), 0u);
    // Undoes the unreachable address set above, so the next failure comes from being signed out.
    test::point_at(platform);
    auth::auth_sign_out();
    // Cleared after the sign-out, so that requests made up to then do not count. The empty log at
    // the end shows that the fetch failed before it sent anything.
    platform.clear_log();
    EXPECT_EQ(error_of([] { platform::Platform{}.fetch_session("s1"); }), "authentication required: not signed in");
    EXPECT_TRUE(platform.requests().empty());
}
