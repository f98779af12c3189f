// Sign-in and deep links through quorin-devbridge against the fake platform, as the
// interface drives them.
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/bridge_process.hpp"
#include "support/event_stream.hpp"
#include "support/keyring_session.hpp"
#include "support/signed_in.hpp"
#include "support/temp_home.hpp"
#include "sys/url.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace quorin;
namespace fx = quorin::fake::auth_fixtures;
using Json = nlohmann::json;

namespace {

// Written in lower case on purpose: the link test sends the same id in capitals and expects this
// form back.
constexpr const char* ID = "8d0f3c1e-5a7b-4c2d-9e6f-1a2b3c4d5e6f";

// A bridge that keeps its sign-in in the Secret Service instead of in memory.
const std::map<std::string, std::string> KEYRING_STORE = {{"QUORIN_CREDENTIAL_STORE", "secret-service"}};

// The fake runs in the test process and the bridge as a process of its own. Bridges are started
// inside the tests and not here, so that a test can choose their environment and run several in
// turn against the same home and the same fake.
class SignInBridge : public ::testing::Test {
protected:
    SignInBridge() {
        fake::install_defaults(platform);
        test::point_at(platform);
    }

    // The login page the bridge handed to the browser, walked as the browser would.
    std::string browser_return_link(const test::BridgeProcess& bridge) {
        EXPECT_EQ(bridge.call("auth_sign_in").status, 200);
        // The bridge lists the pages it opened in order, so the last one belongs to the call just
        // made. This matters when the helper runs twice in one test.
        const auto login = Json::parse(bridge.get("/__dev/opened").body).back().get<std::string>();
        const auto url = *sys::url::parse(login);
        // Only the path and query of the login page are used, sent to the fake's own port. This
        // client does not follow redirects by default, so the return link can be read from the
        // Location header.
        httplib::Client browser{"127.0.0.1", platform.port()};
        const auto res = browser.Get(url.path + "?" + *url.query);
        // A failed request gives an empty string, which then fails the caller's own checks.
        return res ? res->get_header_value("Location") : "";
    }

    void deep_link(const test::BridgeProcess& bridge, const Json& urls) {
        // All the links go in one post and so form one batch. A failed ASSERT leaves only this
        // helper; the test that called it goes on.
        ASSERT_EQ(bridge.post("/__dev/deep-link", Json{{"urls", urls}}.dump()).status, 200);
    }

    Json session(const test::BridgeProcess& bridge) { return bridge.call("auth_session").json(); }

    void sign_in(const test::BridgeProcess& bridge) {
        const auto answer =
            bridge.call("auth_sign_in_password", {{"email", fx::CANDIDATE.email}, {"password", fx::CANDIDATE.password}});
        // The answer's body is printed on failure, as it holds the reason for the refusal.
        ASSERT_EQ(answer.status, 200) << answer.body;
    }

    test::TempHome home;
    fake::FakePlatform platform;
};

// Compared as parsed JSON, so the order of the keys plays no part.
Json error_body(const char* code, const char* ref, const std::string& message) {
    return Json{{"code", code}, {"ref", ref}, {"message", message}};
}

}  // namespace

