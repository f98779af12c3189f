/*
 * Exercises password sign-in, browser sign-in and sign-out end to end against a fake platform on
 * the local machine, with a hand-set clock, a recording event emitter and a recording link opener
 * in place of the real ones. A password sign-in is one grant request whose result or error comes
 * back to the caller. A browser sign-in stores a pending state and verifier, opens a login page,
 * and finishes when the return link is handed back and its code is exchanged in the background.
 * Results of that exchange arrive as events, so the tests wait for an event or for the exchanges
 * to end before reading the session. The session, the pending attempt and the stored credential
 * are shared by the auth calls, which is why many tests check that one flow leaves another's state
 * alone.
 */
#include "service/auth.hpp"

#include "core/error.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/errors.hpp"
#include "support/gate.hpp"
#include "support/recording.hpp"
#include "support/signed_in.hpp"
#include "support/temp_home.hpp"
#include "sys/credential_store.hpp"
#include "sys/digest.hpp"
#include "sys/time.hpp"
#include "sys/url.hpp"

#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>

using namespace quorin;
using test::error_of;
namespace fx = quorin::fake::auth_fixtures;
using std::chrono::seconds;

namespace {

// The same text covers a 400 or 401 answer and input refused locally for its length, so tests that
// use it also count requests to tell the two apart.
constexpr const char* MISMATCH = "authentication required: That email and password do not match. Check both and try again.";
constexpr const char* DECODE = "authentication required: Unexpected sign-in response: error decoding response body";

// Returns the first value under the key, or nullopt when the link has no query or lacks the key.
// The link must parse, since the parsed result is dereferenced without a check.
std::optional<std::string> query_value(const std::string& link, const std::string& key) {
    const auto url = sys::url::parse(link);
    for (const auto& [k, v] : sys::url::parse_form(url->query.value_or("")))
        if (k == key) return v;
    return std::nullopt;
}

// The destructor body runs before the members are destroyed, so background exchanges end while the
// platform, clock and emitter they may use still exist, and the clock is uninstalled before it
// dies. Keep that order when adding members or teardown steps.
class SignInTest : public ::testing::Test {
protected:
    // Time stands at 1'800'000'000 seconds, so a lifetime of 3600 gives exactly 1'800'003'600 and
    // the tests can compare expiry times as constants.
    SignInTest() {
        fake::install_defaults(platform);
        test::point_at(platform);
        clock.set_system(std::chrono::system_clock::time_point{seconds(1'800'000'000)});
        sys::time::install_clock(&clock);
    }
    ~SignInTest() override {
        auth::wait_for_exchanges();
        sys::time::install_clock(nullptr);
    }

    std::size_t passwords() const { return fx::grant_requests(platform, "password"); }

    // Starts a browser sign-in and walks the fake login page as the browser would,
    // answering the return link it was sent to.
    std::string browser_return_link() {
        auth::auth_sign_in();
        // The newest opened link is the one just requested; a test that calls this helper twice
        // has the earlier attempt's link in the list as well.
        const auto login = opener.opened().back();
        const auto url = *sys::url::parse(login);
        // The path and query come from the opened link, while host and port point straight at the
        // fake. httplib does not follow redirects by default, so the 302 itself comes back and its
        // Location header can be read.
        httplib::Client browser{"127.0.0.1", platform.port()};
        const auto res = browser.Get(url.path + "?" + *url.query);
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 302);
        return res->get_header_value("Location");
    }

    test::TempHome home;
    fake::FakePlatform platform;
    sys::time::ManualClock clock;
    test::RecordingEmitter emitter;
    test::RecordingOpener opener;
};

}  // namespace

TEST_F(SignInTest, PasswordSignInTrimsAndLowerCasesTheEmail) {
    const auto summary = auth::auth_sign_in_password("  Candidate@Example.COM \t", fx::CANDIDATE.password);
    // The dump pins key order and types as well as values. The expiry is the fixture's clock plus
    // 3600 seconds.
    EXPECT_EQ(auth::to_json(summary).dump(),
              R"({"signed_in":true,"email":"candidate@example.com","expires_at":1800003600})");
    const auto sent = platform.requests().back();
    // The raw body is compared, so the address must be normalised before it is sent and not just
    // in the returned summary.
    EXPECT_EQ(sent.body, std::string{R"({"email":"candidate@example.com","password":")"} + fx::CANDIDATE.password + "\"}");
    EXPECT_EQ(sent.header("apikey"), fx::ANON_KEY);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("User-Agent"), "");
    EXPECT_EQ(sent.header("Authorization"), "");

