/*
 * Checks the file layer of a workspace from the bottom up. is_workspace_path judges a path by its
 * text, write_contained adds the checks on disk that keep a write from passing through a link, and
 * write_file, read_file and list_files work on top of an active session with a revision for each
 * file. A save compares the caller's revision with the stored one, replaces the file, raises the
 * revision, marks the path dirty for sync and logs an event, so the fixture begins a session
 * before those tests.
 */
#include "session/workspace.hpp"

#include "core/error.hpp"
#include "session_support.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using namespace quorin;
namespace fs = std::filesystem;

TEST(WorkspacePath, AcceptsFilesAndRefusesEscapesAndMetadata) {
    // Metadata is matched as a whole path component, in any letter case and at any depth:
    // lib/.Quorin/session.json is refused, while lib/.quorinrc and quorin/x are ordinary names.
    // Empty and "." components are refused instead of being tidied up, so a file has one spelling,
    // which matters because revisions are kept by path.
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"src/main.py", true},
        {"README.md", true},
        {"docs/a/b.md", true},
        {".gitignore", true},
        {"lib/.quorinrc", true},
        {"quorin/x", true},
        {"", false},
        {"/etc/passwd", false},
        {"../outside", false},
        {"a/../../b", false},
        {"notes..txt", false},
        {"a/./b", false},
        {".", false},
        {"a//b", false},
        {"a/", false},
        {".quorin/revs.json", false},
        {".QUORIN/lock", false},
        {"lib/.Quorin/session.json", false},
        {".quorin", false},
        {"a\\b", false},
        {"..\\evil", false},
        {"~/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(workspace::is_workspace_path(c.path), c.accepted);
    }
    // The length is given because a plain C string would end at the NUL and test only "a", which
    // is accepted.
    EXPECT_FALSE(workspace::is_workspace_path(std::string_view{"a\0b", 3}));
}

TEST(WorkspaceWrite, CreatesFoldersAndReplacesContent) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    fs::create_directories(root);
    workspace::write_contained(root, "docs/a/b.md", "one");
    workspace::write_contained(root, "docs/a/b.md", "two");
    EXPECT_EQ(sys::fs::read_file(root / "docs/a/b.md"), "two");
}

TEST(WorkspaceWrite, FollowsNoLink) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    const auto outside = home.path() / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, root / "linked");
    // The target does not exist, so a write that followed this link would create it in outside.
    fs::create_symlink(outside / "target.txt", root / "file.txt");

    // The link stands in each place it can matter: as the parent, above a folder still to be made,
    // and as the file itself.
    const struct {
        const char* path;
    } cases[] = {{"linked/x.txt"}, {"linked/deeper/x.txt"}, {"file.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(test::thrown([&] { workspace::write_contained(root, c.path, "escaped"); }).kind(),
                  error::Kind::PathEscape);
    }
    // This also catches a folder such as deeper made through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(WorkspaceWrite, RefusesAPathBeforeTouchingTheDisk) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    fs::create_directories(root);
    EXPECT_EQ(test::thrown([&] { workspace::write_contained(root, ".quorin/revs.json", "{}"); }).kind(),
              error::Kind::PathEscape);
    // If parent folders were made before the path was checked, .quorin would be left behind
    // although the write failed.
    EXPECT_FALSE(fs::exists(root / ".quorin"));
}

TEST(WorkspaceWrite, ANamedPipeInPlaceOfTheFileFailsWithoutHanging) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    fs::create_directories(root);
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    // Opening a pipe for writing normally waits until someone reads from it, and nobody does here.
    // The path itself is allowed, so the error is Io and not PathEscape.
    EXPECT_EQ(test::thrown([&] { workspace::write_contained(root, "pipe", "x"); }).kind(), error::Kind::Io);
}

namespace {

// A begun session in this process, its workspace materialised from the demo session.
class WorkspaceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        test::sign_in_as("user-1");
        session::init(test::app_data());
        root = test::begin(test::fetched());
    }
    std::string log() const { return sys::fs::read_file(root / ".quorin/events.jsonl"); }

    test::TempHome home;
    fs::path root;
};

}  // namespace