TEST_F(SignInBridge, PasswordSignIn) {
    test::BridgeProcess bridge;
    // Opened before the first command, so that no event of the sign-in is missed.
    test::EventStream events{bridge.port()};
    // Signed out, the summary still has all three keys, two of them null.
    EXPECT_EQ(session(bridge), (Json{{"signed_in", false}, {"email", nullptr}, {"expires_at", nullptr}}));

    // An address of blanks counts as empty. The last address has 250 + 5 = 255 characters and gets
    // the same words as a wrong password.
    const struct {
        Json args;
        const char* message;
    } refused[] = {
        {{{"email", "   "}, {"password", "pw"}}, "Enter your email and password."},
        {{{"email", fx::CANDIDATE.email}, {"password", "wrong"}},
         "That email and password do not match. Check both and try again."},
        {{{"email", std::string(250, 'a') + "@x.io"}, {"password", "pw"}},
         "That email and password do not match. Check both and try again."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        const auto answer = bridge.call("auth_sign_in_password", c.args);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json(), error_body("auth_required", "QUORIN-E1008", std::string{"authentication required: "} + c.message));
    }
    // Of the three refusals only the wrong password reached the platform; the blank and the
    // overlong address were turned down before any request.
    EXPECT_EQ(fx::grant_requests(platform, "password"), 1u);

    // A missing argument is refused ahead of the command itself, so the body is plain text and not
    // the JSON of `error_body`.
    const auto missing = bridge.call("auth_sign_in_password", {{"email", "a@b.c"}});
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body,
              "invalid args `password` for command `auth_sign_in_password`: command auth_sign_in_password missing "
              "required key password");

    // Spaces around the address and its letter case do not matter: the summary below holds the
    // account's address as the fixture spells it.
    const auto answer = bridge.call("auth_sign_in_password", {{"email", " Candidate@EXAMPLE.com\n"}, {"password", fx::CANDIDATE.password}});
    ASSERT_EQ(answer.status, 200);
    const auto summary = answer.json();
    EXPECT_EQ(summary["signed_in"], true);
    EXPECT_EQ(summary["email"], fx::CANDIDATE.email);
    EXPECT_TRUE(summary["expires_at"].is_number_integer());
    // Checked on the raw text, since comparing parsed JSON would not notice a change in the order
    // of the keys.
    EXPECT_EQ(answer.body.rfind(R"({"signed_in":true,"email":)", 0), 0u);
    // The event carries the same summary as the command's answer, so a listener need not ask for
    // the session again.
    EXPECT_EQ(events.wait_for("auth-changed").at(0), summary);
    EXPECT_EQ(session(bridge), summary);

    EXPECT_EQ(bridge.call("auth_sign_out").body, "null");
    EXPECT_EQ(session(bridge), (Json{{"signed_in", false}, {"email", nullptr}, {"expires_at", nullptr}}));
    // Waits for two events because the sign-in sent the first; the one at index 1 comes from the
    // sign-out.
    EXPECT_EQ(events.wait_for("auth-changed", 2).at(1)["signed_in"], false);
}

