/*
 * Tests the HTTP client at two levels. The loopback and address checks and the status texts are
 * plain functions, run over tables with no server. Sending is tested against servers that run
 * inside the test process, so requests travel over real sockets on this computer. For requests
 * that must fail, failure_of turns the thrown error into a value, and the tests compare its stage,
 * which tells whether the response headers had arrived, and its exact text.
 */
#include "sys/http.hpp"

#include "fake_platform/fake_platform.hpp"
#include "support/eventually.hpp"
#include "support/short_body_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace quorin;
namespace http = sys::http;

namespace {

// Sends the request and hands back the error it throws. If nothing is thrown, the test is marked
// as failed but goes on, and the returned error has an empty text, so a caller's comparison of the
// text fails as well.
http::Error failure_of(const http::Request& request) {
    try {
        http::send(request);
    } catch (const http::Error& e) {
        return e;
    }
    ADD_FAILURE() << "the request did not fail";
    return http::Error{http::Stage::BeforeHeaders, ""};
}

}  // namespace

TEST(Http, LoopbackHosts) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true},     {"LocalHost.", true},   {"127.0.0.1", true},  {"127.255.3.4", true},
        {"[::1]", true},         {"::1", true},          {"128.0.0.1", false}, {"127.0.0", false},
        {"127.0.0.256", false},  {"127.0.0.1.5", false}, {"localhost.example", false},
        {"127.0.0.1.nip.io", false}, {"", false},        {"\xc3\xa9.127", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(http::is_loopback_host(c.host), c.loopback);
    }
}

// https is allowed for a host of either kind, plain http just for a loopback host. Scheme and host
// are compared without regard to case, and text that does not parse is told apart from a scheme
// that is not supported.
TEST(Http, AddressesFollowTheEncryptionRule) {
    const struct {
        const char* url;
        http::Address verdict;
    } cases[] = {
        {"https://app.quorin.example/api", http::Address::Allowed},
        {"http://127.0.0.1:4010/api", http::Address::Allowed},
        {"http://localhost/api", http::Address::Allowed},
        {"http://[::1]:8080/", http::Address::Allowed},
        {"HTTP://LOCALHOST/", http::Address::Allowed},
        {"http://app.quorin.example/api", http::Address::Unencrypted},
        {"http://127.0.0.1.example/", http::Address::Unencrypted},
        {"ftp://files.example/", http::Address::OtherScheme},
        {"not an address", http::Address::Invalid},
        {"", http::Address::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(http::check_address(c.url), c.verdict);
    }
}

// The whole message is compared, so the host name cannot slip into it. An unsupported scheme and
// an unparsable address share one text, although check_address tells them apart.
TEST(Http, RefusedAddressesFailBeforeAnythingIsSentAndNameNoAddress) {
    const struct {
        const char* url;
        const char* text;
    } cases[] = {
        {"http://secret-host.example/api", "refused an unencrypted address: use https (http only for this computer)"},
        {"ftp://secret-host.example/", "invalid address"},
        {"not an address", "invalid address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        http::Request request;
        request.url = c.url;
        const auto e = failure_of(request);
        EXPECT_EQ(e.stage(), http::Stage::BeforeHeaders);
        EXPECT_STREQ(e.what(), c.text);
    }
}

TEST(Http, AnswersStatusesWithoutFollowingRedirects) {
    fake::FakePlatform platform;
    auto moved = fake::Reply::text(302, "moved");
    // Two headers that differ only in case: the lookup of x-TRACE below must ignore case and
    // answer the later value, b.
    moved.headers = {{"Location", platform.url() + "/elsewhere"}, {"X-Trace", "a"}, {"x-trace", "b"}};
    platform.on("GET", "/moved", moved);
    // Puts method, body and user agent into one line, so a single comparison shows that all three
    // arrived.
    platform.on("POST", "/echo", [](const fake::RecordedRequest& r, const std::smatch&) {
        return fake::Reply::text(201, r.method + " " + r.body + " " + r.header("User-Agent"));
    });

    http::Request request;
    request.url = platform.url() + "/moved";
    const auto r = http::send(request);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.body, "moved");
    EXPECT_EQ(r.status_text(), "302 Found");
    EXPECT_EQ(r.header("x-TRACE"), "b");
    // The Location header names a real address on the same server, so a followed redirect would be
    // counted here.
    EXPECT_EQ(platform.count("GET", "/elsewhere"), 0u);

    http::Request post;
    post.method = "POST";
    post.url = platform.url() + "/echo";
    post.body = "hello";
    post.user_agent = "quorin-test/1";
    const auto echoed = http::send(post);
    EXPECT_EQ(echoed.status, 201);
    EXPECT_EQ(echoed.body, "POST hello quorin-test/1");
    EXPECT_TRUE(echoed.ok());
}

// A status without a known phrase, such as 599, gives the bare number with no space after it.
TEST(Http, StatusTexts) {
    const struct {
        long status;
        const char* text;
    } cases[] = {
        {200, "200 OK"},
        {404, "404 Not Found"},
        {429, "429 Too Many Requests"},
        {503, "503 Service Unavailable"},
        {599, "599"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ((http::Response{c.status, {}, {}}.status_text()), c.text);
    }
}

TEST(Http, FailuresTellWhetherTheHeadersArrived) {
    fake::FakePlatform platform;
    // The answer takes 1500 ms against a limit of 300 ms, so the client gives up while no header
    // has been sent yet.
    platform.on("GET", "/slow", [](const fake::RecordedRequest&, const std::smatch&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return fake::Reply::text(200, "late");
    });
    platform.on("GET", "/big", fake::Reply::text(200, std::string(4096, 'x')));
    test::ShortBodyServer short_body;

    http::Request slow;
    slow.url = platform.url() + "/slow";
    slow.timeout = std::chrono::milliseconds(300);
    const auto timed_out = failure_of(slow);
    EXPECT_EQ(timed_out.stage(), http::Stage::BeforeHeaders);
    EXPECT_STREQ(timed_out.what(), "the request timed out");

    http::Request big;
    big.url = platform.url() + "/big";
    // The body has 4096 bytes, four times this limit. The headers have arrived by then, hence the
    // later stage.
    big.max_body = 1024;
    const auto too_large = failure_of(big);
    EXPECT_EQ(too_large.stage(), http::Stage::ReadingBody);
    EXPECT_STREQ(too_large.what(), http::TOO_LARGE);

    http::Request cut;
    cut.url = short_body.url("/short");
    const auto cut_short = failure_of(cut);
    EXPECT_EQ(cut_short.stage(), http::Stage::ReadingBody);
    EXPECT_STREQ(cut_short.what(), "error reading the response body");

    int port = 0;
    {
        // The platform lives just long enough to tell its port. Once it is destroyed nothing
        // listens there, and the connection is refused at once.
        fake::FakePlatform gone;
        port = gone.port();
    }
    http::Request refused;
    refused.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const auto not_there = failure_of(refused);
    EXPECT_EQ(not_there.stage(), http::Stage::BeforeHeaders);
    EXPECT_STREQ(not_there.what(), "could not connect to the server");
}
