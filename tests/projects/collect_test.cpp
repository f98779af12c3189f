#include "projects/collect.hpp"

#include "projects/collect_git.hpp"
#include "support/files.hpp"
#include "support/git.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

std::string refusal_of(const stdfs::path& root, std::string_view relative) {
    try {
        collect::read(root, relative);
    } catch (const collect::ReadRefusal& r) {
        const char* kind = r.kind() == collect::ReadRefusal::Kind::Link      ? "link"
                           : r.kind() == collect::ReadRefusal::Kind::Outside ? "outside"
                                                                             : "text";
        return std::string{kind} + ": " + r.message();
    }
    return "read";
}

// Runs `job` in a child process without root's rights (permissions do not stop root)
// and answers what it wrote to its pipe.
template <typename Job>
std::string unprivileged(Job job) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const std::string out = job();
        [[maybe_unused]] const auto written = ::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// What the machine's git lists in `folder` as untracked and not ignored, sorted.
std::vector<std::string> git_lists(const stdfs::path& folder) {
    auto out = test::git_z_output(folder, "ls-files -co --exclude-standard -z");
    std::sort(out.begin(), out.end());
    return out;
}

// The listing as collect_list makes it: with the repository's exclude files.
collect::Listing list_as_the_command_does(const stdfs::path& folder) {
    const auto root = stdfs::canonical(folder);
    return collect::list(root, 50'000, 40, collect::git_excludes(root));
}

// A fresh repository "project" in the home, with its .git/info/exclude; git and the
// reader both leave the machine's system configuration out.
stdfs::path git_project(const test::TempHome& home, std::string_view exclude) {
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const auto r = home.path() / "project";
    stdfs::create_directories(r);
    test::git(r, "init -q");
    test::write_file(r / ".git" / "info" / "exclude", exclude);
    return r;
}

std::vector<std::string> listed_paths(const collect::Listing& listing) {
    std::vector<std::string> out;
    for (const auto& f : listing.files) out.push_back(f.path);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ignored_skips(const collect::Listing& listing) {
    std::vector<std::string> out;
    for (const auto& s : listing.skipped)
        if (s.reason == "ignored") out.push_back(s.path + " | " + s.detail.value_or("-"));
    return out;
}

}  // namespace

TEST(Collect, DisplayPathDecodesAndDropsVerbatimPrefixes) {
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {"/home/me/project", "/home/me/project"},
        {"/home/me/\xff.txt", "/home/me/\xef\xbf\xbd.txt"},
        {"\\\\?\\C:\\work", "C:\\work"},
        {"\\\\?\\UNC\\server\\share", "\\\\server\\share"},
        {"\\\\?\\", ""},
        {"\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(collect::display_path(c.path), c.shown);
    }
}

TEST(Collect, TellsSafeRelativePaths) {
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"", false},         {"/a", false},        {"a\\b", false},        {"c:notes", false},
        {"C:", false},       {".", false},         {"a/./b", false},       {"a/../b", false},
        {"a//b", false},     {"src/", false},      {"..", false},          {":", true},
        {"...", true},       {"src/main.rs", true}, {".github/workflows/ci.yml", true}, {"1:x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(collect::is_safe_relative_path(c.path), c.safe);
    }
}

TEST(Collect, OrdersTextsAsUtf16CodeUnits) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"", "a", -1},
        {"Z", "a", -1},
        {"a", "ab", -1},
        {"z", "\xc3\xa9", -1},                          // é
        {"\xf0\x9f\x98\x80", "\xef\xbf\xbd", -1},       // U+1F600 before U+FFFD, unlike byte order
        {"x\xf0\x9f\x98\x80", "x\xee\x80\x80", -1},     // and before U+E000
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x81", -1},   // low surrogates decide
        {"same", "same", 0},
        {"b", "a", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.a} + " <> " + c.b);
        const auto order = collect::js_cmp(c.a, c.b);
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
        const auto reverse = collect::js_cmp(c.b, c.a);
        EXPECT_EQ(reverse < 0 ? -1 : reverse > 0 ? 1 : 0, -c.order);
    }
}

