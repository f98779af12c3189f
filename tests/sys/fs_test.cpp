#include "sys/fs.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace quorin;

// Reading a folder used to answer an empty file.
TEST(Fs, ReadFileRefusesAFolder) {
    test::TempHome home;
    EXPECT_THROW(sys::fs::read_file(home.path()), std::filesystem::filesystem_error);
    EXPECT_FALSE(sys::fs::try_read_file(home.path()));
    sys::fs::write_durable(home.path() / "f", std::string(70'000, 'x'), sys::fs::Flush::No);
    EXPECT_EQ(sys::fs::read_file(home.path() / "f").size(), 70'000u);
}

TEST(Fs, ValidUtf8) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"\xff", false},
        {"\xc3", false},
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sys::fs::is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(sys::fs::display_path(c.text) == c.text, c.valid);
    }
}