TEST_F(WorkspaceFiles, ANewFileIsWrittenAtRevisionZeroAndListed) {
    // Revision 0 stands for a file not counted yet; the first save returns 1, which the next save
    // must pass.
    const auto saved = workspace::write_file({"docs/notes/today.md", "hello", 0});
    EXPECT_EQ(to_json(saved).dump(), R"({"path":"docs/notes/today.md","content":"hello","rev":1})");
    EXPECT_EQ(sys::fs::read_file(root / "docs/notes/today.md"), "hello");
    const auto listed = workspace::list_files();
    const auto entry = std::find_if(listed.begin(), listed.end(), [](const auto& e) { return e.path == "docs/notes/today.md"; });
    ASSERT_NE(entry, listed.end());
    EXPECT_EQ(entry->rev, 1u);
    EXPECT_EQ(entry->bytes, 5u);
    EXPECT_EQ(workspace::write_file({"docs/notes/today.md", "hello again", 1}).rev, 2u);
    EXPECT_EQ(workspace::read_file("docs/notes/today.md").content, "hello again");
    // Nothing of the replacement is left in the metadata folder.
    for (const auto& entry : fs::directory_iterator(root / ".quorin"))
        EXPECT_EQ(entry.path().filename().string().rfind("write-", 0), std::string::npos) << entry.path();
    EXPECT_EQ(sync::read_journal().dirty_paths, (std::vector<std::string>{"docs/notes/today.md"}));
    EXPECT_EQ(sync::phase(), sync::SyncPhase::SavedLocal);
}

TEST_F(WorkspaceFiles, AStaleRevisionIsAConflictAndLeavesTheFile) {
    workspace::write_file({"src/checkout.py", "v2", 1});
    // Taken after the first save, so it holds "v2", the text the refused save must not replace.
    const auto before = sys::fs::read_file(root / "src/checkout.py");
    const auto conflict = test::thrown([] { workspace::write_file({"src/checkout.py", "stale", 1}); });
    EXPECT_EQ(conflict.kind(), error::Kind::RevisionConflict);
    EXPECT_EQ(conflict.expected(), 1u);
    EXPECT_EQ(conflict.actual(), 2u);
    EXPECT_EQ(sys::fs::read_file(root / "src/checkout.py"), before);
}

TEST_F(WorkspaceFiles, RefusedPathsAreEscapesAfterTheRevisionCheck) {
    for (const char* path : {"", "/etc/passwd", "../outside", "notes..txt", "./README.md", ".quorin/revs.json",
                             "src//checkout.py", "a\\b"}) {
        SCOPED_TRACE(path);
        // A refused path has no stored revision, so it counts as 0: passing 0 gets through the
        // revision check and meets the path check, while 3 already fails as a conflict.
        EXPECT_EQ(test::thrown([&] { workspace::write_file({path, "x", 0}); }).kind(), error::Kind::PathEscape);
        EXPECT_EQ(test::thrown([&] { workspace::write_file({path, "x", 3}); }).kind(), error::Kind::RevisionConflict);
        EXPECT_EQ(test::thrown([&] { workspace::read_file(path); }).kind(), error::Kind::PathEscape);
    }
    // README.md is a counted file, so the search is for the refused spelling, which must not have
    // gained an entry.
    EXPECT_EQ(sys::fs::read_file(root / ".quorin/revs.json").find("./README.md"), std::string::npos);
}

TEST_F(WorkspaceFiles, NoLinkIsFollowedByAnyOfTheThree) {
    const auto outside = home.path() / "outside";
    fs::create_directories(outside);
    sys::fs::write_durable(outside / "secret.txt", "secret");
    fs::create_symlink(outside / "secret.txt", root / "secret.txt");
    fs::create_directory_symlink(outside, root / "linked");
    // A link back up: a walk that entered links would never end.
    fs::create_directory_symlink(root, root / "src/loop");

    // Reading through a link reports a missing file, while writing through one reports an escape.
    // The writes pass 0 to get past the revision check first.
    EXPECT_EQ(test::thrown([] { workspace::read_file("secret.txt"); }).kind(), error::Kind::NotFound);
    EXPECT_EQ(test::thrown([] { workspace::read_file("linked/secret.txt"); }).kind(), error::Kind::NotFound);
    EXPECT_EQ(test::thrown([] { workspace::write_file({"secret.txt", "x", 0}); }).kind(), error::Kind::PathEscape);
    EXPECT_EQ(test::thrown([] { workspace::write_file({"linked/new.txt", "x", 0}); }).kind(), error::Kind::PathEscape);
    EXPECT_EQ(sys::fs::read_file(outside / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));

    std::vector<std::string> paths;
    for (const auto& e : workspace::list_files()) paths.push_back(e.path);
    // Links are listed under their own names but not entered, so nothing appears below linked or
    // src/loop.
    EXPECT_EQ(paths, (std::vector<std::string>{"BRIEF.md", "README.md", "linked", "secret.txt", "src/checkout.py",
                                               "src/loop", "tests/test_checkout.py"}));
}

