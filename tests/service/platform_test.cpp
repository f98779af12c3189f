/*
 * Drives the platform client against a fake server inside the test process and checks both what
 * goes over the wire and what an answer becomes. A test signs in where it needs a session,
 * replaces a handler with `on`, then runs a request through `authed`, `send` and `check`, in that
 * order. The sign-in is shared state behind the `auth` functions, so tests read it back there to
 * see whether a request renewed or ended it. The fake's request log shows what was sent, and just
 * as often that nothing was.
 */
#include "service/platform.hpp"

#include "core/error.hpp"
#include "core/text.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "service/auth.hpp"
#include "support/errors.hpp"
#include "support/signed_in.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace quorin;
using test::error_of;
namespace fx = quorin::fake::auth_fixtures;
using platform::Method;

namespace {

class PlatformTest : public ::testing::Test {
protected:
    // Both members are built before this body runs, so the fake exists by the time its address is
    // handed to `point_at`.
    PlatformTest() {
        fake::install_defaults(platform);
        test::point_at(platform);
    }

    // Sends GET `path` as the candidate and checks the answer as "load thing".
    sys::http::Response get(const std::string& path) {
        // A new client for each call, so nothing it holds can carry over from one request to the
        // next.
        const platform::Platform client;
        const auto request = client.authed(Method::Get, path);
        // `send` hands back error statuses as ordinary answers; it is `check` that turns them into
        // errors, which is why "load thing" shows up in those messages.
        return client.check(client.send(request), "load thing");
    }

    // Declared ahead of `platform`, so it is built first and removed last.
    test::TempHome home;
    fake::FakePlatform platform;
};

}  // namespace

TEST_F(PlatformTest, AuthedRequestCarriesCookieBearerAndUserAgent) {
    test::sign_in();
    // The handler judges the credentials itself, so the 200 below proves that the fake accepted
    // them and not merely that a request arrived.
    platform.on("GET", "/api/thing", [this](const fake::RecordedRequest& r, const std::smatch&) {
        return fake::Reply::json(fx::is_authorized(platform, r) ? 200 : 401, {{"ok", true}});
    });
    const auto response = get("/api/thing?x=1");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");

    // The newest entry of the log is the GET just made. Its query is kept apart from the path,
    // without the question mark, which is why the handler above matches without it.
    const auto sent = platform.requests().back();
    EXPECT_EQ(sent.query, "x=1");
    EXPECT_EQ(sent.header("User-Agent"), platform::USER_AGENT);
    // The expected headers are worked out from the session actually held, so the test does not
    // depend on particular token values.
    const auto copy = auth::copy_session();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + copy->session.access_token);
    // The cookie carries the whole session as JSON, not just the access token that the bearer
    // header holds.
    EXPECT_EQ(sent.header("Cookie"), "sb-127-auth-token=base64-" + auth::base64_url_encode(auth::session_json(copy->session)));
}

TEST_F(PlatformTest, SignedOutSendsNothing) {
    EXPECT_EQ(error_of([this] { get("/api/thing"); }), "authentication required: not signed in");
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(PlatformTest, UnusableIdentityServiceUrlSendsNothing) {
    ::setenv("QUORIN_SUPABASE_URL", "not a url", 1);
    {
        auto a = auth::auth();
        // The session is planted directly and expires an hour from now, so neither a missing nor a
        // stale sign-in can explain the refusal; only the bad URL is left.
        a.state.session = auth::StoredSession{"a", "r", "e", "u", auth::now_secs() + 3600};
    }
    EXPECT_EQ(error_of([this] { get("/api/thing"); }),
              "authentication required: cannot derive Supabase project ref from QUORIN_SUPABASE_URL");
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(PlatformTest, StatusesBecomeErrorsWithTheServersText) {
    // Statuses 200 to 299 pass and 300 already fails. The error text is the body's "error" when
    // that is a string, even an empty one, so {"error": ""} ends the message right after the colon
    // and space. A number there, an array, plain text or an empty body falls back to the status
    // line, as in "HTTP 500 Internal Server Error".
    const struct {
        fake::Reply reply;
        const char* error;  // nullptr: passes
    } cases[] = {
        {fake::Reply::json(200, {{"ok", true}}), nullptr},
        {fake::Reply::text(204, ""), nullptr},
        {fake::Reply::json(299, {}), nullptr},
        {fake::Reply::json(300, {}), "platform error: load thing: HTTP 300 Multiple Choices"},
        {fake::Reply::json(300, {{"error", "pick one"}}), "platform error: load thing: pick one"},
        {fake::Reply::json(500, {{"error", "boom"}}), "platform error: load thing: boom"},
        {fake::Reply::json(500, {{"error", ""}}), "platform error: load thing: "},
        {fake::Reply::json(500, {{"error", 5}}), "platform error: load thing: HTTP 500 Internal Server Error"},
        {fake::Reply::text(500, "not json"), "platform error: load thing: HTTP 500 Internal Server Error"},
        {fake::Reply::text(500, ""), "platform error: load thing: HTTP 500 Internal Server Error"},
        {fake::Reply::json(500, nlohmann::json::array({"error"})), "platform error: load thing: HTTP 500 Internal Server Error"},
        {fake::Reply::json(404, {{"message", "x"}}), "platform error: load thing: HTTP 404 Not Found"},
        {fake::Reply::json(403, {{"error", "not yours"}}), "platform error: load thing: not yours"},
        {fake::Reply::text(599, ""), "platform error: load thing: HTTP 599 <unknown status code>"},
    };
    test::sign_in();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.status);
        // Registering the same route again replaces the reply of the row before.
        platform.on("GET", "/api/thing", c.reply);
        if (c.error)
            EXPECT_EQ(error_of([this] { get("/api/thing"); }), c.error);
        else
            EXPECT_EQ(get("/api/thing").status, c.reply.status);
    }
}

