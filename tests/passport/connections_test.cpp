/*
 * Checks how the GitHub connection lookup turns a platform reply into either a status record or an
 * error. The fake platform gets a canned reply for one route, the lookup is called, and its JSON
 * is compared as exact text, so key order and wording count too. A 404, a 503 or a 200 with a JSON
 * body ends as a status, while a 500, a 401 or a 200 that is not JSON ends as an error. A
 * signed-out call fails with its own message and sends nothing.
 */
#include "passport/connections.hpp"

#include "service/auth.hpp"
#include "support/errors.hpp"
#include "support/signed_in_test.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorin;
using Json = nlohmann::json;
using test::error_of;

namespace {

using Connections = test::SignedInTest;

constexpr const char* ROUTE = "/api/integrations/github/status";

}  // namespace

// Among the 503 replies only the error text github_app_not_configured gives not_configured; other
// text, an empty body and HTML give unavailable. In a 200, connected has to be a real boolean: the
// string "true" reads as disconnected, and then login and count are null even though that reply
// also holds a usable login and a count of 2. Camel case and snake case keys are both read. A
// count of 4294967296 is held at 4294967295, the largest unsigned 32-bit value.
TEST_F(Connections, EveryAnswerIsAStatus) {
    const struct {
        fake::Reply reply;
        // The whole record as compact JSON; a connected reply without a login still writes
        // accountLogin, as null.
        const char* status;
    } cases[] = {
        {fake::Reply::json(404, {{"error", "not found"}}),
         R"({"kind":"not_available","message":"GitHub connection status is not available from the server yet.",)"
         R"("connected":false,"accountLogin":null,"repositoriesConnected":null})"},
        {fake::Reply::json(503, {{"error", "github_app_not_configured"}}),
         R"({"kind":"not_configured","message":"GitHub App not set up yet on this Quorin environment.",)"
         R"("connected":false,"accountLogin":null,"repositoriesConnected":null})"},
        {fake::Reply::json(503, {{"error", "github_down"}}),
         R"({"kind":"unavailable","message":"GitHub status is unavailable right now.","connected":false,)"
         R"("accountLogin":null,"repositoriesConnected":null})"},
        {fake::Reply::text(503, "", "text/plain"),
         R"({"kind":"unavailable","message":"GitHub status is unavailable right now.","connected":false,)"
         R"("accountLogin":null,"repositoriesConnected":null})"},
        {fake::Reply::text(503, "<html>", "text/html"),
         R"({"kind":"unavailable","message":"GitHub status is unavailable right now.","connected":false,)"
         R"("accountLogin":null,"repositoriesConnected":null})"},
        {fake::Reply::json(200, {{"connected", true}, {"accountLogin", "analee"}, {"repositoriesConnected", 3}}),
         R"({"kind":"connected","message":"GitHub App is connected for repository access.","connected":true,)"
         R"("accountLogin":"analee","repositoriesConnected":3})"},
        {fake::Reply::json(200, {{"connected", true}, {"account_login", "analee"}, {"repositories_connected", 3}}),
         R"({"kind":"connected","message":"GitHub App is connected for repository access.","connected":true,)"
         R"("accountLogin":"analee","repositoriesConnected":3})"},
        {fake::Reply::json(200, {{"connected", "true"}, {"accountLogin", nullptr}, {"account_login", "analee"},
                                 {"repositoriesConnected", -1}, {"repositories_connected", 2}}),
         R"({"kind":"disconnected","message":"GitHub App is not connected yet.","connected":false,)"
         R"("accountLogin":null,"repositoriesConnected":null})"},
        {fake::Reply::json(200, {{"repositoriesConnected", 2.5}}),
         R"({"kind":"disconnected","message":"GitHub App is not connected yet.","connected":false,)"
         R"("accountLogin":null,"repositoriesConnected":null})"},
        {fake::Reply::json(200, {{"connected", false}, {"repositoriesConnected", "3"}, {"accountLogin", 7}}),
         R"({"kind":"disconnected","message":"GitHub App is not connected yet.","connected":false,)"
         R"("accountLogin":null,"repositoriesConnected":null})"},
        // A count past 32 bits used to keep only its low bits (4294967296 read as 0).
        {fake::Reply::json(200, {{"connected", true}, {"repositoriesConnected", 4294967296LL}}),
         R"({"kind":"connected","message":"GitHub App is connected for repository access.","connected":true,)"
         R"("accountLogin":null,"repositoriesConnected":4294967295})"},
        {fake::Reply::json(200, Json::array()),
         R"({"kind":"disconnected","message":"GitHub App is not connected yet.","connected":false,)"
         R"("accountLogin":null,"repositoriesConnected":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Takes the place of the reply set by the row before, so all rows can share one platform
        // and one session.
        platform.on("GET", ROUTE, c.reply);
        EXPECT_EQ(json::dump(connections::to_json(connections::github_app_status())), c.status);
    }
}

// Sign-out has to stay last, because the checks before it need the session to reach the route.
TEST_F(Connections, Failures) {
    // Under a 503 the same HTML gives the unavailable status; under a 200 the body has to decode,
    // so it is an error.
    platform.on("GET", ROUTE, fake::Reply::text(200, "<html>", "text/html"));
    EXPECT_EQ(error_of([] { connections::github_app_status(); }),
              "platform error: bad GitHub status response: error decoding response body");
    platform.on("GET", ROUTE, fake::Reply::json(500, {{"error", "boom"}}));
    EXPECT_EQ(error_of([] { connections::github_app_status(); }), "platform error: GitHub status: boom");
    // The platform's own word, expired, is dropped for a fixed sentence, unlike the 500 above,
    // whose text boom is passed on.
    platform.on("GET", ROUTE, fake::Reply::json(401, {{"error", "expired"}}));
    EXPECT_EQ(error_of([] { connections::github_app_status(); }),
              "platform error: GitHub status: Quorin did not accept the request; try again");

    auth::auth_sign_out();
    // The calls above reached the platform, so the log is emptied to let the last check speak for
    // the signed-out call alone.
    platform.clear_log();
    EXPECT_EQ(error_of([] { connections::github_app_status(); }),
              "authentication required: sign in to check GitHub connection status");
    EXPECT_TRUE(platform.requests().empty());
}
