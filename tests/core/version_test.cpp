/*
 * Tests the minimum-version gate layer by layer: text to three numbers, a JSON declaration to a
 * verdict, and then the full path through fetch_gate and check_gate against a fake platform. The
 * gate tests work through process-wide state: the QUORIN_PLATFORM_URL variable, the installed
 * clock and the verdict remembered between calls. Where a manual clock is installed, it has to be
 * moved 300 seconds before a changed reply can show. Expected texts name 0.2.3 as the running
 * version, so they must change together with it.
 */
#include "core/version.hpp"

#include "core/error.hpp"
#include "fake_platform/fake_platform.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quorin;
using fake::Reply;
using version::Version;

namespace {

constexpr const char* VERSION_PATH = "/api/desktop/version";

// Goes through text on both sides: the declaration is dumped so that it is parsed like a response
// body, and the verdict comes back as a string. Comparing strings makes member order and explicit
// nulls part of what is checked.
std::string verdict_of(const nlohmann::json& declaration) {
    return json::dump(version::to_json(version::verdict(version::parse_declaration(declaration.dump()))));
}

}  // namespace

TEST(Version, ParsesThreeNumbers) {
    // Outer whitespace, one lowercase v, leading zeros and a suffix after - or + are tolerated;
    // everything else must be exactly three numbers. 18446744073709551615 is the largest 64-bit
    // unsigned value, so the same text ending in 6 must be refused, not wrapped round to 0.
    const struct {
        const char* text;
        std::optional<Version> parsed;
    } cases[] = {
        {" v1.2.3\t", Version{1, 2, 3}},
        {"1.2.3-beta.1", Version{1, 2, 3}},
        {"1.2.3+build.7", Version{1, 2, 3}},
        {"01.002.3", Version{1, 2, 3}},
        {"18446744073709551615.0.0", Version{18446744073709551615ull, 0, 0}},
        {"V1.2.3", std::nullopt},
        {"vv1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.3 -beta", std::nullopt},
        {"1.2.+3", std::nullopt},
        {"18446744073709551616.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(version::parse_version(c.text), c.parsed);
    }
}

TEST(Version, VerdictsFromTheDeclaration) {
    // Parts compare as numbers: 0.10.0 blocks 0.2.3 because 10 is above 2, though as text it would
    // sort lower. A minimum equal to the running version does not block. Without a readable
    // minimum the verdict is unknown, even if latestVersion is fine; an unreadable latestVersion
    // only means no update is offered. Both texts are echoed as received, spaces included.
    const struct {
        nlohmann::json declaration;
        const char* answer;
    } cases[] = {
        {{{"minSupportedVersion", "0.2.3"}}, R"({"kind":"current","update_available":false,"latest":null,"download_url":null})"},
        {{{"minSupportedVersion", "0.2.4"}, {"latestVersion", "0.9.0"}, {"downloadUrl", "https://dl.example/q"}},
         R"({"kind":"blocked","current":"0.2.3","minimum":"0.2.4","download_url":"https://dl.example/q"})"},
        {{{"minSupportedVersion", "  v0.3.0-rc1 "}},
         R"({"kind":"blocked","current":"0.2.3","minimum":"  v0.3.0-rc1 ","download_url":null})"},
        {{{"minSupportedVersion", "0.10.0"}}, R"({"kind":"blocked","current":"0.2.3","minimum":"0.10.0","download_url":null})"},
        {{{"latestVersion", "9.9.9"}}, R"({"kind":"unknown"})"},
        {{{"minSupportedVersion", nullptr}, {"latestVersion", "9.9.9"}}, R"({"kind":"unknown"})"},
        {{{"minSupportedVersion", "soon"}}, R"({"kind":"unknown"})"},
        {{{"minSupportedVersion", "0.1.0"}, {"latestVersion", "0.2.10"}, {"downloadUrl", "https://dl.example/q"}},
         R"({"kind":"current","update_available":true,"latest":"0.2.10","download_url":"https://dl.example/q"})"},
        {{{"minSupportedVersion", "0.1.0"}, {"latestVersion", "0.2.3"}},
         R"({"kind":"current","update_available":false,"latest":"0.2.3","download_url":null})"},
        {{{"minSupportedVersion", "0.1.0"}, {"latestVersion", "0.2.2"}},
         R"({"kind":"current","update_available":false,"latest":"0.2.2","download_url":null})"},
        {{{"minSupportedVersion", "0.1.0"}, {"latestVersion", "newest"}, {"other", 1}},
         R"({"kind":"current","update_available":false,"latest":"newest","download_url":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration.dump());
        EXPECT_EQ(verdict_of(c.declaration), c.answer);
    }
}

// These bodies throw: a wrong value type, a repeated key, text after the value, a root that is no
// object, and no JSON at all. A string that is merely no version, such as "soon" above, gets
// through parsing and ends as an unknown verdict.
TEST(Version, UnreadableDeclarationsAreRefused) {
    for (const char* body : {R"({"minSupportedVersion":1})", R"({"minSupportedVersion":"0.1.0","minSupportedVersion":"0.1.0"})",
                             R"({"minSupportedVersion":"0.1.0"} x)", "[]", "<html>"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(version::parse_declaration(body), json::ReadError);
    }
}

TEST(VersionGate, AnswersFromThePlatformWhateverTheStatus) {
    fake::FakePlatform platform;
    ::setenv("QUORIN_PLATFORM_URL", platform.url().c_str(), 1);
    sys::time::ManualClock clock;
    sys::time::install_clock(&clock);
    // A 500 whose body is a declaration still blocks, while a 404 gives unknown even though its
    // body asks for 9.0.0. Bodies that cannot be parsed end as unknown instead of an exception.
    const struct {
        const char* name;
        Reply reply;
        const char* kind;
    } cases[] = {
        {"ok", Reply::json(200, {{"minSupportedVersion", "0.1.0"}}), "current"},
        {"missing", Reply::json(404, {{"minSupportedVersion", "9.0.0"}}), "unknown"},
        {"failing with a declaration", Reply::json(500, {{"minSupportedVersion", "9.0.0"}}), "blocked"},
        {"failing without one", Reply::text(500, "oops"), "unknown"},
        {"not a declaration", Reply::text(200, R"({"minSupportedVersion":0.1})"), "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.on("GET", VERSION_PATH, c.reply);
        // Lets the previous case's verdict expire; without this each later case would be answered
        // from memory with the first one's "current".
        clock.advance(std::chrono::seconds{300});
        EXPECT_EQ(version::to_json(version::fetch_gate())["kind"], c.kind);
    }
    EXPECT_EQ(platform.count("GET", VERSION_PATH), std::size(cases));
    const auto request = platform.requests().back();
    EXPECT_EQ(request.header("User-Agent"), "");
    EXPECT_EQ(request.header("Authorization"), "");
    // The installed pointer refers to a local, so it has to be withdrawn before the test returns.
    sys::time::install_clock(nullptr);
}

TEST(VersionGate, KeepsAVerdictForThreeHundredSeconds) {
    fake::FakePlatform platform;
    platform.on("GET", VERSION_PATH, Reply::json(200, {{"minSupportedVersion", "0.1.0"}}));
    ::setenv("QUORIN_PLATFORM_URL", platform.url().c_str(), 1);
    sys::time::ManualClock clock;
    sys::time::install_clock(&clock);

    EXPECT_EQ(version::to_json(version::fetch_gate())["kind"], "current");
    platform.on("GET", VERSION_PATH, Reply::json(200, {{"minSupportedVersion", "1.0.0"}}));
    // Probes the limit from both sides: at 299.9 s the old verdict still stands although the
    // platform now asks for 1.0.0, and the further 100 ms make exactly 300 s, which already counts
    // as expired.
    clock.advance(std::chrono::milliseconds{299'900});
    EXPECT_EQ(version::to_json(version::fetch_gate())["kind"], "current");
    EXPECT_EQ(platform.count("GET", VERSION_PATH), 1u);

    clock.advance(std::chrono::milliseconds{100});
    EXPECT_EQ(version::to_json(version::fetch_gate())["kind"], "blocked");
    EXPECT_EQ(platform.count("GET", VERSION_PATH), 2u);
    sys::time::install_clock(nullptr);
}

TEST(VersionGate, RemembersAnUnreachablePlatformToo) {
    std::string url;
    {
        // Destroyed at the end of this block, so the address it leaves behind has no server any
        // more.
        fake::FakePlatform closed;
        url = closed.url();
    }
    ::setenv("QUORIN_PLATFORM_URL", url.c_str(), 1);
    EXPECT_EQ(version::to_json(version::fetch_gate())["kind"], "unknown");

    fake::FakePlatform platform;
    platform.on("GET", VERSION_PATH, Reply::json(200, {{"minSupportedVersion", "9.0.0"}}));
    ::setenv("QUORIN_PLATFORM_URL", platform.url().c_str(), 1);
    // The failed attempt is remembered as well: the new platform would block, yet it is not even
    // asked, although the address has changed since.
    EXPECT_EQ(version::to_json(version::fetch_gate())["kind"], "unknown");
    EXPECT_EQ(platform.requests().size(), 0u);
}

TEST(VersionGate, AnAddressThatWouldTravelInClearIsUnknown) {
    ::setenv("QUORIN_PLATFORM_URL", "http://platform.example", 1);
    EXPECT_EQ(version::to_json(version::fetch_gate())["kind"], "unknown");
}

// An unknown verdict and a minimum equal to the running version both let the caller go on; only a
// blocked verdict throws.
TEST(VersionGate, CheckRefusesOnlyABlockedVersion) {
    fake::FakePlatform platform;
    ::setenv("QUORIN_PLATFORM_URL", platform.url().c_str(), 1);
    sys::time::ManualClock clock;
    sys::time::install_clock(&clock);
    platform.on("GET", VERSION_PATH, Reply::json(404, nlohmann::json::object()));
    EXPECT_NO_THROW(version::check_gate());

    clock.advance(std::chrono::seconds{300});
    platform.on("GET", VERSION_PATH, Reply::json(200, {{"minSupportedVersion", "0.2.3"}}));
    EXPECT_NO_THROW(version::check_gate());

    clock.advance(std::chrono::seconds{300});
    platform.on("GET", VERSION_PATH, Reply::json(200, {{"minSupportedVersion", "0.2.4"}, {"downloadUrl", "https://dl.example"}}));
    // Caught by hand because the error's kind and message are both examined; the ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        version::check_gate();
        ADD_FAILURE() << "not refused";
    } catch (const error::AppError& e) {
        EXPECT_EQ(e.kind(), error::Kind::VersionBlocked);
        EXPECT_EQ(e.to_string(),
                  "this app version (0.2.3) is below the minimum supported by the platform (0.2.4); update Quorin to continue");
    }
    // The command answers from the same cache.
    EXPECT_EQ(json::dump(version::to_json(version::fetch_gate())),
              R"({"kind":"blocked","current":"0.2.3","minimum":"0.2.4","download_url":"https://dl.example"})");
    // One request for each of the three check_gate calls; a fourth would mean that fetch_gate had
    // gone out again.
    EXPECT_EQ(platform.count("GET", VERSION_PATH), 3u);
    sys::time::install_clock(nullptr);
}