TEST_F(SignInBridge, BrowserSignInThroughTheReturnLink) {
    test::BridgeProcess bridge;
    test::EventStream events{bridge.port()};
    // Two attempts are started and both pages are walked before either link is used, so the second
    // attempt has taken the place of the first.
    const auto first = browser_return_link(bridge);
    const auto second = browser_return_link(bridge);
    ASSERT_EQ(first.rfind("quorin://auth/callback?code=", 0), 0u);

    // The older link is refused with an event, and the refusal must leave the newer attempt
    // waiting, or the next link would fail as well.
    deep_link(bridge, {first});
    EXPECT_EQ(events.wait_for("auth-error").at(0),
              (Json{{"message", "This link belongs to another sign-in attempt. Return to the most recently opened "
                                "browser tab."}}));

    deep_link(bridge, {second});
    const auto changed = events.wait_for("auth-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0]["email"], fx::CANDIDATE.email);
    EXPECT_EQ(session(bridge)["email"], fx::CANDIDATE.email);

    // A second use of the link does nothing; pasted, it is explained.
    deep_link(bridge, {second});
    const auto pasted = bridge.call("auth_complete_link", {{"url", second}});
    EXPECT_EQ(pasted.json()["message"],
              "authentication required: No sign-in is waiting for this link. Select Sign in again, then use the newest "
              "browser tab.");
    // One code exchange in all: the link of the older attempt and both repeats were stopped before
    // reaching the platform.
    EXPECT_EQ(fx::exchange_requests(platform), 1u);
    // One auth-error and one auth-changed. The repeated deep link added no event, and the pasted
    // one was answered only through its command.
    EXPECT_EQ(events.all().size(), 2u);
}

TEST_F(SignInBridge, PastedReturnLinks) {
    test::BridgeProcess bridge;
    test::EventStream events{bridge.port()};
    // The three cases are text that is no link, a link of the right scheme for another purpose,
    // and a callback whose path has one slash too many. The last is refused although it has a code
    // and a state.
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {"half a link", "authentication required: Paste the complete Quorin return link."},
        {"quorin://workroom/open?code=x", "authentication required: This is not a Quorin sign-in return link."},
        {"quorin://auth/callback/?code=c&state=s", "authentication required: This is not a Quorin sign-in return link."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        const auto answer = bridge.call("auth_complete_link", {{"url", c.text}});
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json()["message"], c.message);
    }
    const auto link = browser_return_link(bridge);
    // Blanks and a line feed around a pasted link are dropped. The answer is only null; the new
    // state arrives through the event.
    const auto answer = bridge.call("auth_complete_link", {{"url", "  " + link + "\n"}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "null");
    EXPECT_EQ(events.wait_for("auth-changed").at(0)["signed_in"], true);
}

TEST_F(SignInBridge, SignUpAndTheBrowserPages) {
    test::BridgeProcess bridge;
    EXPECT_EQ(bridge.call("auth_open_signup").status, 200);
    const auto opened = Json::parse(bridge.get("/__dev/opened").body);
    // The braces build an array of one element, so this also checks that no other page was opened.
    EXPECT_EQ(opened, (Json{platform.url() + "/signup?as=engineer"}));
}

TEST_F(SignInBridge, AssignmentAndWorkroomLinks) {
    test::BridgeProcess bridge;
    test::EventStream events{bridge.port()};
    // Nothing is waiting at the start, and an empty slot answers null, not an error.
    EXPECT_EQ(bridge.call("assignment_link_take").body, "null");
    EXPECT_EQ(bridge.call("workroom_open_link_take").body, "null");

    // One batch fills both slots. The id comes out in lower case, the unknown `x` is ignored, and
    // the first `code` wins over the second: "a+b%21" is decoded to "a b!", the plus becoming a
    // space.
    deep_link(bridge, {std::string{"quorin://assignment/"} + "8D0F3C1E-5A7B-4C2D-9E6F-1A2B3C4D5E6F",
                       "quorin://workroom/open?x=1&code=a+b%21&code=other"});
    EXPECT_EQ(events.wait_for("assignment-link").at(0), ID);
    EXPECT_EQ(events.wait_for("workroom-open-link").at(0), "a b!");
    // The event above did not use up the link; taking it does, so the second take finds null.
    EXPECT_EQ(bridge.call("assignment_link_take").json(), ID);
    EXPECT_EQ(bridge.call("assignment_link_take").body, "null");
    EXPECT_EQ(bridge.call("workroom_open_link_take").json(), "a b!");
    EXPECT_EQ(bridge.call("workroom_open_link_take").body, "null");

    // One bad entry drops the whole batch.
    deep_link(bridge, {std::string{"quorin://assignment/"} + ID, "no url"});
    // The first entry was a good link, yet it was not kept, because the batch is checked as a
    // whole before any of it takes effect.
    EXPECT_EQ(bridge.call("assignment_link_take").body, "null");
}

TEST_F(SignInBridge, RememberedSignInSurvivesARestart) {
    // Started before the bridges, which need it to store anything.
    test::KeyringSession keyring{home.path()};
    if (!keyring.running()) GTEST_SKIP() << "no D-Bus session with gnome-keyring could be started";
    const auto& env = KEYRING_STORE;
    {
        // The block ends this bridge before the next one starts, so whatever the next one knows
        // must come from the keyring.
        test::BridgeProcess bridge{env};
        sign_in(bridge);
    }
    {
        test::BridgeProcess bridge{env};
        // The restored session knows the address but has no expiry until it is renewed.
        EXPECT_EQ(session(bridge), (Json{{"signed_in", true}, {"email", fx::CANDIDATE.email}, {"expires_at", nullptr}}));
        EXPECT_EQ(bridge.call("auth_sign_out").status, 200);
    }
    {
        test::BridgeProcess bridge{env};
        // Signing out removed the stored record as well, otherwise this new process would be
        // signed in again.
        EXPECT_EQ(session(bridge)["signed_in"], false);
    }
    // Without the variable the bridge keeps its sign-in in memory only.
    {
        test::BridgeProcess bridge;
        sign_in(bridge);
    }
    // Looks into the keyring after the bridge without the variable has signed in: it left nothing
    // there.
    test::BridgeProcess bridge{env};
    EXPECT_EQ(session(bridge)["signed_in"], false);
}

// The commands below reach the platform as the candidate; the profile stands for all of them.
TEST_F(SignInBridge, TwoConcurrentStaleCallersCauseOneRenewal) {
    test::BridgeProcess bridge;
    // A lifetime under a minute leaves the new sign-in stale at once.
    fx::set_token_lifetime(platform, 30);
    // This sign-in must come while the lifetime is 30 seconds, so that both callers below find its
    // token stale.
    sign_in(bridge);
    // Back to the normal lifetime before the renewal. Otherwise the renewed token would be stale
    // too, and the second caller could rightly renew again.
    fx::set_token_lifetime(platform, fx::EXPIRES_IN);
    // Keeps the first renewal open for 400 ms, so that the second caller arrives while it is still
    // running.
    fx::set_refresh_delay(platform, std::chrono::milliseconds(400));

    // Each thread writes only its own answer, and both are read after the joins.
    test::BridgeProcess::Answer first, second;
    std::thread a{[&] { first = bridge.call("get_profile"); }};
    std::thread b{[&] { second = bridge.call("get_profile"); }};
    a.join();
    b.join();
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(second.status, 200) << second.body;
    // The two callers share one renewal, yet each still sends its own profile request.
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 1u);
    EXPECT_EQ(platform.count("GET", "/api/profile"), 2u);
}