TEST_F(WorkspaceFiles, WhatCannotBeReadAsTextIsNotFound) {
    // The length keeps the trailing NUL in the file. A file that is not text, a folder and a
    // missing file all give the same error.
    sys::fs::write_durable(root / "image.bin", std::string{"\xff\xfe\x00", 3});
    fs::create_directories(root / "folder");
    for (const char* path : {"image.bin", "folder", "missing.txt"}) {
        SCOPED_TRACE(path);
        const auto e = test::thrown([&] { workspace::read_file(path); });
        EXPECT_EQ(e.kind(), error::Kind::NotFound);
        EXPECT_EQ(e.to_string(), std::string{"file not found: "} + path);
    }
    // On disk but never counted: revision 0 for reading and writing.
    sys::fs::write_durable(root / "untracked.txt", "u");
    EXPECT_EQ(workspace::read_file("untracked.txt").rev, 0u);
    EXPECT_EQ(workspace::write_file({"untracked.txt", "", 0}).rev, 1u);
}

TEST_F(WorkspaceFiles, TheListingLeavesMetadataFoldersOutAtAnyDepth) {
    fs::create_directories(root / "lib/.quorin");
    sys::fs::write_durable(root / "lib/.quorin/hidden.txt", "h");
    sys::fs::write_durable(root / "lib/.quorin-notes", "n");
    std::vector<std::string> paths;
    for (const auto& e : workspace::list_files()) paths.push_back(e.path);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "lib/.quorin-notes"), 1);
    // The slash is part of the search, so lib/.quorin-notes, which must be listed, does not match.
    for (const auto& p : paths) EXPECT_EQ(p.find(".quorin/"), std::string::npos) << p;
}

TEST_F(WorkspaceFiles, ASaveKeepsTheFileModeAndLogsItsDigest) {
    // An unusual mode is set so that a replacement file created with default permissions would
    // show.
    fs::permissions(root / "README.md", fs::perms::owner_all | fs::perms::group_read);
    workspace::write_file({"README.md", "", 1});
    EXPECT_EQ(fs::status(root / "README.md").permissions(), fs::perms::owner_all | fs::perms::group_read);
    const auto text = log();
    // The log ends with a newline, so the search starts one character before it to find the end of
    // the line above: in "a\nb\n" it starts at index 2, finds 1 and leaves "b\n". With a single
    // line rfind gives npos, and npos + 1 wraps to 0, the start of the text.
    const auto last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    const auto line = nlohmann::json::parse(last);
    EXPECT_EQ(line["kind"], "file_saved");
    // The parsed object dumps its keys in alphabetical order, whatever their order in the log.
    EXPECT_EQ(line["payload"].dump(),
              R"({"bytes":0,"path":"README.md","rev":2,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})");
}

TEST_F(WorkspaceFiles, TheCommandsNeedAnActiveSession) {
    // A submitted session is still present but closed to reading as well as writing, so the error
    // is AlreadySubmitted. Only after detach does it become NoSession. The write passes the
    // correct revision 1, so a conflict cannot be the cause.
    session::mark_submitted();
    EXPECT_EQ(test::thrown([] { workspace::list_files(); }).kind(), error::Kind::AlreadySubmitted);
    EXPECT_EQ(test::thrown([] { workspace::read_file("README.md"); }).kind(), error::Kind::AlreadySubmitted);
    EXPECT_EQ(test::thrown([] { workspace::write_file({"README.md", "x", 1}); }).kind(), error::Kind::AlreadySubmitted);
    session::detach();
    EXPECT_EQ(test::thrown([] { workspace::list_files(); }).kind(), error::Kind::NoSession);
}
