/*
 * Pins down how URLs are parsed and normalised, how a query is split into pairs and how one path
 * segment is encoded. The three functions are tested separately, each against fixed text. The
 * parser treats web addresses and the program's own scheme differently, and the first table sets
 * rows of both kinds side by side.
 */
#include "sys/url.hpp"

#include <gtest/gtest.h>

using namespace quorin;
namespace url = quorin::sys::url;

// For http and https the host is lowercased, the default port dropped and an empty path becomes a
// slash. Other schemes keep the host's case and the empty path. In 0x7f.1 the first part is 127
// and the last fills the other three bytes, which gives 127.0.0.1.
TEST(Url, ParsesAndNormalises) {
    const struct {
        const char* input;
        const char* href;  // nullptr: not an absolute URL
        const char* host;  // nullptr: no host
        const char* path;
    } cases[] = {
        {"quorin://assignment/ABC", "quorin://assignment/ABC", "assignment", "/ABC"},
        {"QUORIN://assignment//x//", "quorin://assignment//x//", "assignment", "//x//"},
        {"quorin://Assignment/x", "quorin://Assignment/x", "Assignment", "/x"},
        {"quorin://assignment", "quorin://assignment", "assignment", ""},
        {"quorin://auth/callback?code=a&state=b", "quorin://auth/callback?code=a&state=b", "auth", "/callback"},
        {"  quorin://auth/callback\n", "quorin://auth/callback", "auth", "/callback"},
        {"quorin://auth/a/../callback", "quorin://auth/callback", "auth", "/callback"},
        {"quorin://auth/x y", "quorin://auth/x%20y", "auth", "/x%20y"},
        {"quorin:opaque path", "quorin:opaque path", nullptr, "opaque path"},
        {"HTTPS://Example.COM:443/a/./b/../c", "https://example.com/a/c", "example.com", "/a/c"},
        {"http://127.0.0.1:54321", "http://127.0.0.1:54321/", "127.0.0.1", "/"},
        {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", "/"},
        {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/", "[::1]", "/"},
        {"https://user:pw@host.example/p?q=1#f", "https://user:pw@host.example/p?q=1#f", "host.example", "/p"},
        {"mailto:someone@example.com", "mailto:someone@example.com", nullptr, "someone@example.com"},
        {"not a url", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
        {"://missing-scheme", nullptr, nullptr, nullptr},
        {"https://", nullptr, nullptr, nullptr},
        {"https://exa mple.com/", nullptr, nullptr, nullptr},
        {"http://256.256.256.256/", nullptr, nullptr, nullptr},
        {"http://host:99999/", nullptr, nullptr, nullptr},
        {"quorin://bad host/x", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto parsed = url::parse(c.input);
        // A refused input has no parts to compare, so the loop goes on before the empty result is
        // read.
        if (!c.href) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->href(), c.href);
        // A URL such as quorin:opaque path has no host at all, which is not the same as an empty
        // one.
        if (c.host)
            EXPECT_EQ(parsed->host, std::optional<std::string>{c.host});
        else
            EXPECT_FALSE(parsed->host.has_value());
        EXPECT_EQ(parsed->path, c.path);
    }
}

TEST(Url, ReadsTheQueryAsAForm) {
    // A plus sign is a space and %21 an exclamation mark. The empty piece between two ampersands
    // is skipped, a repeated name keeps both values in order, a name without an equals sign gets
    // an empty value, and the malformed %zz stays as it is.
    const auto pairs = url::parse_form("x=1&code=a+b%21&&code=cd&flag&bad=%zz");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"x", "1"}, {"code", "a b!"}, {"code", "cd"}, {"flag", ""}, {"bad", "%zz"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_TRUE(url::parse_form("").empty());
}

// One or two dots alone are encoded because they have a meaning as a segment, while three dots do
// not. The percent sign is encoded as well, so %41 is taken as literal text and decodes back to
// %41, not to A. A character beyond ASCII is encoded byte by byte.
TEST(Url, EncodesOnePathSegment) {
    const struct {
        const char* value;
        const char* encoded;
    } cases[] = {
        {"abc-DEF_1.2~", "abc-DEF_1.2~"},
        {"a/b", "a%2Fb"},
        {"a b?c#d", "a%20b%3Fc%23d"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...", "..."},
        {"%41", "%2541"},
        {"é", "%C3%A9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(url::encode_path_segment(c.value), c.encoded);
    }
}
