/*
 * Checks the file helpers: whole reads, display of paths, the Documents lookup, durable writes and
 * the clean-up of what they leave behind. The tests of temporary names belong together: one fixes
 * the pattern by example, one kills a real writer to show that its leftover fits, and one shows
 * that the clean-up removes only old files of that pattern. Each test that touches the disk does
 * so under its own temporary home.
 */
#include "sys/fs.hpp"

#include "support/leftovers.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorin;

// Reading a folder used to answer an empty file.
TEST(Fs, ReadFileRefusesAFolder) {
    test::TempHome home;
    EXPECT_THROW(sys::fs::read_file(home.path()), std::filesystem::filesystem_error);
    // The same refusal, reported as an empty result instead of an exception.
    EXPECT_FALSE(sys::fs::try_read_file(home.path()));
    // More than 64 KiB, so a read that stopped after one buffer of that size would be noticed.
    sys::fs::write_durable(home.path() / "f", std::string(70'000, 'x'), sys::fs::Flush::No);
    EXPECT_EQ(sys::fs::read_file(home.path() / "f").size(), 70'000u);
}

// Valid UTF-8 passes unchanged. Each of the three bad bytes ff, c0 and af becomes its own
// replacement character, ef bf bd, so three bytes give three marks.
TEST(Fs, DisplayPathReplacesInvalidUtf8) {
    EXPECT_EQ(sys::fs::display_path("/home/me/caf\xc3\xa9"), "/home/me/caf\xc3\xa9");
    EXPECT_EQ(sys::fs::display_path("/home/me/\xff\xc0\xaf.txt"), "/home/me/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.txt");
}

// The steps build on one another, from the weakest source to the strongest: nothing at all, an
// existing Documents folder, the user-dirs file, then the environment variable.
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
    // The test does not create Papers, so a configured folder is answered whether or not it
    // exists.
    EXPECT_EQ(sys::fs::documents_dir(), h / "Papers");

    // A Documents entry naming the home folder itself means there is none.
    sys::fs::write_durable(h / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", sys::fs::Flush::No);
    // The Documents folder made above still exists, yet it is not used as a fallback.
    EXPECT_EQ(sys::fs::documents_dir(), std::nullopt);

    ::setenv("XDG_DOCUMENTS_DIR", (h / "Elsewhere").c_str(), 1);
    EXPECT_EQ(sys::fs::documents_dir(), h / "Elsewhere");
    ::setenv("XDG_DOCUMENTS_DIR", "relative/docs", 1);
    // A relative path is refused, as its meaning would depend on the working directory.
    EXPECT_EQ(sys::fs::documents_dir(), std::nullopt);
}

// A Documents entry leading through a link loop used to throw out of start-up.
TEST(Fs, DocumentsFolderThatCannotBeResolvedIsNone) {
    test::TempHome home;
    // The link points to itself, so resolving anything below it fails with an error instead of
    // ending at a missing file.
    std::filesystem::create_symlink(home.path() / "loop", home.path() / "loop");
    ::setenv("XDG_DOCUMENTS_DIR", (home.path() / "loop" / "Documents").c_str(), 1);
    EXPECT_EQ(sys::fs::documents_dir(), std::nullopt);
}

// The pattern is a stem, a dot, exactly twelve lower-case hexadecimal digits, then .json.tmp at
// the very end. The stem may contain dots itself, as the second case shows.
TEST(Fs, TellsTheDurableWritersTemporaryNames) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"links.0123456789ab.json.tmp", true},
        {"8d0f3c1e.drafts.a1b2c3d4e5f6.json.tmp", true},
        {"lock.ffffffffffff.json.tmp", true},
        {".0123456789ab.json.tmp", false},          // no stem
        {"links.0123456789AB.json.tmp", false},     // upper case is not ours
        {"links.0123456789a.json.tmp", false},      // 11 digits
        {"links.0123456789abc.json.tmp", false},    // 13 digits
        {"links0123456789ab.json.tmp", false},      // no dot before the digits
        {"links.0123456789ab.json.tmp.bak", false},
        {"links.json.tmp", false},
        {"links.json", false},
        {"write-0123456789abcdef.tmp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::fs::is_durable_temporary(c.name), c.ours);
    }
}

// What the writer leaves when the program is killed mid-write is what the check knows.
TEST(Fs, AKilledWriterLeavesATemporaryOfThatName) {
    test::TempHome home;
    const auto dir = home.path() / "state";
    std::filesystem::create_directories(dir);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The system kills a writer whose file outgrows its limit, there and then: so the
        // writer is always killed mid-write, whatever the machine's pace.
        const struct rlimit file_size{1 << 20, 1 << 20};
        // The signal's default action dumps core, which would leave a large stray file behind.
        const struct rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &file_size);
        ::signal(SIGXFSZ, SIG_DFL);
        // A blocked signal stays blocked across fork. The write would then fail with an error
        // instead of killing the child.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGXFSZ);
        ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
        // Writes 8 MiB against a limit of 1 MiB, so it cannot finish. Were it to return all the
        // same, the child would exit normally and the check on its status would fail.
        sys::fs::write_durable(dir / "big.json", std::string(8 << 20, 'x'), sys::fs::Flush::No);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator{dir}) left.push_back(e.path().filename().string());
    // A single file means that big.json itself did not appear: the target's name is not taken
    // until the content is complete.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(sys::fs::is_durable_temporary(left[0])) << left[0];
}