TEST_F(SignInBridge, RefusedRequestRenewsOnceAndIsNotRepeated) {
    test::BridgeProcess bridge;
    sign_in(bridge);
    // Set after the sign-in, so only the profile is refused; the renewal that follows still
    // succeeds.
    platform.on("GET", "/api/profile", fake::Reply::json(401, {{"error", "jwt expired"}}));
    const auto answer = bridge.call("get_profile");
    EXPECT_EQ(answer.status, 400);
    // As the renewal worked, this is a platform error and not an authentication error, and the
    // session stays signed in.
    EXPECT_EQ(answer.json(), error_body("platform_error", "QUORIN-E1007",
                                        "platform error: load profile: Quorin did not accept the request; try again"));
    EXPECT_EQ(platform.count("GET", "/api/profile"), 1u);
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 1u);
    EXPECT_EQ(session(bridge)["signed_in"], true);
}

TEST_F(SignInBridge, RefusedRenewalSignsOutAndDeletesTheRecord) {
    test::KeyringSession keyring{home.path()};
    if (!keyring.running()) GTEST_SKIP() << "no D-Bus session with gnome-keyring could be started";
    const auto& env = KEYRING_STORE;
    {
        // This first process exists only to leave a record in the keyring.
        test::BridgeProcess bridge{env};
        sign_in(bridge);
    }
    // Restored at start, the remembered sign-in is renewed before the first request.
    test::BridgeProcess bridge{env};
    // A null expiry shows that the session was restored and not yet renewed.
    EXPECT_EQ(session(bridge)["expires_at"], nullptr);
    EXPECT_EQ(bridge.call("get_profile").status, 200);
    // The renewal came before the profile request, and it gave the session the expiry checked in
    // the next line.
    EXPECT_EQ(fx::grant_requests(platform, "refresh_token"), 1u);
    EXPECT_TRUE(session(bridge)["expires_at"].is_number_integer());

    // From here the platform refuses both the request and the renewal it sets off.
    platform.on("GET", "/api/profile", fake::Reply::json(401, {}));
    platform.on("POST", "/auth/v1/token", fake::Reply::json(400, {{"error", "invalid_grant"}}));
    const auto answer = bridge.call("get_profile");
    EXPECT_EQ(answer.json()["message"], "authentication required: session expired; please sign in again");
    EXPECT_EQ(session(bridge)["signed_in"], false);
    // The wording differs from the message before: the session is gone by now, so the command
    // refuses for want of a sign-in.
    EXPECT_EQ(bridge.call("get_profile").json()["message"], "authentication required: sign in first, then open your profile");
    // Stopped by hand, because the object lives to the end of the test and the next process should
    // start after this one has ended.
    bridge.stop();
    test::BridgeProcess restarted{env};
    // Shows that the record itself was deleted; clearing only the memory of the old process would
    // let the sign-in come back here.
    EXPECT_EQ(session(restarted)["signed_in"], false);
}
