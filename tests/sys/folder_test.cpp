/*
 * Checks the folder handle, which reads entries by name relative to an opened folder, and the
 * helpers that walk a list of names below a root. Each test builds a fresh `Tree` holding one
 * entry of each awkward sort. Two outcomes are kept apart throughout: an entry of the wrong kind
 * gives an empty optional when read, while a missing entry, or a path that would pass through a
 * link, throws.
 */
#include "sys/folder.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quorin;
namespace stdfs = std::filesystem;
using sys::folder::Handle;
using sys::folder::Kind;

namespace {

// `home` must stay declared before `root`, which is initialised from its path.
struct Tree {
    test::TempHome home;
    stdfs::path root = home.path() / "root";
    Tree() {
        stdfs::create_directories(root / "sub");
        std::ofstream{root / "file.txt"} << "0123456789";
        std::ofstream{root / "sub" / "inner.txt"} << "inner";
        std::ofstream{home.path() / "outside.txt"} << "outside";
        stdfs::create_symlink(home.path() / "outside.txt", root / "link.txt");
        // Leads back out of the root, so following it would reach outside.txt.
        stdfs::create_directory_symlink(home.path(), root / "up");
        ::mkfifo((root / "pipe").c_str(), 0644);
        // A backslash and a byte that is not valid UTF-8: names must come through as raw bytes.
        std::ofstream{root / "odd\\name\xff"} << "odd";
    }
};

}  // namespace

TEST(Folder, ListsAndDescribesEveryEntryWithoutFollowingLinks) {
    Tree t;
    const auto root = Handle::open(t.root);
    // The order of a directory listing is unspecified, so it is sorted before comparing.
    auto names = root.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "link.txt", "odd\\name\xff", "pipe", "sub", "up"}));
    EXPECT_EQ(root.names().size(), 6u) << "a second listing starts again from the beginning";
    const struct { const char* name; Kind kind; } cases[] = {
        {"file.txt", Kind::File}, {"link.txt", Kind::Link}, {"up", Kind::Link},
        {"pipe", Kind::Other},    {"sub", Kind::Folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A link is described as a link, whether it leads to a file or to a folder.
        EXPECT_EQ(root.stat(c.name).kind, c.kind);
    }
    EXPECT_EQ(root.stat("file.txt").size, 10u);
    EXPECT_THROW(root.stat("missing"), stdfs::filesystem_error);
}

// A limit cuts the content short without an error: 4 gives the first four of the ten bytes. A
// limit of 0 gives an empty string, which is distinct from the empty optional for something that
// is not a regular file.
TEST(Folder, ReadsOnlyRegularFilesAndNoFurtherThanTheLimit) {
    Tree t;
    const auto root = Handle::open(t.root);
    EXPECT_EQ(root.read_regular("file.txt", 100), "0123456789");
    EXPECT_EQ(root.read_regular("file.txt", 4), "0123");
    EXPECT_EQ(root.read_regular("file.txt", 0), "");
    EXPECT_EQ(root.read_regular("odd\\name\xff", 100), "odd");
    // Neither followed nor waited on.
    EXPECT_EQ(root.read_regular("link.txt", 100), std::nullopt);
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test
    // here.
    EXPECT_EQ(root.read_regular("pipe", 100), std::nullopt);
    EXPECT_EQ(root.read_regular("sub", 100), std::nullopt);
    EXPECT_THROW(root.read_regular("missing", 100), stdfs::filesystem_error);
}

// Links are refused for the steps in between as well as for the last folder opened. A regular file
// in the place of a folder throws in the same way.
TEST(Folder, NeverStepsThroughALinkBelowTheRoot) {
    Tree t;
    EXPECT_EQ(sys::folder::read_regular_below(t.root, {"sub", "inner.txt"}, 100), "inner");
    EXPECT_THROW(Handle::open(t.root).folder("up"), stdfs::filesystem_error);
    EXPECT_THROW(sys::folder::read_regular_below(t.root, {"up", "outside.txt"}, 100), stdfs::filesystem_error);
    EXPECT_THROW(sys::folder::read_regular_below(t.root, {"file.txt", "x"}, 100), stdfs::filesystem_error);
    // The root itself may be a link: the caller chose it.
    stdfs::create_directory_symlink(t.root, t.home.path() / "alias");
    EXPECT_EQ(sys::folder::read_regular_below(t.home.path() / "alias", {"file.txt"}, 3), "012");
}

