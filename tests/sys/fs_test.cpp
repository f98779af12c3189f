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

TEST(Fs, DocumentsFolderFromTheUserDirs) {
    test::TempHome home;
    const auto& h = home.path();
    EXPECT_EQ(sys::fs::documents_dir(), std::nullopt);

    std::filesystem::create_directories(h / "Documents");
    EXPECT_EQ(sys::fs::documents_dir(), h / "Documents");

    sys::fs::write_durable(h / ".config" / "user-dirs.dirs",
                           "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                           "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
                           sys::fs::Flush::No);
    EXPECT_EQ(sys::fs::documents_dir(), h / "Papers");

    // A Documents entry naming the home folder itself means there is none.
    sys::fs::write_durable(h / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", sys::fs::Flush::No);
    EXPECT_EQ(sys::fs::documents_dir(), std::nullopt);

    ::setenv("XDG_DOCUMENTS_DIR", (h / "Elsewhere").c_str(), 1);
    EXPECT_EQ(sys::fs::documents_dir(), h / "Elsewhere");
    ::setenv("XDG_DOCUMENTS_DIR", "relative/docs", 1);
    EXPECT_EQ(sys::fs::documents_dir(), std::nullopt);
}

// A Documents entry leading through a link loop used to throw out of start-up.
TEST(Fs, DocumentsFolderThatCannotBeResolvedIsNone) {
    test::TempHome home;
    std::filesystem::create_symlink(home.path() / "loop", home.path() / "loop");
    ::setenv("XDG_DOCUMENTS_DIR", (home.path() / "loop" / "Documents").c_str(), 1);
    EXPECT_EQ(sys::fs::documents_dir(), std::nullopt);
}
