#include "projects/collect_git.hpp"

#include "support/files.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

std::string layout_of(const collect::Located& located) {
    if (located.repository) return located.repository->layout;
    if (located.refusal) return (*located.refusal)["layout"].get<std::string>();
    return "none";
}

}  // namespace

TEST(CollectGit, MakesGitBlobIds) {
    EXPECT_EQ(collect::blob_oid("", collect::ObjectFormat::Sha1), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    EXPECT_EQ(collect::blob_oid("", collect::ObjectFormat::Sha256),
              "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813");
    // `printf 'hello\n' | git hash-object --stdin`
    EXPECT_EQ(collect::blob_oid("hello\n", collect::ObjectFormat::Sha1), "ce013625030ba8dba906f756967f9e9ca394464a");
    EXPECT_EQ(collect::blob_oid(std::string("a\0b", 3), collect::ObjectFormat::Sha1),
              collect::blob_oid(std::string("a\0b", 3), collect::ObjectFormat::Sha1));
    EXPECT_NE(collect::blob_oid(std::string("a\0b", 3), collect::ObjectFormat::Sha1),
              collect::blob_oid(std::string("a\0c", 3), collect::ObjectFormat::Sha1));
}

TEST(CollectGit, TrimsAndResolvesOnTheTextAlone) {
    EXPECT_EQ(collect::js_trim("\xef\xbb\xbf \t x y \xe3\x80\x80\n"), "x y");
    EXPECT_EQ(collect::js_trim("\xc2\xa0\xef\xbb\xbf"), "");
    EXPECT_EQ(collect::resolve_lexical("/a/b", "../../c/./d"), stdfs::path{"/c/d"});
    EXPECT_EQ(collect::resolve_lexical("/a/b", "../../../../x"), stdfs::path{"/x"});
    EXPECT_EQ(collect::resolve_lexical("/a/b", "/abs/../y"), stdfs::path{"/y"});
}

TEST(CollectGit, ReadsSmallRegularMetadataFilesOnly) {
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

TEST(CollectGit, LocatesTheRepositoryAndItsLayout) {
    test::TempHome home;
    const auto d = home.path();
    stdfs::create_directories(d / "top" / ".git");
    stdfs::create_directories(d / "top" / "a" / "b");
    auto found = collect::locate(d / "top" / "a" / "b");
    ASSERT_TRUE(found.repository);
    EXPECT_EQ(found.repository->work_tree, d / "top");
    EXPECT_EQ(found.repository->git_dir, d / "top" / ".git");
    EXPECT_EQ(found.repository->layout, "standard");

    // A checkout's private work-tree folder, named relatively with CRLF line ends.
    test::write_file(d / "main" / ".git" / "worktrees" / "wt" / "HEAD", "ref: refs/heads/x\n");
    test::write_file(d / "main" / ".git" / "worktrees" / "wt" / "commondir", "../..\n");
    test::write_file(d / "linked" / "wt" / ".git", "gitdir: ../../main/.git/worktrees/wt\r\n");
    found = collect::locate(d / "linked" / "wt");
    ASSERT_TRUE(found.repository);
    EXPECT_EQ(found.repository->layout, "worktree");
    EXPECT_EQ(found.repository->git_dir, d / "main" / ".git" / "worktrees" / "wt");
    EXPECT_EQ(collect::common_dir(*found.repository), d / "main" / ".git");

    test::write_file(d / "gitfile" / "real" / "HEAD", "ref: refs/heads/main\n");
    test::write_file(d / "gitfile" / "work" / ".git", "# comment\ngitdir:\ngitdir: " + (d / "gitfile" / "real").string() + "\n");
    found = collect::locate(d / "gitfile" / "work");
    EXPECT_EQ(layout_of(found), "gitfile");
    EXPECT_EQ(collect::common_dir(*found.repository), d / "gitfile" / "real");

    const struct {
        const char* name;
        std::string dot_git;  // the .git file's text
        const char* layout;
    } files[] = {
        {"empty-gitdir", "gitdir:   \n", "gitfile_unreadable"},
        {"no-gitdir", "nothing here\n", "gitfile_unreadable"},
        {"upper-case", "GITDIR: /x\n", "gitfile_unreadable"},
        {"missing-target", "gitdir: ../nowhere\n", "gitfile_target_missing"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        test::write_file(d / f.name / ".git", f.dot_git);
        EXPECT_EQ(layout_of(collect::locate(d / f.name)), f.layout);
    }
    stdfs::create_directories(d / "link-target");
    stdfs::create_directories(d / "symlinked");
    stdfs::create_directory_symlink(d / "link-target", d / "symlinked" / ".git");
    const auto refused = collect::locate(d / "symlinked");
    EXPECT_EQ(*refused.refusal, (json::Value{{"detail", ".git is a link; links are not followed."},
                                             {"layout", "symlinked_git_dir"},
                                             {"status", "unsupported"}}));
    EXPECT_EQ(json::dump(*refused.refusal),
              R"({"detail":".git is a link; links are not followed.","layout":"symlinked_git_dir","status":"unsupported"})");
}

TEST(CollectGit, SearchesTheFolderAndSixtyThreeAncestors) {
    test::TempHome home;
    const auto repo = home.path() / "repo";
    stdfs::create_directories(repo / ".git");
    auto folder = repo;
    for (int i = 0; i < 64; ++i) folder /= "l";
    stdfs::create_directories(folder);
    EXPECT_EQ(layout_of(collect::locate(folder)), "none");
    EXPECT_EQ(layout_of(collect::locate(folder.parent_path())), "standard");
}

TEST(CollectGit, ShowsTheOriginRemoteWithoutCredentials) {
    test::TempHome home;
    const auto repo = home.path() / "repo";
    const struct {
        std::string config;
        std::optional<std::string> remote;
    } cases[] = {
        {"[remote \"origin\"]\n\turl = https://user:secret@host/o/r.git\n", "https://host/o/r.git"},
        {"[remote \"origin\"]\n\turl = https://host/o/r@v2\n", "https://host/o/r@v2"},
        {"[remote \"origin\"]\n\turl = https://user:p@ss@host/x\n", "https://host/x"},
        {"[remote \"origin\"]\n\turl = https://token@host?q=a@b\n", "https://host?q=a@b"},
        {"[remote \"origin\"]\n\turl = https://token@host#a@b\n", "https://host#a@b"},
        {"[remote \"origin\"]\n\turl = ssh://git@host:22/o/r\n", "ssh://host:22/o/r"},
        {"[remote \"origin\"]\n\turl = git@host:o/r.git\n", "git@host:o/r.git"},
        {"[REMOTE \"ORIGIN\"]\r\n  URL=  https://host/a  \r\n", "https://host/a"},
        {"[remote \"origin\"]\n\tfetch = x\n\turl = one\n[remote \"other\"]\n\turl = two\n", "one"},
        {"[remote \"upstream\"]\n\turl = two\n", std::nullopt},
        {"[core]\n\turl = nope\n[remote \"origin\"]\n", std::nullopt},
        {"[remote \"origin\"] \n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        test::write_file(repo / ".git" / "config", c.config);
        EXPECT_EQ(collect::origin_remote(repo), c.remote);
    }
    EXPECT_EQ(collect::origin_remote(home.path() / "elsewhere"), std::nullopt);
}