TEST(Folder, StreamsAWholeFileInPiecesAndNothingElse) {
    Tree t;
    // Large enough that the content must arrive in several pieces, which the count below confirms.
    const std::string big(200'000, 'z');
    std::ofstream{t.root / "big.bin", std::ios::binary} << big;
    const auto root = Handle::open(t.root);
    std::string got;
    std::size_t pieces = 0;
    const auto collect = [&](std::string_view piece) {
        got += piece;
        ++pieces;
    };
    EXPECT_EQ(root.stream_regular("big.bin", collect), big.size());
    EXPECT_EQ(got, big);
    EXPECT_GT(pieces, 1u);
    EXPECT_EQ(root.stream_regular("link.txt", collect), std::nullopt);
    EXPECT_EQ(root.stream_regular("pipe", collect), std::nullopt);
    // Empties the collected text so that the next comparison sees only the five bytes of
    // inner.txt.
    got.clear();
    EXPECT_EQ(sys::folder::stream_regular_below(t.root, {"sub", "inner.txt"}, collect), 5u);
    EXPECT_EQ(got, "inner");
    EXPECT_THROW(sys::folder::stream_regular_below(t.root, {"up", "outside.txt"}, collect), stdfs::filesystem_error);
}

TEST(Folder, DescribesTheModificationTime) {
    Tree t;
    // The first time is for access, the second for modification. The half second shows that the
    // fraction survives: 1,700,000,000 s and 500,000,000 ns become 1,700,000,000,500,000,000 ns.
    const struct ::timespec times[2] = {{1'700'000'000, 500'000'000}, {1'700'000'000, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (t.root / "file.txt").c_str(), times, 0), 0);
    EXPECT_EQ(Handle::open(t.root).stat("file.txt").modified, std::chrono::nanoseconds{1'700'000'000'500'000'000});
}

TEST(Folder, DescribesWhatGitRecordsOfAnEntry) {
    Tree t;
    ::chmod((t.root / "file.txt").c_str(), 0751);
    struct ::stat st{};
    // Taken after the chmod, which itself moves the change time; the other way round, the two
    // readings could differ.
    ASSERT_EQ(::lstat((t.root / "file.txt").c_str(), &st), 0);
    const auto stat = Handle::open(t.root).stat("file.txt");
    // Only the permission bits, without the file type that `st_mode` also holds.
    EXPECT_EQ(stat.permissions, 0751u);
    EXPECT_EQ(stat.inode, st.st_ino);
    EXPECT_EQ(stat.user, st.st_uid);
    EXPECT_EQ(stat.group, st.st_gid);
    EXPECT_EQ(stat.changed, std::chrono::seconds{st.st_ctim.tv_sec} + std::chrono::nanoseconds{st.st_ctim.tv_nsec});
    auto file = sys::folder::RegularFile::open(t.root / "file.txt", sys::folder::Links::Refuse);
    ASSERT_TRUE(file);
    // The time read through an open file must agree with the one read by name.
    EXPECT_EQ(file->modified(), stat.modified);
}

// Unlike reading a file, a limit that is too small gives no answer instead of a shortened one,
// since part of a path would name something else.
TEST(Folder, ReadsALinksTextWithoutFollowingIt) {
    Tree t;
    const auto root = Handle::open(t.root);
    EXPECT_EQ(root.link_target("link.txt", 4096), (t.home.path() / "outside.txt").string());
    EXPECT_EQ(root.link_target("link.txt", 3), std::nullopt);  // longer than the limit
    EXPECT_EQ(root.link_target("file.txt", 4096), std::nullopt);
    EXPECT_THROW(root.link_target("missing", 4096), stdfs::filesystem_error);
}