    const auto changed = emitter.payloads("auth-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], auth::to_json(summary));
    // The return value, the event and a later session query must agree, so a listener sees the
    // same state as the caller.
    EXPECT_EQ(auth::to_json(auth::auth_session()), auth::to_json(summary));
    const auto record = auth::read_keychain_record(*sys::credential_store::read(QUORIN_APP_ID, auth::KEYCHAIN_ACCOUNT));
    EXPECT_EQ(record.email, "candidate@example.com");
    EXPECT_EQ(record.user_id, fx::CANDIDATE.id);
}

TEST_F(SignInTest, InputIsCheckedBeforeAnythingIsSent) {
    // The suffix is 5 bytes, so this holds 249 letters and the whole address is 254 bytes. One
    // more letter makes 255, which is refused without a request.
    const std::string local254(254 - std::string{"@x.io"}.size(), 'a');
    // A request count of 1 beside the mismatch text means the server turned the pair down; 0 means
    // the length check did. Lengths are counted in bytes: 256 letters are sent, while 255 letters
    // plus a two-byte character make 256 characters but 257 bytes and are not. The ideographic
    // space in the first case shows that trimming goes beyond ASCII blanks.
    const struct {
        std::string email;
        std::string password;
        const char* error;
        std::size_t requests;
    } cases[] = {
        {" \u3000\t", "pw", "authentication required: Enter your email and password.", 0},
        {"a@b.c", "", "authentication required: Enter your email and password.", 0},
        {local254 + "@x.io", "pw", MISMATCH, 1},
        {"a" + local254 + "@x.io", "pw", MISMATCH, 0},
        {"a@b.c", std::string(256, 'p'), MISMATCH, 1},
        {"a@b.c", std::string(255, 'p') + "\xc3\xa9", MISMATCH, 0},
        // 127 dotted capital I are 254 bytes typed and 381 once lower-cased.
        {[] { std::string s; for (int i = 0; i < 127; ++i) s += "\xc4\xb0"; return s; }(), "pw", MISMATCH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email.size());
        // Requests from the previous case would otherwise be counted in this one.
        platform.clear_log();
        EXPECT_EQ(error_of([&] { auth::auth_sign_in_password(c.email, c.password); }), c.error);
        EXPECT_EQ(passwords(), c.requests);
    }
    EXPECT_FALSE(auth::auth_session().signed_in);
    EXPECT_TRUE(emitter.events().empty());
}

TEST_F(SignInTest, PasswordIsSentAsTyped) {
    platform.on("POST", "/auth/v1/token", fake::Reply::json(400, {}));
    EXPECT_EQ(error_of([] { auth::auth_sign_in_password("a@b.c", "  spaced pw "); }), MISMATCH);
    // Unlike the email, the password keeps its outer spaces, because they may be part of it.
    EXPECT_EQ(nlohmann::json::parse(platform.requests().back().body)["password"], "  spaced pw ");
}

TEST_F(SignInTest, GrantAnswersBecomeTheirTexts) {
    const nlohmann::json user = {{"id", "u-1"}, {"email", "a@b.c"}};
    // The 400 and 401 rows become the mismatch text, and other failing statuses name themselves.
    // The 200 rows show how strict decoding is: a missing refresh token, a lifetime given as a
    // string or a fraction, a second value after the object and a repeated key are each refused,
    // not repaired.
    const struct {
        fake::Reply reply;
        const char* error;
    } cases[] = {
        {fake::Reply::json(400, {{"error", "invalid_grant"}}), MISMATCH},
        {fake::Reply::json(401, {}), MISMATCH},
        {fake::Reply::json(403, {}), "authentication required: Sign-in failed (403 Forbidden). Try again shortly."},
        {fake::Reply::json(500, {}), "authentication required: Sign-in failed (500 Internal Server Error). Try again shortly."},
        {fake::Reply::json(200, {{"access_token", "a"}, {"expires_in", 60}, {"user", user}}), DECODE},
        {fake::Reply::json(200, {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", "60"}, {"user", user}}), DECODE},
        {fake::Reply::json(200, {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 1.5}, {"user", user}}), DECODE},
        {fake::Reply::text(200, R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"id":"u"}} {})"), DECODE},
        {fake::Reply::text(200, R"({"access_token":"a","access_token":"b","refresh_token":"r","expires_in":60,"user":{"id":"u"}})"), DECODE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Registering the route again replaces the reply of the previous case.
        platform.on("POST", "/auth/v1/token", c.reply);
        EXPECT_EQ(error_of([] { auth::auth_sign_in_password("a@b.c", "pw"); }), c.error);
        EXPECT_FALSE(auth::auth_session().signed_in);
    }
    // A refused grant must leave no trace: no stored credential and no event, after any of the
    // replies above.
    EXPECT_FALSE(sys::credential_store::read(QUORIN_APP_ID, auth::KEYCHAIN_ACCOUNT).has_value());
    EXPECT_TRUE(emitter.events().empty());
}

TEST_F(SignInTest, UnreachableIdentityService) {
    ::setenv("QUORIN_SUPABASE_URL", "http://127.0.0.1:1", 1);
    // The address was changed after the fixture was set up, so the sign-in has to pick it up at
    // call time. Port 1 on the loopback address is expected to refuse the connection, which gives
    // a transport error and not an HTTP status.
    EXPECT_EQ(error_of([] { auth::auth_sign_in_password("a@b.c", "pw"); }),
              "authentication required: Could not reach Quorin: could not connect to the server");
}

TEST_F(SignInTest, SessionFromTheGrantAnswer) {
    // Expiry is the clock plus the lifetime, with a floor of 60 seconds: 61 gives 1'800'000'061,
    // but 30, 0 and -5 give 1'800'000'060. The largest lifetime must saturate, as adding the clock
    // to it would overflow. A missing or null email falls back to the typed one in lower case,
    // while an empty string from the server is kept as the answer.
    const struct {
        nlohmann::json user;
        std::int64_t expires_in;
        const char* email;
        std::int64_t expires_at;
    } cases[] = {
        {{{"id", "u"}}, 3600, "typed@example.com", 1'800'003'600},
        {{{"id", "u"}, {"email", nullptr}}, 61, "typed@example.com", 1'800'000'061},
        {{{"id", "u"}, {"email", ""}}, 60, "", 1'800'000'060},
        {{{"id", "u"}, {"email", "known@example.com"}, {"role", "x"}}, 30, "known@example.com", 1'800'000'060},
        {{{"id", "u"}}, 0, "typed@example.com", 1'800'000'060},
        {{{"id", "u"}}, -5, "typed@example.com", 1'800'000'060},
        {{{"id", "u"}}, std::numeric_limits<std::int64_t>::max(), "typed@example.com",
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires_in);
        platform.on("POST", "/auth/v1/token",
                    fake::Reply::json(200, {{"access_token", "a"}, {"token_type", "bearer"}, {"refresh_token", "r"},
                                            {"expires_in", c.expires_in}, {"user", c.user}}));
        const auto summary = auth::auth_sign_in_password("Typed@Example.com", "pw");
        EXPECT_EQ(summary.email, std::optional<std::string>{c.email});
        EXPECT_EQ(summary.expires_at, std::optional<std::int64_t>{c.expires_at});
        EXPECT_EQ(emitter.payloads("auth-changed").back()["email"], c.email);
    }
}

TEST_F(SignInTest, SignInAsAnotherUserReplacesTheSession) {
    test::sign_in(fx::CANDIDATE);
    const auto summary = test::sign_in(fx::OTHER);
    EXPECT_EQ(summary.email, std::optional<std::string>{fx::OTHER.email});
    EXPECT_EQ(auth::current_user_id(), std::optional<std::string>{fx::OTHER.id});
    // The stored record is read back separately, since a replaced session in memory beside the old
    // user's credential would bring the wrong user back later.
    const auto record = auth::read_keychain_record(*sys::credential_store::read(QUORIN_APP_ID, auth::KEYCHAIN_ACCOUNT));
    EXPECT_EQ(record.user_id, fx::OTHER.id);
}

TEST_F(SignInTest, SignOutForgetsEverythingEvenWhenSignedOut) {
    // The second pass starts signed out, and signing out must still succeed and announce the
    // signed-out state.
    for (const bool signed_in : {true, false}) {
        SCOPED_TRACE(signed_in);
        emitter.clear();
        if (signed_in) test::sign_in();
        auth::auth_sign_out();
        EXPECT_EQ(auth::to_json(auth::auth_session()).dump(), R"({"signed_in":false,"email":null,"expires_at":null})");
        EXPECT_FALSE(sys::credential_store::read(QUORIN_APP_ID, auth::KEYCHAIN_ACCOUNT).has_value());
        const auto changed = emitter.payloads("auth-changed");
        ASSERT_FALSE(changed.empty());
        // The first pass also records the sign-in's own event, so the last payload is the one that
        // belongs to the sign-out.
        EXPECT_EQ(changed.back().dump(), R"({"signed_in":false,"email":null,"expires_at":null})");
    }
    // Signing out must not renew the token first.
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 0u);
}

TEST_F(SignInTest, SignUpPageOpensInTheBrowser) {
    auth::auth_open_signup();
    EXPECT_EQ(opener.opened(), std::vector<std::string>{platform.url() + "/signup?as=engineer"});
    EXPECT_FALSE(auth::auth_session().signed_in);
    // The opener's failure has to reach the caller as an error, because no event or page would
    // otherwise tell the user that nothing opened.
    opener.set_failing(true);
    EXPECT_EQ(error_of([] { auth::auth_open_signup(); }),
              "execution error: could not open system browser: no browser available");
}

TEST_F(SignInTest, BrowserSignInOpensTheLoginPage) {
    auth::auth_sign_in();
    const auto opened = opener.opened();
    ASSERT_EQ(opened.size(), 1u);
    const auto login = opened[0];
    const std::string prefix = platform.url() + "/login?desktop=1&state=";
    ASSERT_EQ(login.rfind(prefix, 0), 0u);
    const auto state = *query_value(login, "state");
    const auto challenge = *query_value(login, "code_challenge");
    // Rebuilding the whole link from its parts proves the parameter order and that nothing else,
    // such as the verifier, is in it.
    EXPECT_EQ(login, prefix + state + "&code_challenge=" + challenge + "&code_challenge_method=S256");
    // The state has the text form of a version 4 UUID: groups of 8, 4, 4, 4 and 12 digits with
    // four hyphens make 36 characters, and the version digit sits at index 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(state.size(), 36u);
    EXPECT_EQ(state[14], '4');
    // A SHA-256 digest has 256 bits and base64 carries 6 per character, so the unpadded text needs
    // 43 characters.
    EXPECT_EQ(challenge.size(), 43u);

    const auto a = auth::auth();
    EXPECT_EQ(a.state.pending_state, std::optional<std::string>{state});
    ASSERT_TRUE(a.state.pending_verifier.has_value());
    const auto& verifier = *a.state.pending_verifier;
    EXPECT_EQ(verifier.size(), 64u);
    EXPECT_EQ(verifier.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The state travels in the link, so the verifier must not be built from it; finding the
    // state's first group inside would show that it was.
    EXPECT_EQ(verifier.find(std::string{state.begin(), state.begin() + 8}), std::string::npos);
    // The challenge is the digest of the verifier's 64 hex characters as text, not of the 32 bytes
    // they could stand for.
    const auto digest = sys::digest::sha256(verifier);
    EXPECT_EQ(challenge, auth::base64_url_encode({reinterpret_cast<const char*>(digest.data()), digest.size()}));
}

TEST_F(SignInTest, BrowserSignInWhenTheBrowserCannotOpenStaysPending) {
    opener.set_failing(true);
    EXPECT_EQ(error_of([] { auth::auth_sign_in(); }), "execution error: could not open system browser: no browser available");
    // The attempt is recorded before the browser is asked to open, and a failed opening does not
    // take it back.
    EXPECT_TRUE(auth::auth().state.pending_state.has_value());
}

TEST_F(SignInTest, ReturnLinkSignsIn) {
    const auto link = browser_return_link();
    // The exchange runs in the background, so this call may return before the session exists. The
    // event shows that the result was published, and the wait after it lets the worker finish
    // before state is read.
    auth::handle_callback_url(link);
    ASSERT_TRUE(emitter.wait_for("auth-changed"));
    auth::wait_for_exchanges();
    const auto changed = emitter.payloads("auth-changed");
    EXPECT_EQ(changed[0]["signed_in"], true);
    EXPECT_EQ(changed[0]["email"], fx::CANDIDATE.email);
    EXPECT_EQ(auth::current_user_id(), std::optional<std::string>{fx::CANDIDATE.id});
    EXPECT_TRUE(emitter.payloads("auth-error").empty());
    const auto sent = platform.requests().back();
    EXPECT_EQ(sent.path, "/api/auth/desktop/exchange");
    const auto body = nlohmann::json::parse(sent.body);
    EXPECT_EQ(sent.body.rfind(R"({"code":")", 0), 0u);
    EXPECT_EQ(body["state"], query_value(link, "state").value());
    // The exchange goes to the web app's own route and carries neither the identity service's key
    // nor a bearer token.
    EXPECT_EQ(sent.header("apikey"), "");
    EXPECT_EQ(sent.header("Authorization"), "");

    // The same link again: nothing is pending, so nothing happens; pasting it explains.
    emitter.clear();
    auth::handle_callback_url(link);
    EXPECT_EQ(fx::exchange_requests(platform), 1u);
    EXPECT_TRUE(emitter.events().empty());
    EXPECT_EQ(error_of([&] { auth::auth_complete_link(link); }),
              "authentication required: No sign-in is waiting for this link. Select Sign in again, then use the "
              "newest browser tab.");
}

TEST_F(SignInTest, ReturnLinkProblemsAreEvents) {
    const auto link = browser_return_link();
    const auto state = *query_value(link, "state");
    // Changes just the last character: a state ending in 0 gets 1, and another ending gets 0. With
    // the length unchanged, the mismatch can be found only by comparing the whole value; the case
    // with an added x covers a matching prefix.
    const auto other = state.substr(0, 35) + (state.back() == '0' ? '1' : '0');
    const struct {
        std::string link;
        const char* message;  // nullptr: no event
    } cases[] = {
        {"not a url", "malformed auth callback URL"},
        {"quorin://auth/callback/?code=c&state=" + state, "unexpected auth callback URL"},
        {"https://auth/callback?code=c&state=" + state, "unexpected auth callback URL"},
        {"quorin://Auth/callback?code=c&state=" + state, "unexpected auth callback URL"},
        {"quorin://auth/callback?state=" + state, "auth callback missing code or state"},
        {"quorin://auth/callback?code=c", "auth callback missing code or state"},
        {"quorin://auth/callback", "auth callback missing code or state"},
        {"quorin://auth/callback?code=c&state=" + other,
         "This link belongs to another sign-in attempt. Return to the most recently opened browser tab."},
        {"quorin://auth/callback?code=c&state=" + state + "x",
         "This link belongs to another sign-in attempt. Return to the most recently opened browser tab."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        emitter.clear();
        auth::handle_callback_url(c.link);
        // Read without waiting, so link problems must be reported before the call returns, unlike
        // failures of the exchange.
        const auto errors = emitter.payloads("auth-error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].dump(), std::string{R"({"message":")"} + c.message + "\"}");
    }
    // The attempt is still pending: the right link signs in.
    EXPECT_EQ(fx::exchange_requests(platform), 0u);
    // None of the bad links may use up the attempt; otherwise a stray link could end a sign-in
    // that is still under way.
    auth::handle_callback_url(link);
    ASSERT_TRUE(emitter.wait_for("auth-changed"));
}

TEST_F(SignInTest, OnlyTheNewestAttemptsLinkSignsIn) {
    const auto first = browser_return_link();
    const auto second = browser_return_link();
    // The second attempt replaced the pending state, so the first link no longer matches. Its
    // rejection must leave the second attempt usable.
    auth::handle_callback_url(first);
    EXPECT_EQ(emitter.payloads("auth-error").at(0)["message"],
              "This link belongs to another sign-in attempt. Return to the most recently opened browser tab.");
    auth::handle_callback_url(second);
    ASSERT_TRUE(emitter.wait_for("auth-changed"));
}

TEST_F(SignInTest, PastedLinks) {
    // With nothing pending, the three pastes fail at successive checks: text that is no link, a
    // link to another destination, and a proper return link that no attempt is waiting for. These
    // come back as errors, because the person pasting is waiting for an answer.
    EXPECT_EQ(error_of([] { auth::auth_complete_link("  just text "); }),
              "authentication required: Paste the complete Quorin return link.");
    EXPECT_EQ(error_of([] { auth::auth_complete_link("quorin://assignment/8d0f3c1e-5a7b-4c2d-9e6f-1a2b3c4d5e6f"); }),
              "authentication required: This is not a Quorin sign-in return link.");
    EXPECT_EQ(error_of([] { auth::auth_complete_link("quorin://auth/callback?code=c&state=s"); }),
              "authentication required: No sign-in is waiting for this link. Select Sign in again, then use the "
              "newest browser tab.");

    const auto link = browser_return_link();
    // Without a query the command succeeds and the problem arrives as an event.
    auth::auth_complete_link("quorin://auth/callback");
    EXPECT_EQ(emitter.payloads("auth-error").at(0)["message"], "auth callback missing code or state");

    // Text copied from a page or mail often brings blanks and line breaks along, so both ends are
    // trimmed before parsing.
    auth::auth_complete_link("\n  " + link + " \r\n");
    ASSERT_TRUE(emitter.wait_for("auth-changed"));
    EXPECT_TRUE(auth::auth_session().signed_in);
}

TEST_F(SignInTest, ExchangeFailuresAreEvents) {
    const nlohmann::json user = {{"id", "u"}};
    const struct {
        fake::Reply reply;
        const char* message;
    } cases[] = {
        {fake::Reply::json(404, {}),
         "authentication required: the web app does not provide the desktop auth callback yet (see ARCHITECTURE.md W1)"},
        {fake::Reply::json(401, {{"error", "no"}}), "authentication required: token exchange rejected (401 Unauthorized)"},
        {fake::Reply::json(500, {}), "authentication required: token exchange rejected (500 Internal Server Error)"},
        {fake::Reply::json(200, {{"access_token", "a"}, {"expires_at", 1}, {"user", user}}),
         "authentication required: bad token exchange response: error decoding response body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        emitter.clear();
        platform.on("POST", "/api/auth/desktop/exchange", c.reply);
        // A fresh attempt is needed per case, since the failed exchange before it consumed the
        // previous one.
        const auto link = browser_return_link();
        auth::handle_callback_url(link);
        // The link itself was valid, so the failure becomes known only when the background
        // exchange has its answer.
        ASSERT_TRUE(emitter.wait_for("auth-error"));
        EXPECT_EQ(emitter.payloads("auth-error")[0]["message"], c.message);
        EXPECT_FALSE(auth::auth_session().signed_in);
        // The link is spent.
        emitter.clear();
        auth::handle_callback_url(link);
        EXPECT_TRUE(emitter.events().empty());
    }
}

TEST_F(SignInTest, ExchangedSessionIsStoredAsAnswered) {
    platform.on("POST", "/api/auth/desktop/exchange",
                fake::Reply::json(200, {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", 1000},
                                        {"user", {{"id", "u-9"}}}}));
    auth::handle_callback_url(browser_return_link());
    ASSERT_TRUE(emitter.wait_for("auth-changed"));
    // The exchange gives an absolute expiry, so 1000 is stored as it stands, without the 60-second
    // floor of a password grant. With no typed address to fall back on, a missing email becomes an
    // empty string.
    EXPECT_EQ(emitter.payloads("auth-changed")[0].dump(), R"({"signed_in":true,"email":"","expires_at":1000})");
    EXPECT_EQ(auth::to_json(auth::auth_session()).dump(), R"({"signed_in":true,"email":"","expires_at":1000})");
    // Already expired: the first use renews.
    platform.on("POST", "/auth/v1/token",
                fake::Reply::json(200, {{"access_token", "a2"}, {"refresh_token", "r2"}, {"expires_in", 3600},
                                        {"user", {{"id", "u-9"}}}}));
    // The clock is far beyond 1000, so the stored token counts as expired and the refresh answer's
    // token must be returned.
    EXPECT_EQ(auth::access_token(), "a2");

    {
        auto a = auth::auth();
        // Subtracting from the smallest 64-bit value would overflow, and a wrapped result could
        // look like a distant expiry.
        a.state.session->expires_at = std::numeric_limits<std::int64_t>::min();
    }
    // The token route would still answer, so the empty result also shows that this call reports a
    // usable token or nothing and does not renew.
    EXPECT_FALSE(auth::fresh_access_token().has_value());
}

TEST_F(SignInTest, PasswordSignInAbandonsAPendingBrowserSignIn) {
    const auto link = browser_return_link();
    test::sign_in();
    // Drops the password sign-in's own event, so the empty list below speaks for the old link
    // alone.
    emitter.clear();
    auth::handle_callback_url(link);
    EXPECT_EQ(fx::exchange_requests(platform), 0u);
    EXPECT_TRUE(emitter.events().empty());
}

TEST_F(SignInTest, SignOutAbandonsAPendingBrowserSignIn) {
    const auto link = browser_return_link();
    auth::auth_sign_out();
    emitter.clear();
    // Nothing is pending after the sign-out, so the link is ignored in silence: no exchange, no
    // error event.
    auth::handle_callback_url(link);
    EXPECT_EQ(fx::exchange_requests(platform), 0u);
    EXPECT_TRUE(emitter.events().empty());
}

// An exchange that finished after the candidate signed out (or signed in with a password)
// used to sign them back in as the browser's user.
TEST_F(SignInTest, LateExchangeDoesNotUndoALaterChoice) {
    for (const bool by_password : {false, true}) {
        SCOPED_TRACE(by_password);
        // Brings the second pass back to a signed-out start, whatever the first one left.
        auth::auth_sign_out();
        emitter.clear();
        test::Gate gate;
        // The handler holds the answer back at the gate, which fixes the order of events: the
        // exchange is in flight, the user makes a later choice, and only then does the reply
        // arrive.
        platform.on("POST", "/api/auth/desktop/exchange", [&](const fake::RecordedRequest&, const std::smatch&) {
            gate.pass();
            return fake::Reply::json(200, {{"access_token", "browser"}, {"refresh_token", "browser-r"},
                                           {"expires_at", 1'900'000'000}, {"user", {{"id", fx::CANDIDATE.id}}}});
        });
        auth::handle_callback_url(browser_return_link());
        // Without this wait the later choice could come before the request was sent, and the test
        // would not cover the race.
        ASSERT_TRUE(gate.wait_arrived());
        if (by_password)
            test::sign_in(fx::OTHER);
        else
            auth::auth_sign_out();
        gate.open();
        // A discarded exchange need not publish an event, so the test waits for the worker itself.
        // It also keeps the gate alive until the handler that refers to it is done.
        auth::wait_for_exchanges();
        if (by_password) {
            EXPECT_EQ(auth::current_user_id(), std::optional<std::string>{fx::OTHER.id});
        } else {
            EXPECT_FALSE(auth::auth_session().signed_in);
            EXPECT_FALSE(sys::credential_store::read(QUORIN_APP_ID, auth::KEYCHAIN_ACCOUNT).has_value());
        }
        // The expiry 1'900'000'000 appears only in the browser's answer, so it marks that session.
        // Checking the events as well catches a session that was announced briefly and then
        // replaced.
        for (const auto& changed : emitter.payloads("auth-changed"))
            EXPECT_NE(changed["expires_at"], 1'900'000'000);
    }
}

TEST_F(SignInTest, NewAttemptDuringAnExchangeStaysPending) {
    test::Gate gate;
    platform.on("POST", "/api/auth/desktop/exchange", [&](const fake::RecordedRequest&, const std::smatch&) {
        gate.pass();
        return fake::Reply::json(200, {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", 1'900'000'000},
                                       {"user", {{"id", "u"}}}});
    });
    auth::handle_callback_url(browser_return_link());
    ASSERT_TRUE(gate.wait_arrived());
    // Starting another browser attempt, unlike a sign-out or a password sign-in, does not cancel
    // the exchange already running.
    auth::auth_sign_in();
    gate.open();
    ASSERT_TRUE(emitter.wait_for("auth-changed"));
    auth::wait_for_exchanges();
    EXPECT_TRUE(auth::auth_session().signed_in);
    // The finishing exchange must not clear the pending state, which by now belongs to the newer
    // attempt.
    EXPECT_TRUE(auth::auth().state.pending_state.has_value());
}

TEST_F(SignInTest, SameLinkDeliveredTwiceAtOnceExchangesOnce) {
    const auto link = browser_return_link();
    // The async policy forces two real threads. Whichever takes the pending attempt first does the
    // exchange; the other must find nothing pending and stay silent, so taking it has to be a
    // single step.
    auto a = std::async(std::launch::async, [&] { auth::handle_callback_url(link); });
    auto b = std::async(std::launch::async, [&] { auth::handle_callback_url(link); });
    a.get();
    b.get();
    auth::wait_for_exchanges();
    EXPECT_EQ(fx::exchange_requests(platform), 1u);
    EXPECT_EQ(emitter.payloads("auth-changed").size(), 1u);
    EXPECT_TRUE(emitter.payloads("auth-error").empty());
}

TEST_F(SignInTest, WithoutIdentitySettingsNothingIsSent) {
    ::unsetenv("QUORIN_SUPABASE_URL");
    ::unsetenv("QUORIN_SUPABASE_ANON_KEY");
    // With both variables unset, the settings must come from this route, so its failure stops the
    // sign-in before a password is sent.
    platform.on("GET", "/api/desktop/config", fake::Reply::json(503, {}));
    EXPECT_EQ(error_of([] { test::sign_in(); }),
              "platform error: Quorin did not return the desktop configuration (503 Service Unavailable)");
    EXPECT_EQ(passwords(), 0u);

    // The platform's desktop configuration names the identity service once it answers.
    platform.off("GET", "/api/desktop/config");
    // Puts the normal routes back after the failing one is removed. The sign-in below then
    // succeeds with the variables still unset, which also shows that the earlier failure was not
    // remembered.
    fake::install_defaults(platform);
    EXPECT_TRUE(test::sign_in().signed_in);
}

TEST_F(SignInTest, PasswordIsNeverSentOnToARedirect) {
    // A 307 asks the client to repeat the same method and body at the new address, so following it
    // would hand the password to wherever Location points.
    auto redirect = fake::Reply::text(307, "");
    redirect.headers.emplace_back("Location", platform.url() + "/elsewhere");
    platform.on("POST", "/auth/v1/token", redirect);
    EXPECT_EQ(error_of([] { test::sign_in(); }),
              "authentication required: Sign-in failed (307 Temporary Redirect). Try again shortly.");
    EXPECT_EQ(platform.count("POST", "/elsewhere"), 0u);
}

// Signing in as another user used to leave the previous user's simulation session
// attached, so the new user could act inside it.
TEST_F(SignInTest, AnotherUsersSignInRunsTheUserLeavingStep) {
    // Atomic because the step can also run as part of a browser sign-in, whose exchange works in
    // the background.
    std::atomic<int> left{0};
    auth::set_user_leaving_step([&left] { ++left; });
    test::sign_in(fx::CANDIDATE);
    test::sign_in(fx::CANDIDATE);
    // Signing in again as the same user is not a departure, so the step must not run.
    EXPECT_EQ(left, 0);
    test::sign_in(fx::OTHER);
    EXPECT_EQ(left, 1);

    // The browser sign-in stores through the same step.
    auth::handle_callback_url(browser_return_link());
    // Three password sign-ins have already recorded this event, so the fourth is the browser's.
    ASSERT_TRUE(emitter.wait_for("auth-changed", 4));
    auth::wait_for_exchanges();
    EXPECT_EQ(auth::current_user_id(), std::optional<std::string>{fx::CANDIDATE.id});
    // The browser signs in the first user while the second is active, so the count goes from 1 to
    // 2.
    EXPECT_EQ(left, 2);

    auth::auth_sign_out();
    // Leaving without a successor counts too, so the step runs on sign-out as well.
    EXPECT_EQ(left, 3);
}
