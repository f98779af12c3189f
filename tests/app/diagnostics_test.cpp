/*
 * Calls the diagnostics functions directly, inside the test process, on small trees and logs built
 * in a temporary home. The first tests pin what counts as a file, with most of the care on
 * symbolic links, and what counts as an event. The last ones check the report built on top of
 * them, which also draws on the environment, the session and the list of noted errors. Session and
 * errors are shared by the process, so the final test depends on neither having been touched
 * before it.
 */
#include "app/diagnostics.hpp"

#include "core/commands.hpp"
#include "core/error.hpp"
#include "eng/eng.hpp"
#include "session/session.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

void write(const stdfs::path& path, std::string_view bytes) { sys::fs::write_durable(path, bytes, sys::fs::Flush::No); }

}  // namespace

TEST(WalkFiles, CountsFilesAndLinksButNotFoldersOrSessionMetadata) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    write(root / ".quorin" / "events.jsonl", "{}\n");
    write(root / ".quorin" / "sync-journal.json", "{}");
    write(root / "a.txt", "a");
    // Only a.txt counts; the two files under `.quorin` do not.
    EXPECT_EQ(diagnostics::walk_files(root), 1u);

    write(root / "src" / "main.py", "x");
    // The metadata folder is left out at any depth, not just at the root.
    write(root / "src" / "deep" / ".quorin" / "hidden", "x");
    stdfs::create_directories(root / "empty");
    stdfs::create_symlink(root / "a.txt", root / "link-to-file");
    stdfs::create_symlink(root / "missing", root / "dangling");
    stdfs::create_symlink(root / "src", root / "link-to-folder");
    // a.txt, src/main.py, link-to-file, dangling, and main.py again through link-to-folder.
    EXPECT_EQ(diagnostics::walk_files(root), 5u);

    // A missing root gives no value, which keeps it apart from an existing folder that holds no
    // files.
    EXPECT_EQ(diagnostics::walk_files(home.path() / "nowhere"), std::nullopt);
}

TEST(WalkFiles, FollowsALinkedFolderOutsideTheTree) {
    test::TempHome home;
    write(home.path() / "outside" / "one", "1");
    write(home.path() / "outside" / "two", "2");
    write(home.path() / "ws" / "a", "a");
    stdfs::create_symlink(home.path() / "outside", home.path() / "ws" / "linked");
    // One file in the tree and two behind the link: 1 + 2 = 3.
    EXPECT_EQ(diagnostics::walk_files(home.path() / "ws"), 3u);
}

// A link back up the tree used to be walked again and again until the path grew too long.
TEST(WalkFiles, EndsOnAFolderLinkLoop) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    write(root / "f1", "1");
    write(root / "sub" / "f2", "2");
    stdfs::create_symlink(root, root / "sub" / "up");
    stdfs::create_symlink(root / "sub", root / "sub" / "self");
    // f1 and f2. Both links lead to a folder that the walk is already inside, so they are neither
    // followed nor counted as files.
    EXPECT_EQ(diagnostics::walk_files(root), 2u);
}

// A folder reached a second time through a link beside it used to be skipped, so a tree
// without any loop counted fewer files than before the loop guard.
TEST(WalkFiles, CountsAFolderReachedTwiceWithoutALoopBothTimes) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    write(root / "shared" / "one", "1");
    write(root / "shared" / "two", "2");
    stdfs::create_directories(root / "a");
    stdfs::create_directories(root / "b");
    stdfs::create_symlink(root / "shared", root / "a" / "shared");
    stdfs::create_symlink(root / "shared", root / "b" / "shared");
    // Two files, reached directly, through `a` and through `b`: 3 x 2 = 6. A guard that remembered
    // every folder ever visited would stop at 2; only the folders on the current path may count as
    // a loop.
    EXPECT_EQ(diagnostics::walk_files(root), 6u);
}

TEST(CountEvents, CountsNonBlankLines) {
    test::TempHome home;
    const auto log = home.path() / "events.jsonl";
    // Lines of blanks, a lone carriage return or a no-break space are not events, and a last line
    // needs no newline. A byte that is not UTF-8 makes the whole log count 0, even though its
    // first line is good.
    const struct {
        const char* content;
        std::uint64_t count;
    } cases[] = {
        {"{\"a\":1}\n{\"b\":2}\n\n{\"c\":3}\n", 3},
        {"{\"a\":1}\r\n  \t\r\n{\"b\":2}", 2},
        {"\xc2\xa0\n{}\n", 1},
        {"", 0},
        {"{}\n\xff\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write(log, c.content);
        EXPECT_EQ(diagnostics::count_events(log), c.count);
    }
    // A missing log counts as 0, unlike a missing folder in walk_files.
    EXPECT_EQ(diagnostics::count_events(home.path() / "missing.jsonl"), 0u);
}

// The host is reported in lower case without port or path. The variable changes between calls in
// one process, so the address has to be read anew for each report.
TEST(DiagnosticsReport, NamesThePlatformHost) {
    const struct {
        const char* base;
        const char* host;
    } cases[] = {
        {"http://127.0.0.1:4010/", "127.0.0.1"},
        {"https://App.Quorin.example/path", "app.quorin.example"},
        {"not a url", "[unparseable]"},
        {"/", "[unparseable]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        ::setenv("QUORIN_PLATFORM_URL", c.base, 1);
        EXPECT_EQ(diagnostics::diagnostics().platform_host, c.host);
    }
}

TEST(DiagnosticsReport, WithoutAWorkspaceCountsNothingAndAddsNoNote) {
    test::TempHome home;
    ::unsetenv("QUORIN_PLATFORM_URL");
    // Taken before session::init, the only moment at which the status is `unknown`; after it the
    // same field reads `idle`.
    const auto before = diagnostics::to_json(diagnostics::diagnostics());
    EXPECT_EQ(before["session"].dump(),
              R"({"status":"unknown","has_platform_session":false,"server_revision":0,"sync_phase":"synced","unsynced_files":0})");

    session::init(home.path() / "data");
    diagnostics::note_error("not_found", "file not found: a");
    const auto report = diagnostics::to_json(diagnostics::diagnostics());
    // Collects the keys in the order the report gives them, so moving a field fails the test as
    // well as adding or losing one.
    std::vector<std::string> keys;
    for (const auto& [key, _] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "os", "arch", "platform_host", "session", "file_count",
                                              "event_count", "recent_errors"}));
    EXPECT_EQ(report["app_version"], "0.2.3");
    EXPECT_EQ(report["os"], "linux");
#if defined(__x86_64__)
    EXPECT_EQ(report["arch"], "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(report["arch"], "aarch64");
#endif
    EXPECT_EQ(report["session"]["status"], "idle");
    EXPECT_EQ(report["file_count"], 0);
    EXPECT_EQ(report["event_count"], 0);
    ASSERT_EQ(report["recent_errors"].size(), 1u);
    EXPECT_EQ(report["recent_errors"][0]["message"], "file not found: a");
    // Still the one note made above: building reports, even without a session, must not add errors
    // of its own.
    EXPECT_EQ(diagnostics::errors().size(), 1u);
}
