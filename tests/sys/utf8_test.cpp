#include "sys/utf8.hpp"

#include <gtest/gtest.h>

using namespace quorin;

TEST(Utf8, ValidityAndReplacement) {
    const struct {
        std::string text;
        bool valid;
        std::string replaced;
    } cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\xff", false, "\xef\xbf\xbd"},
        {"\xc3", false, "\xef\xbf\xbd"},
        {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong
        {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // surrogate
        {"\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
        {"a\xe2\x82" "b", false, "a\xef\xbf\xbd\xef\xbf\xbd" "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sys::utf8::is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(sys::utf8::replace_invalid(c.text), c.replaced);
    }
}
