/*
 * Checks the UTF-8 test and the replacement of bad bytes on the same texts, so that the two agree:
 * valid text comes back unchanged.
 */
#include "sys/utf8.hpp"

#include <gtest/gtest.h>

using namespace quorin;

// Each bad byte becomes one U+FFFD, so a surrogate of three bytes gives three. In the last row the
// two bytes of the unfinished character are replaced and the b after them is kept. Its literal is
// split because b would otherwise be read as a hex digit.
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

// ASCII is checked a word at a time: a bad byte or a character split at any place
// around a word's edge must still be seen.
TEST(Utf8, ValidityHoldsAtEveryPlaceInALongText) {
    const struct {
        std::string inserted;
        bool valid;
    } cases[] = {
        {"\xc3\xa9", true}, {"\xf0\x9f\x98\x80", true}, {"\xff", false}, {"\xc3", false}, {"\xed\xa0\x80", false},
    };
    for (const auto& c : cases) {
        // Goes through 20 as well, where the piece stands at the very end and a cut character has
        // nothing after it.
        for (std::size_t at = 0; at <= 20; ++at) {
            SCOPED_TRACE(c.inserted + " at " + std::to_string(at));
            std::string text(20, 'a');
            text.insert(at, c.inserted);
            EXPECT_EQ(sys::utf8::is_valid_utf8(text), c.valid);
        }
    }
}
