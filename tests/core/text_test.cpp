/*
 * Pins the exact bytes the text helpers return for UTF-8 input, including malformed input. The
 * tests share no state: each feeds literal strings to one or two helpers and compares the results.
 * Broken bytes are handled in two ways: trim and ascii_lower pass them through, while excerpt and
 * to_lower put U+FFFD in their place.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

using namespace quorin;

TEST(Text, TrimsUnicodeWhiteSpace) {
    // A literal is split where a letter that is also a hex digit follows an escape: unsplit,
    // "\xa0code" would take the c into the escape.
    const struct { std::string input; std::string trimmed; } cases[] = {
        {"  a b \n", "a b"},
        {"\xc2\xa0" "code\xe2\x80\x83\xe3\x80\x80", "code"},
        {"\xc2\x85x\xe2\x80\xa8", "x"},
        {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // a zero-width space is no white space
        {" \t\r\n", ""},
        {"caf\xc3\xa9 ", "caf\xc3\xa9"},
        {"\xff ", "\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text::trim(c.input), c.trimmed);
    }
}

TEST(Text, CountsCharactersNotBytes) {
    EXPECT_EQ(text::char_count(""), 0u);
    EXPECT_EQ(text::char_count("abc"), 3u);
    EXPECT_EQ(text::char_count("caf\xc3\xa9"), 4u);
    EXPECT_EQ(text::char_count("\xf0\x9f\x98\x80!"), 2u);
    // Each byte that cannot be decoded counts as one character.
    EXPECT_EQ(text::char_count("\xff\xfe"), 2u);
}

TEST(Text, ExcerptsStopBetweenCharacters) {
    // The limit counts characters, and the ellipsis comes on top of it: "abcd" at 3 gives three
    // letters plus U+2026, while "abc" fits and gets none. The encoded surrogate becomes three
    // replacement characters, one for each byte.
    const struct { std::string input; std::size_t limit; std::string excerpt; } cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc\xe2\x80\xa6"},
        {"caf\xc3\xa9s", 4, "caf\xc3\xa9\xe2\x80\xa6"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 1, "\xf0\x9f\x98\x80\xe2\x80\xa6"},
        {"a\xff" "b", 2, "a\xef\xbf\xbd\xe2\x80\xa6"},
        {"\xed\xa0\x80", 5, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"a", 0, "\xe2\x80\xa6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text::excerpt(c.input, c.limit), c.excerpt);
    }
    const std::string huge(50u << 20, 'x');
    // Without a limit the cut falls at QUOTE_CHARS.
    const auto cut = text::excerpt(huge);
    std::string quoted(text::QUOTE_CHARS, 'x');
    quoted += "\xe2\x80\xa6";
    EXPECT_EQ(cut, quoted);
}

TEST(Text, ChecksUtf8) {
    EXPECT_TRUE(text::is_valid_utf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
    // In order: a byte UTF-8 has no use for, a cut sequence, an overlong slash, a surrogate, and a
    // value above U+10FFFF.
    for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(text::is_valid_utf8(bad));
    }
}

TEST(Text, LowerCaseByFullCaseMapping) {
    const struct {
        const char* input;
        const char* lower;
    } cases[] = {
        {"Candidate@Example.COM", "candidate@example.com"},
        {"\xc3\x89L\xc3\x88VE", "\xc3\xa9l\xc3\xa8ve"},          // ÉLÈVE
        {"\xc4\xb0", "i\xcc\x87"},                                // dotted capital I becomes two characters
        {"\xe2\x84\xaa", "k"},                                    // Kelvin sign: three bytes become one
        {"\xce\x9f\xce\xa3", "\xce\xbf\xcf\x82"},                 // a final capital sigma takes the final form
        {"", ""},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text::to_lower(c.input), c.lower);
    }
}

TEST(Text, LowersOnlyAsciiLetters) {
    EXPECT_EQ(text::ascii_lower("README.Md \xc3\x89\xff"), "readme.md \xc3\x89\xff");
    EXPECT_TRUE(text::equal_ignoring_ascii_case("ABCdef01", "abcDEF01"));
    // É and é differ only by case, but not in ASCII, so they stay unequal.
    EXPECT_FALSE(text::equal_ignoring_ascii_case("\xc3\x89", "\xc3\xa9"));
    EXPECT_FALSE(text::equal_ignoring_ascii_case("abc", "abcd"));
}
