/*
 * Checks how the platform address, the update origin and the identity settings are worked out from
 * environment variables, and when the platform is asked instead. The tests change the variables of
 * the whole process through set, while a FakePlatform plays the server, counts requests and
 * records their headers. config::supabase keeps its first good result, whereas
 * config::load_supabase asks afresh. Several tests need nothing to be kept yet and none resets it,
 * so they count on a process of their own.
 */
#include "core/config.hpp"

#include "core/error.hpp"
#include "fake_platform/fake_platform.hpp"
#include "support/gate.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <latch>

using namespace quorin;
using fake::Reply;

namespace {

// A null value removes the variable, while "" leaves it set but empty; the cases below tell the
// two apart. An existing value is overwritten.
void set(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

// Returns the text of the AppError that run throws, after checking that it is of the Platform
// kind. If nothing is thrown the result is "no error", which matches none of the expected
// messages, so the comparison at the caller fails readably. Exceptions of other types pass through
// and fail the test.
std::string failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const error::AppError& e) {
        EXPECT_EQ(e.kind(), error::Kind::Platform);
        return e.to_string();
    }
    return "no error";
}

constexpr const char* CONFIG = "/api/desktop/config";

}  // namespace

TEST(Config, PlatformBaseFromTheEnvironment) {
    const struct {
        const char* value;
        const char* base;
    } cases[] = {
        {nullptr, QUORIN_DEFAULT_PLATFORM_URL},
        {"", QUORIN_DEFAULT_PLATFORM_URL},
        {" \t\xe2\x80\x83 ", QUORIN_DEFAULT_PLATFORM_URL},
        {"https://x.example/\xff", QUORIN_DEFAULT_PLATFORM_URL},
        {"  https://platform.example//  ", "https://platform.example"},
        {"https://platform.example/ /", "https://platform.example/ "},
        {"/", ""},
        {"  /  ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        set("QUORIN_PLATFORM_URL", c.value);
        // The variable is read again on each call; a kept value would fail from the second
        // distinct case on.
        EXPECT_EQ(config::platform_base(), c.base);
    }
}

// An http address to another computer used to be accepted, sending tokens in clear.
TEST(Config, RequestBaseRefusesAddressesThatTravelInClear) {
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {
        {"https://platform.example", true},
        {"HTTPS://platform.example/", true},
        {"http://127.0.0.1:4010", true},
        {"http://127.8.9.10", true},
        {"http://localhost:3000", true},
        {"http://[::1]:3000", true},
        {"http://platform.example", false},
        {"http://128.0.0.1", false},
        {"http://localhost.example", false},
        {"ftp://platform.example", false},
        {"/", true},  // no address at all: the request fails as unreachable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        set("QUORIN_PLATFORM_URL", c.value);
        if (c.accepted) {
            // An accepted address comes back exactly as platform_base cleans it.
            EXPECT_EQ(config::request_base(), config::platform_base());
        } else {
            EXPECT_EQ(failure_of([] { config::request_base(); }),
                      "platform error: QUORIN_PLATFORM_URL must be an https address (http only for this computer)");
        }
    }
}

// The update feed can be moved (the window tests keep it on this computer); an address
// that would travel in clear is not used.
TEST(Config, UpdateOriginFromTheEnvironment) {
    const struct {
        const char* value;
        const char* origin;
    } cases[] = {
        {nullptr, QUORIN_UPDATE_ORIGIN},
        {" ", QUORIN_UPDATE_ORIGIN},
        {" https://feed.example/ ", "https://feed.example"},
        {"http://127.0.0.1:4010/", "http://127.0.0.1:4010"},
        {"http://feed.example", QUORIN_UPDATE_ORIGIN},
        {"ftp://feed.example", QUORIN_UPDATE_ORIGIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        set("QUORIN_UPDATE_URL", c.value);
        // Unlike request_base, a refused address raises no error here: the built-in origin takes
        // its place.
        EXPECT_EQ(config::update_origin(), c.origin);
    }
    set("QUORIN_UPDATE_URL", nullptr);
}

TEST(Config, IdentitySettingsFromTheEnvironmentPair) {
    // Present so that a request would be noticed: a complete pair in the environment must be
    // enough, and the count below stays at 0.
    fake::FakePlatform platform;
    set("QUORIN_PLATFORM_URL", platform.url().c_str());
    set("QUORIN_SUPABASE_URL", " https://id.example// ");
    set("QUORIN_SUPABASE_ANON_KEY", "  key-1 ");
    const auto settings = config::supabase();
    EXPECT_EQ(settings.url, "https://id.example");
    EXPECT_EQ(settings.anon_key, "key-1");
    EXPECT_EQ(platform.requests().size(), 0u);

    // Kept for the run: later changes of the environment are not seen.
    set("QUORIN_SUPABASE_URL", "https://other.example");
    EXPECT_EQ(config::supabase().url, "https://id.example");
}

TEST(Config, IdentityUrlFromTheEnvironmentMustNotTravelInClear) {
    set("QUORIN_SUPABASE_URL", "http://id.example");
    set("QUORIN_SUPABASE_ANON_KEY", "key");
    // The pair is complete, so the refused address is reported instead of the platform being asked
    // for another.
    EXPECT_EQ(failure_of([] { config::supabase(); }),
              "platform error: QUORIN_SUPABASE_URL must be an https address (http only for this computer)");
}

TEST(Config, AnIncompletePairAsksThePlatform) {
    // A half that is unset or blank makes the pair incomplete. The other half is then dropped as
    // well: both values come from the platform and are never mixed.
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://id.example", nullptr},
        {"https://id.example", "   "},
        {nullptr, "key"},
    };
    fake::FakePlatform platform;
    // The platform's values get the same trimming of blanks and slashes as those from the
    // environment, and the unknown key `more` is ignored.
    platform.on("GET", CONFIG, Reply::json(200, {{"supabaseUrl", " https://id.platform.example/ "}, {"supabaseAnonKey", " anon "}, {"more", 1}}));
    set("QUORIN_PLATFORM_URL", platform.url().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url ? c.url : "(no url)");
        set("QUORIN_SUPABASE_URL", c.url);
        set("QUORIN_SUPABASE_ANON_KEY", c.key);
        // Not supabase(), which would keep the first answer and leave the request count at 1
        // instead of 3.
        const auto settings = config::load_supabase();
        EXPECT_EQ(settings.url, "https://id.platform.example");
        EXPECT_EQ(settings.anon_key, "anon");
    }
    EXPECT_EQ(platform.count("GET", CONFIG), 3u);
    // The request goes out without headers that tell who or what is asking; one that was set would
    // show up here as non-empty text.
    const auto request = platform.requests().front();
    EXPECT_EQ(request.header("User-Agent"), "");
    EXPECT_EQ(request.header("Authorization"), "");
    EXPECT_EQ(request.header("Cookie"), "");
}

