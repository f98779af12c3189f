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

TEST(Fs, DisplayPathReplacesInvalidUtf8) {
    EXPECT_EQ(sys::fs::display_path("/home/me/caf\xc3\xa9"), "/home/me/caf\xc3\xa9");
    EXPECT_EQ(sys::fs::display_path("/home/me/\xff\xc0\xaf.txt"), "/home/me/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.txt");
}