// To be removed, an entry must match the name, be older than `before` and be a regular file. The
// planted entries each break one of these conditions, apart from the first.
TEST(Fs, RemovesOnlyOldLeftoversOfTheGivenNames) {
    test::TempHome home;
    const auto dir = home.path() / "state";
    const auto outside = home.path() / "outside";
    test::plant(dir / "a.0123456789ab.json.tmp");
    test::plant(dir / "b.0123456789ab.json.tmp", std::chrono::seconds{-3600});  // newer than the process
    test::plant(dir / "a.json");
    test::plant(dir / "draft.json.tmp");
    test::plant(outside / "c.0123456789ab.json.tmp");
    std::filesystem::create_symlink(outside / "c.0123456789ab.json.tmp", dir / "d.0123456789ab.json.tmp");
    std::filesystem::create_directories(dir / "e.0123456789ab.json.tmp");
    std::filesystem::create_symlink(outside, home.path() / "linked");

    // The cut-off lies a minute back, so a file written just now by a running program would be
    // spared.
    const auto before = std::chrono::system_clock::now() - std::chrono::minutes{1};
    EXPECT_EQ(sys::fs::remove_leftovers(dir, sys::fs::is_durable_temporary, before), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.0123456789ab.json.tmp"));
    // Kept in turn because it is too new, because the name does not match (twice), and because it
    // is a folder.
    for (const char* kept : {"b.0123456789ab.json.tmp", "a.json", "draft.json.tmp", "e.0123456789ab.json.tmp"})
        EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
    // Asks about the link itself; `exists` would follow it and answer for the file outside.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "d.0123456789ab.json.tmp"));
    // A folder that is a link is not entered, and nothing behind a link is touched.
    EXPECT_EQ(sys::fs::remove_leftovers(home.path() / "linked", sys::fs::is_durable_temporary, before), 0u);
    EXPECT_TRUE(std::filesystem::exists(outside / "c.0123456789ab.json.tmp"));
    // A missing folder counts as nothing to remove, not as an error.
    EXPECT_EQ(sys::fs::remove_leftovers(home.path() / "missing", sys::fs::is_durable_temporary, before), 0u);

    // One level of subfolders when asked, never through a link.
    test::plant(dir / "sub/f.0123456789ab.json.tmp");
    test::plant(dir / "sub/deeper/g.0123456789ab.json.tmp");
    std::filesystem::create_symlink(outside, dir / "via-link");
    // Without the extra argument subfolders are left alone, so f is still there for the next call
    // to find.
    EXPECT_EQ(sys::fs::remove_leftovers(dir, sys::fs::is_durable_temporary, before), 0u);
    // The count of 1 is f alone: g lies two levels down, and c is reachable only through via-link.
    EXPECT_EQ(sys::fs::remove_leftovers(dir, sys::fs::is_durable_temporary, before, sys::fs::Subfolders::Also), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "sub/f.0123456789ab.json.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "sub/deeper/g.0123456789ab.json.tmp"));
    EXPECT_TRUE(std::filesystem::exists(outside / "c.0123456789ab.json.tmp"));
}

// The content goes to the temporary name first and is then moved over the target, so the temporary
// is gone after success and the target has the mode asked for.
TEST(Fs, ReplaceThroughNeverTakesATemporaryThatExistsOrIsALink) {
    test::TempHome home;
    const auto target = home.path() / "target.txt";
    const auto temporary = home.path() / ".target.tmp";
    sys::fs::replace_through(temporary, target, "first", 0600);
    EXPECT_EQ(sys::fs::read_file(target), "first");
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const auto outside = home.path() / "outside.txt";
    sys::fs::write_new(outside, "keep");
    // Puts a link where the temporary belongs. Opening it in the ordinary way would write the new
    // content into outside.txt.
    std::filesystem::create_symlink(outside, temporary);
    EXPECT_THROW(sys::fs::replace_through(temporary, target, "second", 0600), std::filesystem::filesystem_error);
    EXPECT_EQ(sys::fs::read_file(outside), "keep");
    // A refused replacement leaves the old content of the target in place.
    EXPECT_EQ(sys::fs::read_file(target), "first");
}