TEST(Collect, NamesAndJoinsRoots) {
    EXPECT_EQ(collect::root_name("/"), "project");
    EXPECT_EQ(collect::root_name("/Users/me/app"), "app");
    EXPECT_EQ(collect::root_name("/Users/me/app/"), "app");
    EXPECT_EQ(collect::root_name("/srv/\xff"), "\xef\xbf\xbd");
    EXPECT_EQ(collect::join_rel("/r", "a/b.txt"), stdfs::path{"/r/a/b.txt"});
    EXPECT_TRUE(collect::is_under("/r/a", "/r"));
    EXPECT_TRUE(collect::is_under("/r", "/r"));
    EXPECT_FALSE(collect::is_under("/rr", "/r"));
    EXPECT_FALSE(collect::is_under("/r", "/r/a"));
}

TEST(Collect, ChecksAProjectRoot) {
    test::TempHome home;
    const auto base = home.path();
    stdfs::create_directories(base / "real" / "inner");
    test::write_file(base / "file.txt", "x");
    stdfs::create_directory_symlink(base / "real", base / "linked");

    const auto missing = collect::resolve_root(base / "missing");
    EXPECT_FALSE(missing.root);
    EXPECT_EQ(missing.refusal, (base / "missing").string() + " does not exist.");
    EXPECT_EQ(collect::resolve_root(base / "linked").refusal,
              "The folder is a symbolic link or junction. Choose the real folder instead.");
    EXPECT_EQ(collect::resolve_root(base / "file.txt").refusal, (base / "file.txt").string() + " is not a folder.");
    // A folder reached through a linked parent continues in its real place.
    const auto through = collect::resolve_root(base / "linked" / "inner");
    ASSERT_TRUE(through.root);
    EXPECT_EQ(*through.root, stdfs::canonical(base / "real" / "inner"));
    const auto real = collect::resolve_root(base / "real" / "." / "inner");
    ASSERT_TRUE(real.root);
    EXPECT_EQ(*real.root, stdfs::canonical(base / "real" / "inner"));
}

TEST(Collect, AFolderBehindAnUnsearchableParentDoesNotExist) {
    test::TempHome home;
    stdfs::permissions(home.path(), stdfs::perms::owner_all | stdfs::perms::others_exec | stdfs::perms::others_read);
    stdfs::create_directories(home.path() / "locked" / "inside");
    stdfs::permissions(home.path() / "locked", stdfs::perms::owner_all);
    const auto target = home.path() / "locked" / "inside";
    const auto answer = unprivileged([&] { return collect::resolve_root(target).refusal; });
    EXPECT_EQ(answer, target.string() + " does not exist.");
}

TEST(Collect, TellsAiTranscriptsAndCoverageReports) {
    const struct {
        const char* name;
        bool dir;
        bool file;
    } names[] = {
        {".claude", true, false}, {".Claude", true, false},      {".AIDER.history", true, true},
        {".aider", true, false},  {"chat-history", true, false}, {".roo", true, false},
        {".aider.chat.history.md", true, true}, {"notes.chat.history.md", false, true},
        {".aider-x", true, true}, {"claude", false, false},      {"x.chat.history.mdx", false, false},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(collect::is_ai_transcript_dir(n.name), n.dir);
        EXPECT_EQ(collect::is_ai_transcript_file(n.name), n.file);
    }
    EXPECT_TRUE(collect::is_ai_transcript_path("a/.codex/x.txt"));
    EXPECT_TRUE(collect::is_ai_transcript_path("docs/notes.chat.history.md"));
    EXPECT_FALSE(collect::is_ai_transcript_path("docs/.claude"));  // a last piece is a file name
    EXPECT_FALSE(collect::is_ai_transcript_path("src/main.rs"));

    const struct {
        std::vector<std::string> names;
        bool report;
    } folders[] = {
        {{"index.html", "base.css", "prettify.js"}, true},
        {{"index.html", "main.rs"}, false},
        {{"README.md"}, false},
        {{"lcov.info", "main.rs"}, true},
        {{"main.rs", "lcov.info"}, false},
        {{"LCOV.INFO"}, true},
        {{}, false},
        {{".json"}, false},
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(testing::PrintToString(f.names));
        EXPECT_EQ(collect::is_coverage_report(f.names), f.report);
    }
}