// A 500 whose "error" held 10 MB became a 10 MB message.
TEST_F(PlatformTest, TheServersTextIsQuotedOnlyInPart) {
    test::sign_in();
    // 10u << 20 is 10485760 bytes of one letter, far more than may be quoted.
    platform.on("GET", "/api/thing", fake::Reply::json(500, {{"error", std::string(10u << 20, 'e')}}));
    const auto prefix = std::string{"load thing: "};
    // The quote stops after QUOTE_CHARS characters, and the three bytes at the end are the UTF-8
    // form of one ellipsis that marks the cut.
    EXPECT_EQ(error_of([this] { get("/api/thing"); }),
              "platform error: " + prefix + std::string(text::QUOTE_CHARS, 'e') + "\xe2\x80\xa6");
}

TEST_F(PlatformTest, RedirectIsAnsweredNotFollowed) {
    test::sign_in();
    fake::Reply redirect = fake::Reply::text(302, "");
    // The target lies on the same fake, so a redirect that was followed would appear in its log
    // and fail the count below.
    redirect.headers.emplace_back("Location", platform.url() + "/api/elsewhere");
    platform.on("GET", "/api/thing", redirect);
    EXPECT_EQ(error_of([this] { get("/api/thing"); }), "platform error: load thing: HTTP 302 Found");
    EXPECT_EQ(platform.count("GET", "/api/elsewhere"), 0u);
}

TEST_F(PlatformTest, UnauthorizedRenewsOnceAndNeverRepeats) {
    test::sign_in();
    const auto before = auth::access_token();
    // The text "jwt expired" does not reach the caller: a 401 gets its own wording in place of the
    // server's.
    platform.on("GET", "/api/thing", fake::Reply::json(401, {{"error", "jwt expired"}}));
    EXPECT_EQ(error_of([this] { get("/api/thing"); }),
              "platform error: load thing: Quorin did not accept the request; try again");
    // One GET and one renewal: `check` renews the session but leaves sending again to the caller,
    // hence "try again".
    EXPECT_EQ(platform.count("GET", "/api/thing"), 1u);
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 1u);
    EXPECT_NE(auth::access_token(), before);

    // A second 401 renews again: this path does not look whether the token is fresh.
    EXPECT_EQ(error_of([this] { get("/api/thing"); }),
              "platform error: load thing: Quorin did not accept the request; try again");
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 2u);
}

TEST_F(PlatformTest, UnauthorizedWithRefusedRenewalSignsOut) {
    test::sign_in();
    platform.on("GET", "/api/thing", fake::Reply::json(401, {}));
    // The renewal is refused too, so the outcome changes from a platform error to an
    // authentication error and the session is dropped.
    platform.on("POST", "/auth/v1/token", fake::Reply::json(400, {{"error", "invalid_grant"}}));
    EXPECT_EQ(error_of([this] { get("/api/thing"); }), "authentication required: session expired; please sign in again");
    EXPECT_FALSE(auth::auth_session().signed_in);
    EXPECT_EQ(platform.count("GET", "/api/thing"), 1u);
}

TEST_F(PlatformTest, UnauthorizedAfterSignOutDoesNotRenew) {
    // A hand-made 401 goes straight to `check`, with no session behind it. Without one there is
    // nothing to renew, so no refresh request may go out.
    sys::http::Response response;
    response.status = 401;
    const platform::Platform client;
    EXPECT_EQ(error_of([&] { client.check(response, "load thing"); }), "authentication required: not signed in");
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 0u);
}

TEST_F(PlatformTest, UnreachablePlatformUsesTheCallersText) {
    test::sign_in();
    ::setenv("QUORIN_PLATFORM_URL", "http://127.0.0.1:1", 1);
    // Made after the address was changed to a port where nothing is expected to listen.
    const platform::Platform client;
    const auto request = client.authed(Method::Post, "/api/thing");
    EXPECT_EQ(error_of([&] { client.send(request); }), "platform error: could not reach Quorin: could not connect to the server");
    // The caller's text replaces only the first half of the message; the cause after the colon is
    // still added by `send`. The same request object serves both calls.
    EXPECT_EQ(error_of([&] { client.send(request, "could not reach platform"); }),
              "platform error: could not reach platform: could not connect to the server");
}