TEST(Config, PlatformFailuresKeepNothing) {
    set("QUORIN_SUPABASE_URL", nullptr);
    set("QUORIN_SUPABASE_ANON_KEY", nullptr);
    fake::FakePlatform platform;
    set("QUORIN_PLATFORM_URL", platform.url().c_str());
    // Decoding is strict: a missing key, a wrong type and a repeated key are all reported as a
    // decoding error. Emptiness is judged after cleaning, so " / " is trimmed to "/" and then to
    // nothing.
    const struct {
        const char* name;
        Reply reply;
        const char* message;
    } cases[] = {
        {"unavailable", Reply::text(503, "down"),
         "platform error: Quorin did not return the desktop configuration (503 Service Unavailable)"},
        {"no key", Reply::json(200, {{"supabaseUrl", "https://id.example"}}),
         "platform error: bad desktop configuration response: error decoding response body"},
        {"key not text", Reply::json(200, {{"supabaseUrl", "https://id.example"}, {"supabaseAnonKey", 5}}),
         "platform error: bad desktop configuration response: error decoding response body"},
        {"key twice", Reply::text(200, R"({"supabaseUrl":"https://id.example","supabaseAnonKey":"a","supabaseAnonKey":"b"})"),
         "platform error: bad desktop configuration response: error decoding response body"},
        {"not json", Reply::text(200, "<html>"),
         "platform error: bad desktop configuration response: error decoding response body"},
        // Empty settings used to be kept for the run, breaking every sign-in until restart.
        {"empty url", Reply::json(200, {{"supabaseUrl", " / "}, {"supabaseAnonKey", "a"}}),
         "platform error: bad desktop configuration response: the identity service address or key is empty"},
        {"empty key", Reply::json(200, {{"supabaseUrl", "https://id.example"}, {"supabaseAnonKey", "  "}}),
         "platform error: bad desktop configuration response: the identity service address or key is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the reply of the case before on the same route.
        platform.on("GET", CONFIG, c.reply);
        EXPECT_EQ(failure_of([] { config::supabase(); }), c.message);
    }
    // One request for each case shows that a failure is not remembered and the next call asks
    // again.
    EXPECT_EQ(platform.count("GET", CONFIG), std::size(cases));

    platform.on("GET", CONFIG, Reply::json(200, {{"supabaseUrl", "https://id.example"}, {"supabaseAnonKey", "a"}}));
    EXPECT_EQ(config::supabase().anon_key, "a");
    EXPECT_EQ(config::supabase().anon_key, "a");
    // Two successful calls added a single request: with seven failing cases the count goes from 7
    // to 8.
    EXPECT_EQ(platform.count("GET", CONFIG), std::size(cases) + 1);
}

TEST(Config, AnUnreachablePlatformIsReported) {
    set("QUORIN_SUPABASE_URL", nullptr);
    set("QUORIN_SUPABASE_ANON_KEY", nullptr);
    std::string url;
    {
        // Lives just long enough to yield an address; once the block ends, nothing listens there.
        fake::FakePlatform closed;
        url = closed.url();
    }
    set("QUORIN_PLATFORM_URL", url.c_str());
    EXPECT_EQ(failure_of([] { config::supabase(); }), "platform error: could not reach Quorin: could not connect to the server");
    set("QUORIN_PLATFORM_URL", "/");
    // "/" leaves an empty base, so the request has no host and fails as an address, not as a
    // connection.
    EXPECT_EQ(failure_of([] { config::supabase(); }), "platform error: could not reach Quorin: invalid address");
    set("QUORIN_PLATFORM_URL", "http://platform.example");
    EXPECT_EQ(failure_of([] { config::supabase(); }),
              "platform error: QUORIN_PLATFORM_URL must be an https address (http only for this computer)");
}

TEST(Config, CallersBeforeTheFirstFillAllSeeTheFirstValueStored) {
    set("QUORIN_SUPABASE_URL", nullptr);
    set("QUORIN_SUPABASE_ANON_KEY", nullptr);
    fake::FakePlatform platform;
    set("QUORIN_PLATFORM_URL", platform.url().c_str());
    // Holds both answers back until both requests have arrived, so neither caller can find a value
    // already kept.
    std::latch both_asked{2};
    std::atomic<int> served{0};
    // The second answer waits until a caller has come back, which only the one given the
    // first answer can: so the first answer is stored first.
    test::Gate first_back;
    platform.on("GET", CONFIG, [&](const fake::RecordedRequest&, const std::smatch&) {
        both_asked.count_down();
        both_asked.wait();
        const int n = ++served;
        // The request numbered 2 waits here until a caller has returned from supabase(). That
        // caller can only be the one served key-1, so key-1 is stored before key-2 is even sent.
        if (n == 2) first_back.pass();
        return Reply::json(200, {{"supabaseUrl", "https://id.example"}, {"supabaseAnonKey", "key-" + std::to_string(n)}});
    });
    const auto ask = [&] {
        auto answer = config::supabase();
        // Must follow the call, since opening it means that a value has been stored. Both callers
        // do it, the second time on an open gate.
        first_back.open();
        return answer;
    };
    // The async policy is needed: deferred calls would run one after the other inside get(), and
    // the first would wait at the latch for good.
    auto first = std::async(std::launch::async, ask);
    auto second = std::async(std::launch::async, ask);
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_EQ(platform.count("GET", CONFIG), 2u);
    EXPECT_EQ(a.anon_key, "key-1");
    // This or the other caller was served key-2, yet both return the value stored first.
    EXPECT_EQ(b.anon_key, "key-1");
}