// The interface's collector keeps the same list; both are checked against one file.
TEST(Collect, BuiltInFoldersMatchTheSharedList) {
    std::ifstream in{std::string{QUORIN_SOURCE_DIR} + "/tests/data/dependency_folders.json"};
    const auto shared = nlohmann::json::parse(in)["names"].get<std::vector<std::string>>();
    ASSERT_EQ(shared.size(), collect::BUILTIN_FOLDERS.size());
    for (std::size_t i = 0; i < shared.size(); ++i) EXPECT_EQ(shared[i], collect::BUILTIN_FOLDERS[i]) << i;
}

TEST(Collect, ListsBreadthFirstWithEverySkipExplained) {
    test::TempHome home;
    const auto r = home.path() / "project";
    test::write_file(r / ".gitignore", "dist-old/\n*.log\n");
    test::write_file(r / ".quorinignore", "keep/\n");
    test::write_file(r / ".gitattributes", "*.png binary\n");
    test::write_file(r / "README.md", "hello");
    test::write_file(r / "app.log", "x");
    test::write_file(r / ".aider.chat.history.md", "x");
    test::write_file(r / "notes.chat.history.md", "x");
    test::write_file(r / ".aider", "ab");
    test::write_file(r / "Cargo.toml", "[package]");
    test::write_file(r / "target-debug" / "x", "x");
    test::write_file(r / "src" / "main.rs", "fn main() {}");
    test::write_file(r / "src" / ".gitattributes", "");
    test::write_file(r / "src" / "target-x" / "a.txt", "a");
    test::write_file(r / "node_modules" / "x.js", "x");
    test::write_file(r / ".git" / "HEAD", "ref: refs/heads/main\n");
    test::write_file(r / ".Next-cache" / "a.txt", "a");
    test::write_file(r / ".next-cache" / "a.txt", "a");
    test::write_file(r / ".Claude" / "log", "a");
    test::write_file(r / "dist-old" / "a", "a");
    test::write_file(r / "keep" / "a", "a");
    test::write_file(r / "coverage" / "index.html", "");
    test::write_file(r / "coverage" / "base.css", "");
    test::write_file(r / "coverage" / "prettify.js", "");
    test::write_file(r / "sub" / "coverage" / "index.html", "");
    test::write_file(r / "sub" / "coverage" / "main.rs", "");
    test::write_file(r / "bad\nname", "x");
    stdfs::create_directory_symlink(r / "src", r / "link-to-src");
    ASSERT_EQ(::mkfifo((r / "fifo").c_str(), 0600), 0);

    const auto listing = collect::list(stdfs::canonical(r), 50'000, 40);
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (const auto& f : listing.files) files.emplace_back(f.path, f.size);
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {".aider", 2},
                         {".gitattributes", 13},
                         {".gitignore", 16},
                         {".quorinignore", 6},
                         {"Cargo.toml", 9},
                         {"README.md", 5},
                         {"app.log", 1},
                         {".Next-cache/a.txt", 1},
                         {"src/.gitattributes", 0},
                         {"src/main.rs", 12},
                         {"src/target-x/a.txt", 1},
                         {"sub/coverage/index.html", 0},
                         {"sub/coverage/main.rs", 0},
                     }));
    std::vector<std::string> skipped;
    for (const auto& s : listing.skipped) skipped.push_back(s.path + " | " + s.reason + " | " + s.detail.value_or("-"));
    EXPECT_EQ(skipped, (std::vector<std::string>{
                           ".Claude/ | ai_transcripts | folder not read",
                           ".aider.chat.history.md | ai_transcripts | -",
                           ".git/ | dependency_or_build | folder not read",
                           ".next-cache/ | dependency_or_build | folder not read",
                           "bad?name | unsafe_path | -",
                           "coverage/ | dependency_or_build | folder not read",
                           "dist-old/ | ignored | .gitignore: dist-old/",
                           "fifo | unsafe_path | not a regular file",
                           "keep/ | ignored | .quorinignore: keep/",
                           "link-to-src | symlink | link not followed",
                           "node_modules/ | dependency_or_build | folder not read",
                           "notes.chat.history.md | ai_transcripts | -",
                           "target-debug/ | dependency_or_build | folder not read",
                       }));
    EXPECT_EQ(listing.attribute_paths, (std::vector<std::string>{".gitattributes", "src/.gitattributes"}));
}

