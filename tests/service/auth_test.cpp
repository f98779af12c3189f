/*
 * Checks how the sign-in service encodes values, builds cookies, keeps its keychain record and
 * renews access tokens. Most tests share one path: a session is planted as a stored record, set in
 * memory or obtained by a sign-in, the test clock is moved, auth::access_token is called, and the
 * result is compared with the stored record and with the requests the fake platform received. The
 * program reads its clock and service address from process-wide settings, so the fixture installs
 * both before a test body runs. Tests of races hold the renewal's answer at a gate while another
 * thread acts, which fixes the order of events without sleeping.
 */
#include "service/auth.hpp"

#include "core/diagnostics_ring.hpp"
#include "core/error.hpp"
#include "fake_platform/fake_platform.hpp"
#include "fake_platform/fixtures_auth.hpp"
#include "support/errors.hpp"
#include "support/eventually.hpp"
#include "support/gate.hpp"
#include "support/recording.hpp"
#include "support/short_body_server.hpp"
#include "support/signed_in.hpp"
#include "support/temp_home.hpp"
#include "sys/credential_store.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace quorin;
using test::error_of;
namespace fx = quorin::fake::auth_fixtures;
using std::chrono::seconds;

namespace {

// Reads the entry the service itself uses, so a test sees what would survive a restart rather than
// the session in memory. The result is empty once the record is deleted.
std::optional<std::string> stored_record() {
    return sys::credential_store::read(QUORIN_APP_ID, auth::KEYCHAIN_ACCOUNT);
}

// Stores the text as given, without going through the service, so malformed records can be planted
// too.
void put_record(const std::string& text) { sys::credential_store::set(QUORIN_APP_ID, auth::KEYCHAIN_ACCOUNT, text); }

// The suffix marks which answer a token came from: "once" gives access-once and refresh-once. The
// default user carries an id but no email, so a renewal with it leaves the session's email as it
// was.
fake::Reply refresh_answer(const std::string& suffix, nlohmann::json user = {{"id", fx::CANDIDATE.id}}) {
    return fake::Reply::json(200, {{"access_token", "access-" + suffix},
                                   {"refresh_token", "refresh-" + suffix},
                                   {"expires_in", 3600},
                                   {"user", user}});
}

// A fake platform with the default routes, the program pointed at it, and a test clock.
class AuthTest : public ::testing::Test {
protected:
    // The start time must equal the base in now(), or expected expiry times would not match those
    // the service computes from the clock.
    AuthTest() {
        fake::install_defaults(platform);
        test::point_at(platform);
        clock.set_system(std::chrono::system_clock::time_point{seconds(1'800'000'000)});
        sys::time::install_clock(&clock);
    }
    // The installed pointer refers to a member of this fixture. It is cleared here because members
    // are destroyed after this body, and a later reader would otherwise use a dead clock.
    ~AuthTest() override { sys::time::install_clock(nullptr); }

    // Computed from the fixture's own offset and not read back from the clock. It holds as long as
    // time is moved through advance(); a test that sets the clock directly cannot use it.
    std::int64_t now() const { return 1'800'000'000 + offset; }
    void advance(std::int64_t secs) {
        clock.advance(seconds(secs));
        offset += secs;
    }
    // Counts renewals alone. A password sign-in posts to the same route with another grant type
    // and leaves this number unchanged.
    std::size_t refreshes() const { return fx::grant_requests(platform, "refresh_token"); }

    test::TempHome home;
    fake::FakePlatform platform;
    sys::time::ManualClock clock;
    test::RecordingEmitter emitter;
    std::int64_t offset = 0;
};

// A clock that tells the time of another and notes which threads asked it.
class WatchedClock : public sys::time::Clock {
public:
    // Keeps a reference, so the inner clock must outlive this one.
    explicit WatchedClock(sys::time::Clock& inner) : m_inner{inner} {}
    sys::time::SystemTime system_now() override {
        note();
        return m_inner.system_now();
    }
    sys::time::SteadyTime steady_now() override {
        note();
        return m_inner.steady_now();
    }
    // Takes the lock because the test thread polls this while other threads are still reading the
    // clock.
    bool was_read_by(std::thread::id thread) {
        std::lock_guard lock{m_mutex};
        return m_readers.contains(thread);
    }

private:
    // Runs before the time is fetched, so a noted thread has begun its reading but may not have
    // its value yet. The lock is released before the inner clock is called.
    void note() {
        std::lock_guard lock{m_mutex};
        m_readers.insert(std::this_thread::get_id());
    }

    sys::time::Clock& m_inner;
    std::mutex m_mutex;
    std::set<std::thread::id> m_readers;  // guarded by m_mutex
};

}  // namespace

// The missing padding shows in "f", which gives Zg and not Zg==. The bytes fb ff split into the
// six-bit groups 62, 63 and 60, which reach both characters that differ from plain base64: - and
// _, then 8. The zero bytes need an explicit length, since a plain literal would end at the first
// one.
TEST(AuthEncoding, Base64UrlWithoutPadding) {
    const struct {
        std::string input;
        const char* encoded;
    } cases[] = {
        {"", ""},          {"f", "Zg"},         {"fo", "Zm8"},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
        {std::string("\x00\x00\x00", 3), "AAAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(auth::base64_url_encode(c.input), c.encoded);
    }
}

// Characters left as they are count one and an escaped byte counts three. The count is over UTF-8
// bytes: "é" is two bytes and gives 6, while "a/b c" gives three letters plus two escapes, 3 + 6 =
// 9.
TEST(AuthEncoding, UrlEncodedLength) {
    const struct {
        const char* text;
        std::size_t length;
    } cases[] = {
        {"", 0}, {"a", 1}, {"Z9", 2}, {"-_.!~*'()", 9}, {"/", 3}, {" ", 3}, {"é", 6}, {"a/b c", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(auth::url_encode_len(c.text), c.length);
    }
}

// The limit is inclusive: 3180 characters stay in one cookie under the bare name, and 3181 become
// n.0 with 3180 and n.1 with one. Once split, the bare name is no longer sent. The last case has
// 6365 characters, so two full parts are followed by a part of five.
TEST(AuthCookie, SplitsAbove3180Bytes) {
    const std::string at_limit(3180, 'a');
    EXPECT_EQ(auth::cookie_header("sb-x-auth-token", at_limit), "sb-x-auth-token=" + at_limit);

    const std::string one_more(3181, 'b');
    EXPECT_EQ(auth::cookie_header("n", one_more), "n.0=" + std::string(3180, 'b') + "; n.1=b");

    const std::string three(3180 * 2 + 5, 'c');
    EXPECT_EQ(auth::cookie_header("n", three),
              "n.0=" + std::string(3180, 'c') + "; n.1=" + std::string(3180, 'c') + "; n.2=ccccc");
}

TEST(AuthCookie, NameFromTheIdentityServiceHost) {
    const struct {
        const char* url;
        std::optional<std::string> name;
    } cases[] = {
        {"https://abcdefgh.supabase.co", "sb-abcdefgh-auth-token"},
        {"https://ABC.Example.com/", "sb-abc-auth-token"},
        {"http://localhost:54321", "sb-localhost-auth-token"},
        {"http://127.0.0.1:54321", "sb-127-auth-token"},
        {"not a url", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(auth::cookie_name(c.url), c.name);
    }
}

// Compared as exact text, so key order, the nesting of email and id under user, and the escaped
// quote all count.
TEST(AuthCookie, SessionJsonHasExactlyTheFiveFields) {
    const auth::StoredSession s{"acc", "ref\"1", "a@b.c", "u-1", 1700000000};
    EXPECT_EQ(auth::session_json(s),
              R"({"access_token":"acc","expires_at":1700000000,"refresh_token":"ref\"1","user":{"email":"a@b.c","id":"u-1"}})");
}

// The records fail for different reasons: an empty refresh token, a missing user_id, a null email,
// a repeated key, text that is not JSON, and text after a complete object. A lenient parser would
// accept the repeated key or the trailing text.
TEST(AuthKeychain, RecordsThatStartSignedOut) {
    test::TempHome home;
    const char* records[] = {
        R"({"refresh_token":"","email":"a@b.c","user_id":"u"})",
        R"({"refresh_token":"r","email":"a@b.c"})",
        R"({"refresh_token":"r","email":null,"user_id":"u"})",
        R"({"refresh_token":"r","email":"a","user_id":"u","user_id":"v"})",
        "not json",
        R"({"refresh_token":"r","email":"a","user_id":"u"} trailing)",
    };
    for (const char* record : records) {
        SCOPED_TRACE(record);
        put_record(record);
        EXPECT_FALSE(auth::load_keychain_session().has_value());
    }
    // An unusable record is treated as being signed out and leaves no entry in the diagnostics.
    EXPECT_TRUE(diagnostics::errors().empty());

    // An unknown field is tolerated, unlike a missing or repeated one. The record holds no access
    // token, so the session starts with an empty one and expiry 0, which makes it stale at its
    // first use.
    put_record(R"({"refresh_token":"r","email":"a@b.c","user_id":"u","extra":1})");
    const auto session = auth::load_keychain_session();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->refresh_token, "r");
    EXPECT_EQ(session->access_token, "");
    EXPECT_EQ(session->expires_at, 0);
    EXPECT_EQ(auth::write_keychain_record({"r", "a@b.c", "u"}), R"({"refresh_token":"r","email":"a@b.c","user_id":"u"})");
}

TEST_F(AuthTest, RememberedSignInIsRenewedBeforeItsFirstUse) {
    const auto refresh = fx::issue_refresh_token(platform, fx::CANDIDATE);
    put_record(auth::write_keychain_record({refresh, "remembered@example.com", fx::CANDIDATE.id}));

    // User id and email come straight from the record. The unknown expiry, held as 0, is reported
    // as null, and none of these reads causes a renewal.
    EXPECT_EQ(auth::current_user_id(), std::optional<std::string>{fx::CANDIDATE.id});
    const auto summary = auth::to_json(auth::auth_session());
    EXPECT_EQ(summary.dump(), R"({"signed_in":true,"email":"remembered@example.com","expires_at":null})");
    EXPECT_EQ(refreshes(), 0u);

    // The first call has to renew; the second finds the new token fresh and returns it without a
    // request.
    const auto token = auth::access_token();
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(auth::access_token(), token);
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(auth::auth_session().expires_at, std::optional<std::int64_t>{now() + fx::EXPIRES_IN});
    // The renewed record replaces the old one: the rotated token was retired.
    const auto record = auth::read_keychain_record(*stored_record());
    EXPECT_NE(record.refresh_token, refresh);
    EXPECT_EQ(record.email, fx::CANDIDATE.email);
    EXPECT_TRUE(emitter.events().empty());
}

// After EXPIRES_IN - 61 seconds, 61 are left and the token is still served. One second later 60
// are left and it counts as stale, so the boundary itself belongs to the stale side.
TEST_F(AuthTest, TokenIsStaleWithSixtySecondsLeft) {
    test::sign_in();
    const auto first = auth::access_token();
    advance(fx::EXPIRES_IN - 61);
    EXPECT_EQ(auth::access_token(), first);
    EXPECT_EQ(refreshes(), 0u);
    advance(1);
    // fresh_access_token returns nothing for a stale token, whereas access_token on the next line
    // renews it.
    EXPECT_FALSE(auth::fresh_access_token().has_value());
    EXPECT_NE(auth::access_token(), first);
    EXPECT_EQ(refreshes(), 1u);
}

// A time of -500 seconds is read as 0, so the renewed expiry is 0 + 3600. The route is replaced to
// make that lifetime a known number.
TEST_F(AuthTest, ClockBeforeTheEpochCountsAsZero) {
    clock.set_system(std::chrono::system_clock::time_point{seconds(-500)});
    EXPECT_EQ(auth::now_secs(), 0);
    platform.on("POST", "/auth/v1/token", refresh_answer("early"));
    const auto refresh = fx::issue_refresh_token(platform, fx::CANDIDATE);
    put_record(auth::write_keychain_record({refresh, "e", fx::CANDIDATE.id}));
    auth::access_token();
    EXPECT_EQ(auth::auth_session().expires_at, std::optional<std::int64_t>{3600});
}

TEST_F(AuthTest, TwoConcurrentStaleCallersCauseOneRenewal) {
    test::sign_in();
    advance(fx::EXPIRES_IN);
    WatchedClock watched{clock};
    // Installed before the threads start, so that the second caller's reading is noted.
    sys::time::install_clock(&watched);
    test::Gate gate;
    platform.on("POST", "/auth/v1/token", [&](const fake::RecordedRequest&, const std::smatch&) {
        gate.pass();
        return refresh_answer("once");
    });
    auto first = std::async(std::launch::async, [] { return auth::access_token(); });
    // The first caller must be inside its renewal before the second starts; otherwise it would be
    // open which of them sends the request.
    ASSERT_TRUE(gate.wait_arrived());
    // std::async does not reveal its thread, so the thread hands out its own id before it calls
    // the service.
    std::promise<std::thread::id> second_thread;
    auto second_id = second_thread.get_future();
    auto second = std::async(std::launch::async, [&] {
        second_thread.set_value(std::this_thread::get_id());
        return auth::access_token();
    });
    // Once the second caller has read the clock it has found the sign-in stale, as the
    // renewal is held: it goes on to the renewal lock.
    EXPECT_TRUE(test::eventually([&, id = second_id.get()] { return watched.was_read_by(id); }));
    gate.open();
    // Both callers get the token of the one answer. The second must look at the session again
    // after its wait, or it would send a renewal of its own with a refresh token already used.
    EXPECT_EQ(first.get(), "access-once");
    EXPECT_EQ(second.get(), "access-once");
    EXPECT_EQ(refreshes(), 1u);
    // The watched clock is a local and ends with this body, before the fixture's destructor runs,
    // so the fixture's clock is put back here.
    sys::time::install_clock(&clock);
}

TEST_F(AuthTest, RefusedRenewalSignsOutAndDeletesTheRecord) {
    // Both statuses mean the refresh token itself was refused, which ends the session in memory
    // and in the store.
    for (const int status : {400, 401}) {
        SCOPED_TRACE(status);
        test::sign_in();
        ASSERT_TRUE(stored_record().has_value());
        advance(fx::EXPIRES_IN);
        platform.on("POST", "/auth/v1/token", fake::Reply::json(status, {{"error", "invalid_grant"}}));
        EXPECT_EQ(error_of([] { auth::access_token(); }), "authentication required: session expired; please sign in again");
        EXPECT_FALSE(auth::auth_session().signed_in);
        EXPECT_FALSE(stored_record().has_value());
        // The expiry is reported once, by the call that met it. Later calls find no session and
        // give the plain text.
        EXPECT_EQ(error_of([] { auth::access_token(); }), "authentication required: not signed in");
        EXPECT_EQ(error_of([] { auth::require_signed_in("Sign in to see your tasks."); }),
                  "authentication required: Sign in to see your tasks.");
        // The replaced route also serves the password grant, so the fixture's routes must return
        // before the next round can sign in.
        platform.off("POST", "/auth/v1/token");
        fx::install(platform);
    }
    EXPECT_TRUE(emitter.payloads("auth-error").empty());
}

// A status such as 503 or 429 gives a platform error, and a complete answer that cannot be decoded
// gives an authentication error. Neither kind signs the user out here: just a refused refresh
// token does that. The unreadable answers lack refresh_token, give expires_in as a string, lack
// the user's id, or have text after the object.
TEST_F(AuthTest, PassingFailuresKeepTheSession) {
    const struct {
        fake::Reply reply;
        const char* error;
    } cases[] = {
        {fake::Reply::json(503, {{"error", "down"}}),
         "platform error: session refresh failed (503 Service Unavailable); try again shortly"},
        {fake::Reply::json(429, {}), "platform error: session refresh failed (429 Too Many Requests); try again shortly"},
        {fake::Reply::json(200, {{"access_token", "a"}, {"expires_in", 3600}, {"user", {{"id", "u"}}}}),
         "authentication required: bad refresh response: error decoding response body"},
        {fake::Reply::json(200, {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", "3600"}, {"user", {{"id", "u"}}}}),
         "authentication required: bad refresh response: error decoding response body"},
        {fake::Reply::json(200, {{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600}, {"user", nlohmann::json::object()}}),
         "authentication required: bad refresh response: error decoding response body"},
        {fake::Reply::text(200, R"({"access_token":"a","refresh_token":"r","expires_in":1,"user":{"id":"u"}} x)"),
         "authentication required: bad refresh response: error decoding response body"},
    };
    // One sign-in serves the whole table. The session stays stale from case to case, so a case
    // that changed it would upset those after it.
    test::sign_in();
    const auto before = stored_record();
    advance(fx::EXPIRES_IN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        platform.on("POST", "/auth/v1/token", c.reply);
        EXPECT_EQ(error_of([] { auth::access_token(); }), c.error);
        EXPECT_TRUE(auth::auth_session().signed_in);
        EXPECT_EQ(stored_record(), before);
    }
    // The gate hands the Platform kind on unchanged and turns the Auth kind into its text.
    platform.on("POST", "/auth/v1/token", cases[0].reply);
    EXPECT_EQ(error_of([] { auth::require_signed_in("Sign in first."); }), cases[0].error);
}

TEST_F(AuthTest, UnreachableIdentityServiceKeepsTheSession) {
    ::setenv("QUORIN_SUPABASE_URL", "http://127.0.0.1:1", 1);
    // The record has no access token, so the first use must contact the service, and the failed
    // connection cannot be hidden by a token still valid.
    put_record(auth::write_keychain_record({"r", "e@x", "u"}));
    EXPECT_EQ(error_of([] { auth::access_token(); }),
              "platform error: could not renew your sign-in (check your connection): could not connect to the server");
    EXPECT_EQ(auth::current_user_id(), std::optional<std::string>{"u"});
}

TEST_F(AuthTest, ARenewalCutOffByTheConnectionKeepsTheSession) {
    // A renewal whose answer broke off used to fail as a refused sign-in (Auth), which the
    // interface ends the sign-in on.
    test::ShortBodyServer identity;
    ::setenv("QUORIN_SUPABASE_URL", identity.url().c_str(), 1);
    put_record(auth::write_keychain_record({"r", "e@x", "u"}));
    EXPECT_EQ(error_of([] { auth::access_token(); }),
              "platform error: bad refresh response: error reading the response body");
    // A body that broke off is a platform error, unlike a complete body that cannot be decoded.
    // The stored refresh token is unchanged and can be tried again.
    EXPECT_TRUE(auth::auth_session().signed_in);
    EXPECT_EQ(stored_record(), std::optional<std::string>{auth::write_keychain_record({"r", "e@x", "u"})});
}

// A missing or null email keeps the old one, while an empty string counts as an answer and
// replaces it.
TEST_F(AuthTest, RenewedEmailFollowsTheAnswer) {
    const struct {
        nlohmann::json user;
        const char* email;
    } cases[] = {
        {{{"id", fx::CANDIDATE.id}}, "kept@example.com"},
        {{{"id", fx::CANDIDATE.id}, {"email", nullptr}}, "kept@example.com"},
        {{{"id", fx::CANDIDATE.id}, {"email", ""}}, ""},
        {{{"id", fx::CANDIDATE.id}, {"email", "new@example.com"}}, "new@example.com"},
    };
    // Keeps the rounds apart: the first plants r0 and is answered with access-1 and refresh-1.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        {
            // Expiry 0 makes the planted session stale, so access_token has to renew in each
            // round. The block ends the life of this handle before that call.
            auto a = auth::auth();
            a.state.session = auth::StoredSession{"", "r" + std::to_string(n), "kept@example.com", fx::CANDIDATE.id, 0};
        }
        platform.on("POST", "/auth/v1/token", refresh_answer(std::to_string(++n), c.user));
        auth::access_token();
        EXPECT_EQ(auth::auth_session().email, std::optional<std::string>{c.email});
    }
}

// A sign-out while the renewal waited for its answer used to be undone by the renewal.
TEST_F(AuthTest, RenewalAfterSignOutStoresNothing) {
    test::sign_in();
    advance(fx::EXPIRES_IN);
    test::Gate gate;
    platform.on("POST", "/auth/v1/token", [&](const fake::RecordedRequest&, const std::smatch&) {
        gate.pass();
        return refresh_answer("late");
    });
    auto renewal = std::async(std::launch::async, [] { return error_of([] { auth::access_token(); }); });
    ASSERT_TRUE(gate.wait_arrived());
    // Must return while the renewal is still held, since the gate is opened after it. A sign-out
    // that waited for the renewal could not finish here.
    auth::auth_sign_out();
    gate.open();
    // The answer was a success, but the session it belonged to is gone. Its tokens are dropped and
    // neither the memory nor the store gets them.
    EXPECT_EQ(renewal.get(), "authentication required: not signed in");
    EXPECT_FALSE(auth::auth_session().signed_in);
    EXPECT_FALSE(stored_record().has_value());
}

TEST_F(AuthTest, SignInDuringARenewalSurvivesBothOutcomes) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        // Clears the sign-in left by the round before, so both rounds start from the planted old
        // session.
        auth::auth_sign_out();
        {
            auto a = auth::auth();
            a.state.session = auth::StoredSession{"", "old-refresh", "old@example.com", "old-user", 0};
        }
        test::Gate gate;
        platform.on("POST", "/auth/v1/token", [&](const fake::RecordedRequest& r, const std::smatch&) {
            // Sign-in and renewal share this route. The password grant is answered before the
            // gate, or the sign-in below would be held along with the renewal.
            if (r.params.at("grant_type") == "password") return refresh_answer("signed-in", {{"id", fx::OTHER.id}});
            gate.pass();
            return refused ? fake::Reply::json(400, {{"error", "invalid_grant"}}) : refresh_answer("stale");
        });
        auto renewal = std::async(std::launch::async, [] { return error_of([] { auth::access_token(); }); });
        ASSERT_TRUE(gate.wait_arrived());
        test::sign_in(fx::OTHER);
        gate.open();
        // The old caller still learns how its own renewal ended: a refusal reads as expired, and a
        // success that came too late reads as not signed in.
        EXPECT_EQ(renewal.get(), refused ? "authentication required: session expired; please sign in again"
                                         : "authentication required: not signed in");
        // Neither outcome touches the newer session. A late success must not overwrite its record,
        // and a refusal must not delete it.
        EXPECT_EQ(auth::current_user_id(), std::optional<std::string>{fx::OTHER.id});
        EXPECT_EQ(auth::read_keychain_record(*stored_record()).refresh_token, "refresh-signed-in");
    }
}

TEST_F(AuthTest, RefusedKeychainWriteLastsForTheRun) {
    test::FlakyStore store;
    // The three flags make reads, writes and deletes fail, in that order.
    store.fail(false, true, false);
    test::sign_in();
    // The session lives on in memory although its record could not be written; the single
    // diagnostics note tells that it will not outlast the run.
    EXPECT_TRUE(auth::auth_session().signed_in);
    EXPECT_FALSE(auth::access_token().empty());
    const auto notes = diagnostics::errors();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, "auth_required");
    EXPECT_EQ(notes[0].message, "could not store the sign-in in the OS credential store; it lasts until the app closes");
}

// A failed delete at sign-out used to leave the record, signing the candidate back in at
// the next start.
TEST_F(AuthTest, FailedDeleteAtSignOutLeavesASignedOutRecord) {
    test::FlakyStore store;
    test::sign_in();
    // Switched on after the sign-in, so there is a stored record for the delete to fail on.
    store.fail(false, false, true);
    auth::auth_sign_out();
    EXPECT_FALSE(auth::auth_session().signed_in);
    // When the delete fails, the record is overwritten with one whose refresh token is empty,
    // which loading treats as signed out.
    EXPECT_FALSE(auth::load_keychain_session().has_value());
    const auto record = auth::read_keychain_record(*store.read(QUORIN_APP_ID, auth::KEYCHAIN_ACCOUNT));
    EXPECT_EQ(record.refresh_token, "");
    const auto notes = diagnostics::errors();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, "auth_required");
    EXPECT_EQ(notes[0].message,
              "could not remove the sign-in from the OS credential store; it was replaced by a signed-out record");

    // With writes failing as well, the fallback is lost and the message warns that the sign-in may
    // return. This second sign-out still tries the store although no session is left.
    store.fail(false, true, true);
    auth::auth_sign_out();
    EXPECT_EQ(diagnostics::errors().back().message,
              "could not remove the sign-in from the OS credential store; it may come back after a restart");
}

TEST_F(AuthTest, UnreadableStoreStartsSignedOutForTheRun) {
    test::FlakyStore store;
    store.fail(true, false, false);
    EXPECT_FALSE(auth::auth_session().signed_in);
    store.fail(false, false, false);
    EXPECT_FALSE(auth::auth_session().signed_in);
    // The first failed read settles the matter for the run. The store works again before the
    // second query, yet it is not asked, so a single read is counted.
    EXPECT_EQ(store.reads(), 1);
    EXPECT_TRUE(diagnostics::errors().empty());
}
