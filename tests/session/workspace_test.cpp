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
    fs::create_symlink(outside / "target.txt", root / "file.txt");

    const struct {
        const char* path;
    } cases[] = {{"linked/x.txt"}, {"linked/deeper/x.txt"}, {"file.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(test::thrown([&] { workspace::write_contained(root, c.path, "escaped"); }).kind(),
                  error::Kind::PathEscape);
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(WorkspaceWrite, RefusesAPathBeforeTouchingTheDisk) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    fs::create_directories(root);
    EXPECT_EQ(test::thrown([&] { workspace::write_contained(root, ".quorin/revs.json", "{}"); }).kind(),
              error::Kind::PathEscape);
    EXPECT_FALSE(fs::exists(root / ".quorin"));
}

TEST(WorkspaceWrite, ANamedPipeInPlaceOfTheFileFailsWithoutHanging) {
    test::TempHome home;
    const auto root = home.path() / "ws";
    fs::create_directories(root);
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(test::thrown([&] { workspace::write_contained(root, "pipe", "x"); }).kind(), error::Kind::Io);
}