TEST(Collect, ReadsNoIgnoreFileThatIsALinkOrTooLarge) {
    test::TempHome home;
    const auto r = home.path() / "project";
    test::write_file(home.path() / "rules", "a/\n");
    stdfs::create_directories(r / "a");
    stdfs::create_directories(r / "b");
    stdfs::create_directories(r / "sub" / "c");
    stdfs::create_symlink(home.path() / "rules", r / ".gitignore");
    test::write_file(r / "sub" / ".gitignore", "c/\n" + std::string(262'144, '#'));
    auto listing = collect::list(r, 100, 40);
    for (const auto& s : listing.skipped) EXPECT_NE(s.reason, "ignored") << s.path;

    test::write_file(r / "sub" / ".gitignore", "c/\n" + std::string(262'141, '#'));  // exactly the limit
    listing = collect::list(r, 100, 40);
    ASSERT_FALSE(listing.skipped.empty());
    EXPECT_EQ(listing.skipped.back().path, "sub/c/");
    EXPECT_EQ(listing.skipped.back().reason, "ignored");
}

TEST(Collect, StopsAtTheEntryAndDepthLimits) {
    test::TempHome home;
    const auto r = home.path() / "project";
    test::write_file(r / "a", "");
    test::write_file(r / "b", "");
    test::write_file(r / "node_modules" / "1", "");  // what a skipped folder holds is never counted
    test::write_file(r / "node_modules" / "2", "");
    EXPECT_EQ(collect::list(r, 3, 40).files.size(), 2u);
    try {
        collect::list(r, 2, 40);
        ADD_FAILURE() << "listed";
    } catch (const collect::ListError& e) {
        EXPECT_EQ(e.kind(), collect::ListError::Kind::TooManyEntries);
        EXPECT_STREQ(e.what(), "The folder has more than 2 entries outside dependency folders. Choose a smaller folder.");
    }

    stdfs::remove_all(r);
    stdfs::path deep = r;
    std::string relative;
    for (int level = 1; level <= 41; ++level) {
        deep /= "d";
        relative += "d/";
        test::write_file(deep / "f", "");
    }
    const auto listing = collect::list(r, 50'000, 40);
    ASSERT_EQ(listing.files.size(), 40u);
    EXPECT_EQ(listing.files.back().path, relative.substr(0, 40 * 2) + "f");
    ASSERT_EQ(listing.skipped.size(), 1u);
    EXPECT_EQ(listing.skipped[0].path, relative);
    EXPECT_EQ(listing.skipped[0].reason, "over_limit");
    EXPECT_EQ(listing.skipped[0].detail, "nested too deeply");
}

TEST(Collect, AFolderThatCannotBeReadRefusesTheWholeListing) {
    test::TempHome home;
    stdfs::permissions(home.path(), stdfs::perms::owner_all | stdfs::perms::others_exec | stdfs::perms::others_read);
    const auto r = home.path() / "project";
    test::write_file(r / "ok.txt", "x");
    test::write_file(r / "deep" / "locked" / "x", "x");
    stdfs::permissions(r, stdfs::perms::owner_all | stdfs::perms::others_exec | stdfs::perms::others_read);
    stdfs::permissions(r / "deep", stdfs::perms::owner_all | stdfs::perms::others_exec | stdfs::perms::others_read);
    stdfs::permissions(r / "deep" / "locked", stdfs::perms::owner_all);
    const auto answer = unprivileged([&]() -> std::string {
        try {
            collect::list(r, 100, 40);
            return "listed";
        } catch (const collect::ListError& e) {
            return std::string{e.kind() == collect::ListError::Kind::Refused ? "refused: " : "other: "} + e.what();
        }
    });
    EXPECT_EQ(answer, "refused: " + (r / "deep" / "locked").string() + " could not be read: Permission denied");
}

TEST(Collect, ReadsOneFileUnderTheReadRules) {
    test::TempHome home;
    const auto r = home.path() / "project";
    const auto outside = home.path() / "outside";
    test::write_file(r / "a.bin", std::string("\0\x01\xff text", 8));
    test::write_file(r / "empty", "");
    test::write_file(r / "max", std::string(collect::READ_LIMIT, 'm'));
    test::write_file(r / "over", std::string(collect::READ_LIMIT + 1, 'o'));
    test::write_file(r / "dir" / "x", "x");
    test::write_file(outside / "secret", "s");
    stdfs::create_symlink(r / "a.bin", r / "link.bin");
    stdfs::create_directory_symlink(outside, r / "out");
    stdfs::create_directory_symlink(r / "dir", r / "inner-link");

    EXPECT_EQ(collect::read(r, "a.bin"), std::string("\0\x01\xff text", 8));
    EXPECT_EQ(collect::read(r, "empty"), "");
    EXPECT_EQ(collect::read(r, "max").size(), collect::READ_LIMIT);
    EXPECT_EQ(collect::read(r, "dir/x"), "x");
    const struct {
        const char* path;
        const char* refusal;
    } cases[] = {
        {"../notes", "text: not a safe relative path"},
        {"/etc/hosts", "text: not a safe relative path"},
        {"a\\b", "text: not a safe relative path"},
        {"src/", "text: not a safe relative path"},
        {"", "text: not a safe relative path"},
        {"over", "text: larger than 1 MB"},
        {"link.bin", "link: link not followed"},
        {"out/secret", "outside: resolves outside the folder"},
        {"inner-link/x", "outside: resolves outside the folder"},
        {"dir", "text: not a regular file"},
        {"missing", "text: No such file or directory"},
        {"a.bin/x", "text: Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(refusal_of(r, c.path), c.refusal);
    }
}

// Folders are read ahead of the walk on other threads; the order stays the walk's.
TEST(Collect, KeepsTheWalkOrderAcrossManyFolders) {
    test::TempHome home;
    const auto r = home.path() / "project";
    std::vector<std::string> expected;
    for (int i = 0; i < 150; ++i) {
        const auto name = fmt::format("f{:03}", i);
        test::write_file(r / name / "a", "a");
        test::write_file(r / name / "s" / "b", "bb");
        expected.push_back(name + "/a");
    }
    for (int i = 0; i < 150; ++i) expected.push_back(fmt::format("f{:03}/s/b", i));
    const auto listing = collect::list(r, 50'000, 40);
    std::vector<std::string> paths;
    for (const auto& f : listing.files) paths.push_back(f.path);
    EXPECT_EQ(paths, expected);
    // The same walk stops as soon as it passes the limit.
    EXPECT_THROW(collect::list(r, 400, 40), collect::ListError);
}

// A file excluded in .git/info/exclude or the user's core.excludesFile used to be listed
// and sent; with those files in play the listing now agrees with git file for file.
TEST(Collect, LeavesOutWhatTheRepositorysExcludeFilesExcludeAsGitDoes) {
    test::TempHome home;
    const auto r = git_project(home, "secret.txt\nprivate/\n*.bak\n!important.bak\n/src/gen/\n");
    test::write_file(home.path() / ".config" / "git" / "ignore", "*.swp\n.DS_Store\n");
    test::write_file(r / ".gitignore", "*.log\n!keep.log\nbuild-out/\n*[[:space:]]copy.txt\nv[[:digit:]]*\n");
    test::write_file(r / "sub" / ".gitignore", "!local.swp\n");
    for (const char* path : {"README.md", "a.log", "keep.log", "build-out/x.js", "secret.txt", "notes/secret.txt",
                             "private/p.txt", "x.bak", "important.bak", "y.swp", "sub/local.swp", "sub/other.swp",
                             ".DS_Store", "src/main.c", "src/gen/out.c", "src/private/q.txt", "a copy.txt",
                             "acopy.txt", "v1.txt", "vx.txt", "data [1].txt"})
        test::write_file(r / path, "x");

    const auto listing = list_as_the_command_does(r);
    EXPECT_EQ(listed_paths(listing), git_lists(r));
    EXPECT_EQ(ignored_skips(listing), (std::vector<std::string>{
                                          ".DS_Store | core.excludesFile: .DS_Store",
                                          "a copy.txt | .gitignore: *[[:space:]]copy.txt",
                                          "a.log | .gitignore: *.log",
                                          "build-out/ | .gitignore: build-out/",
                                          "private/ | .git/info/exclude: private/",
                                          "secret.txt | .git/info/exclude: secret.txt",
                                          "v1.txt | .gitignore: v[[:digit:]]*",
                                          "x.bak | .git/info/exclude: *.bak",
                                          "y.swp | core.excludesFile: *.swp",
                                          "notes/secret.txt | .git/info/exclude: secret.txt",
                                          "src/gen/ | .git/info/exclude: src/gen/",
                                          "src/private/ | .git/info/exclude: private/",
                                          "sub/other.swp | core.excludesFile: *.swp",
                                      }));

    // Linked below the top, the rules still speak from the top of the work tree.
    EXPECT_EQ(listed_paths(list_as_the_command_does(r / "src")), git_lists(r / "src"));
    EXPECT_EQ(listed_paths(list_as_the_command_does(r / "src")), (std::vector<std::string>{"main.c"}));

    // Without exclude rules the ignore files are left to the interface, as before.
    stdfs::remove(r / ".git" / "info" / "exclude");
    stdfs::remove(home.path() / ".config" / "git" / "ignore");
    const auto plain = list_as_the_command_does(r);
    EXPECT_EQ(ignored_skips(plain), (std::vector<std::string>{"build-out/ | .gitignore: build-out/"}));
    const auto plain_paths = listed_paths(plain);
    for (const char* path : {"a.log", "secret.txt", "y.swp"})
        EXPECT_TRUE(std::binary_search(plain_paths.begin(), plain_paths.end(), path)) << path;
}

// With exclude rules in play an ignore file that the ignore files leave out stays listed,
// so that the interface reads its rules; one the exclude files leave out does not.
TEST(Collect, KeepsIgnoredIgnoreFilesForTheInterface) {
    test::TempHome home;
    const auto r = git_project(home, "private/.gitignore\n");
    test::write_file(r / ".gitignore", "*.txt\nsub/.gitignore\n");
    test::write_file(r / "sub" / ".gitignore", "!keep.txt\n");
    test::write_file(r / "private" / ".gitignore", "!mine.txt\n");
    for (const char* path : {"a.c", "a.txt", "sub/keep.txt", "sub/other.txt", "private/mine.txt"}) test::write_file(r / path, "x");
    const auto listing = list_as_the_command_does(r);
    EXPECT_EQ(listed_paths(listing),
              (std::vector<std::string>{".gitignore", "a.c", "private/mine.txt", "sub/.gitignore", "sub/keep.txt"}));
    // git reads an ignored ignore file's rules too, and lists the rest alike.
    auto git = git_lists(r);
    git.insert(std::upper_bound(git.begin(), git.end(), std::string{"sub/.gitignore"}), "sub/.gitignore");
    EXPECT_EQ(listed_paths(listing), git);
    EXPECT_EQ(ignored_skips(listing), (std::vector<std::string>{"a.txt | .gitignore: *.txt",
                                                                "private/.gitignore | .git/info/exclude: private/.gitignore",
                                                                "sub/other.txt | .gitignore: *.txt"}));
}

// A submodule's or a linked work tree's .git file used to be listed, and so sent.
TEST(Collect, NeverListsAGitFolderOrGitFile) {
    test::TempHome home;
    const auto r = home.path() / "project";
    test::write_file(r / ".git", "gitdir: ../elsewhere/.git/worktrees/project\n");
    test::write_file(r / "lib" / ".git", "gitdir: ../.git/modules/lib\n");
    test::write_file(r / "lib" / "lib.c", "x");
    test::write_file(r / "vendored" / ".git" / "HEAD", "ref: refs/heads/main\n");
    test::write_file(r / "vendored" / "v.c", "x");
    const auto listing = collect::list(stdfs::canonical(r), 50'000, 40);
    EXPECT_EQ(listed_paths(listing), (std::vector<std::string>{"lib/lib.c", "vendored/v.c"}));
    std::vector<std::string> skipped;
    for (const auto& s : listing.skipped) skipped.push_back(s.path + " | " + s.reason + " | " + s.detail.value_or("-"));
    EXPECT_EQ(skipped, (std::vector<std::string>{".git | dependency_or_build | git metadata",
                                                 "lib/.git | dependency_or_build | git metadata",
                                                 "vendored/.git/ | dependency_or_build | folder not read"}));
    for (const auto& [path, metadata] : std::vector<std::pair<std::string, bool>>{
             {".git", true}, {"lib/.git", true}, {".git/config", true}, {"a/.git/b", true},
             {".gitignore", false}, {"lib/.github/x", false}, {"x.git", false}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(collect::is_git_metadata_path(path), metadata);
    }
}

// 2,000 rules of twenty stars made the listing of one file eight folders deep take
// minutes; git lists the same folder in a fraction of a second.
TEST(Collect, ListsUnderManyStarredRulesInTimeLinearInRuleAndPath) {
    test::TempHome home;
    const auto r = home.path() / "project";
    std::string starred;
    for (int i = 0; i < 19; ++i) starred += "*a";
    starred += "*b";
    std::string rules;
    for (int i = 0; i < 2000; ++i) rules += starred + (i % 2 ? "/\n" : "\n");
    test::write_file(r / ".gitignore", rules);
    stdfs::path deep = r;
    for (int level = 0; level < 8; ++level) deep /= std::string(40, 'a');
    test::write_file(deep / (std::string(60, 'a') + ".txt"), "x");
    const auto start = std::chrono::steady_clock::now();
    // With an exclude rule in play every file is decided too.
    const auto listing =
        collect::list(stdfs::canonical(r), 50'000, 40, collect::GitExcludes{"", {{".git/info/exclude", starred}}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
    EXPECT_EQ(listing.files.size(), 2u);
}

TEST(Collect, TrimsAndResolvesOnTheTextAlone) {
    EXPECT_EQ(collect::js_trim("\xef\xbb\xbf \t x y \xe3\x80\x80\n"), "x y");
    EXPECT_EQ(collect::js_trim("\xc2\xa0\xef\xbb\xbf"), "");
    EXPECT_EQ(collect::resolve_lexical("/a/b", "../../c/./d"), stdfs::path{"/c/d"});
    EXPECT_EQ(collect::resolve_lexical("/a/b", "../../../../x"), stdfs::path{"/x"});
    EXPECT_EQ(collect::resolve_lexical("/a/b", "/abs/../y"), stdfs::path{"/y"});
}

TEST(Collect, ReadsSmallRegularMetadataFilesOnly) {
    test::TempHome home;
    const auto d = home.path();
    test::write_file(d / "max", std::string(collect::METADATA_LIMIT, 'a'));
    test::write_file(d / "over", std::string(collect::METADATA_LIMIT + 1, 'a'));
    test::write_file(d / "bad", "a\xff");
    stdfs::create_symlink(d / "max", d / "link");
    stdfs::create_directories(d / "folder");
    EXPECT_EQ(collect::read_text(d / "max")->size(), collect::METADATA_LIMIT);
    EXPECT_EQ(collect::read_text(d / "over"), std::nullopt);
    EXPECT_EQ(collect::read_text(d / "link"), std::nullopt);
    EXPECT_EQ(collect::read_text(d / "folder"), std::nullopt);
    EXPECT_EQ(collect::read_text(d / "missing"), std::nullopt);
    EXPECT_EQ(collect::read_text(d / "bad"), "a\xef\xbf\xbd");
    stdfs::create_symlink(d / "missing", d / "dangling");
    EXPECT_TRUE(collect::exists(d / "dangling"));
    EXPECT_FALSE(collect::exists(d / "missing"));
}
