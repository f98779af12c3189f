#include "projects/collect_git.hpp"

#include "support/eventually.hpp"
#include "support/file_access.hpp"
#include "support/files.hpp"
#include "support/git.hpp"
#include "support/temp_home.hpp"
#include "sys/digest.hpp"
#include "sys/folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>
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

namespace {

std::string index_of(const stdfs::path& repo) { return test::read_file(repo / ".git" / "index"); }

// A repository with one commit of three files, one in a sub-folder.
stdfs::path committed_repo(const stdfs::path& where, const std::string& init_options = "") {
    test::write_file(where / "README.md", "hello\n");
    test::write_file(where / "src" / "main.c", "int main(void) { return 0; }\n");
    test::write_file(where / "src" / "deep" / "util.c", "int util(void) { return 1; }\n");
    test::git(where, "init -q " + init_options);
    test::git(where, "add -A");
    test::git(where, "commit -q -m first");
    return where;
}

json::Value info(const stdfs::path& folder, const std::vector<std::string>& selected = {},
                 const std::vector<std::string>& attributes = {}) {
    return collect::git_info(stdfs::canonical(folder), selected, attributes);
}

std::string reason_of(const json::Value& record) {
    const auto basis = record["dirtyBasis"].get<std::string>();
    const auto at = basis.find(" Not compared: ");
    if (at == std::string::npos) return "complete";
    EXPECT_TRUE(basis.ends_with('.'));
    return basis.substr(at + 15, basis.size() - at - 16);
}

constexpr const char* BASIS =
    "Working tree compared with the git index by reading files, without running git. Staged changes are not "
    "compared with HEAD, so a clean result is reported as unknown.";

}  // namespace

// The repository's form used to be read from the first line that named a key in any
// section, with quotes kept and only "true" for true; git reads it section by section,
// the last setting winning, from the repository's own files alone.
TEST(CollectGit, ReadsTheRepositoryFormatAsGitDoes) {
    test::TempHome home;
    const auto repo = home.path() / "repo";
    const auto git_dir = repo / ".git";
    const struct {
        const char* config;
        bool bare;
        bool reftable = false;
        bool sha256 = false;
        std::optional<std::string> worktree = std::nullopt;
    } cases[] = {
        {"[core]\n\tBare = TRUE\n", true},
        {"[core]\n\tbare = yes\n", true},
        {"[core]\n\tbare\n", true},
        {"[core]\n\tbare = \"true\" # quoted\n", true},
        {"[core]\n\tbare = true\n[core]\n\tbare = false\n", false},
        {"[a]\n\tbare = true\n", false},
        {"[core]\n\tbarex = true\n", false},
        {"\xc2\xa0\tbare\t=\x0c true", false},
        {"[extensions]\n\tobjectFormat = SHA256\n", false, false, true},
        {"[extensions]\n\trefStorage = reftable\n", false, true},
        {"[core]\n\tworktree = ../../../Sub Folder\n", false, false, false, "../../../Sub Folder"},
        {"[core]\n\tworktree =\n", false},
        {"[extensions]\n\tworktreeConfig = true\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        test::write_file(git_dir / "config", c.config);
        const auto form = collect::repository_format(git_dir, git_dir);
        EXPECT_EQ(form.bare, c.bare);
        EXPECT_EQ(form.reftable, c.reftable);
        EXPECT_EQ(form.objects == collect::ObjectFormat::Sha256, c.sha256);
        EXPECT_EQ(form.worktree, c.worktree);
    }

    // git itself agrees on what makes a work tree's repository bare, and reads core.bare
    // from config.worktree, never from an included file or the user's settings.
    test::git(repo, "init -q");
    auto is_bare = [&] { return test::git_output(repo, "rev-parse --is-bare-repository") == "true\n"; };
    const auto plain = test::read_file(git_dir / "config");
    test::write_file(home.path() / "bare.conf", "[core]\n\tbare = true\n");
    test::write_file(git_dir / "config", plain + "[include]\n\tpath = " + (home.path() / "bare.conf").string() + "\n");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    test::write_file(home.path() / ".gitconfig", "[core]\n\tbare = true\n");
    EXPECT_FALSE(is_bare());
    EXPECT_FALSE(collect::repository_format(git_dir, git_dir).bare);
    test::write_file(git_dir / "config", plain + "[extensions]\n\tworktreeConfig = true\n");
    test::write_file(git_dir / "config.worktree", "[core]\n\tbare = true\n");
    EXPECT_TRUE(is_bare());
    EXPECT_TRUE(collect::repository_format(git_dir, git_dir).bare);
    test::write_file(git_dir / "config", plain + "[core]\n\tbare = 1\n");
    EXPECT_TRUE(is_bare());
    EXPECT_TRUE(collect::repository_format(git_dir, git_dir).bare);
}

// A filter driver or core.fileMode set in the user's own git settings, where git lfs
// install writes its driver, went unseen.
TEST(CollectGit, ReadsTheUsersAndTheSystemsSettingsBeforeTheRepositorys) {
    test::TempHome home;
    ::unsetenv("GIT_CONFIG_GLOBAL");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const auto repo = committed_repo(home.path() / "repo");
    test::write_file(repo / ".gitattributes", "*.md filter=lfs\n");
    test::git(repo, "add .gitattributes");
    test::git(repo, "commit -q -m attributes");
    stdfs::permissions(repo / "src" / "main.c", stdfs::perms::owner_exec, stdfs::perm_options::add);
    EXPECT_EQ(info(repo)["trackedModified"], 1);

    // git init writes core.fileMode into the repository, where it wins over the user's.
    test::write_file(home.path() / "dotfiles" / "gitconfig", "[core]\n\tfilemode = false\n");
    stdfs::create_symlink(home.path() / "dotfiles" / "gitconfig", home.path() / ".gitconfig");
    EXPECT_EQ(info(repo)["trackedModified"], 1);
    // Without it the user's setting counts, read through a link as a dotfile manager leaves it.
    test::git(repo, "config --unset core.fileMode");
    EXPECT_EQ(info(repo)["trackedModified"], 0);

    // A driver with a command in the user's folder makes a changed file's bytes unknown.
    test::write_file(home.path() / ".config" / "git" / "config", "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n");
    test::write_file(repo / "README.md", "HELLO\n");
    EXPECT_EQ(reason_of(info(repo)), "content filters are configured in .gitattributes");
}

TEST(CollectGit, TellsHowGitConvertsAPathByItsAttributes) {
    using Conversion = collect::Attributes::Conversion;
    const struct {
        const char* top;     // the top folder's .gitattributes
        const char* nested;  // docs/.gitattributes
        const char* info;    // info/attributes
        bool autocrlf;
        const char* path;
        Conversion conversion;
    } cases[] = {
        {"", "", "", false, "a.txt", Conversion::None},
        {"", "", "", true, "a.txt", Conversion::AutoLineEnds},
        {"*.txt text\n", "", "", false, "a.txt", Conversion::LineEnds},
        {"*.txt text\n", "", "", false, "a.md", Conversion::None},
        {"*.txt text=auto\n", "", "", false, "docs/a.txt", Conversion::AutoLineEnds},
        {"*.txt text=auto eol=lf\n", "", "", false, "a.txt", Conversion::AutoLineEnds},
        {"*.txt crlf=auto\n", "", "", false, "a.txt", Conversion::AutoLineEnds},
        {"*.txt text=input\n", "", "", true, "a.txt", Conversion::LineEnds},
        {"*.txt crlf=input\n", "", "", true, "a.txt", Conversion::LineEnds},
        {"*.txt text eol=crlf\n", "", "", true, "a.txt", Conversion::LineEnds},
        {"*.txt eol=crlf\n", "", "", true, "a.txt", Conversion::LineEnds},
        {"*.txt eol=lf\n", "", "", false, "a.txt", Conversion::LineEnds},
        {"*.txt eol\n", "", "", false, "a.txt", Conversion::None},
        {"*.txt crlf\n", "", "", false, "a.txt", Conversion::LineEnds},
        {"*.txt -crlf\n", "", "", true, "a.txt", Conversion::None},
        {"*.txt text=other\n", "", "", true, "a.txt", Conversion::AutoLineEnds},
        {"*.txt -text eol=lf\n", "", "", false, "a.txt", Conversion::None},
        {"*.txt text\n*.txt !text\n", "", "", false, "a.txt", Conversion::None},
        {"*.txt text\n*.txt !text\n", "", "", true, "a.txt", Conversion::AutoLineEnds},
        {"*.txt binary\n", "", "", true, "a.txt", Conversion::None},
        {"*.txt binary text\n", "", "", false, "a.txt", Conversion::LineEnds},
        {"*.txt text binary\n", "", "", false, "a.txt", Conversion::None},
        {"*.txt binary\na.txt -binary\n", "", "", true, "a.txt", Conversion::AutoLineEnds},
        {"[attr]unix text eol=lf\n*.txt unix\n", "", "", false, "a.txt", Conversion::LineEnds},
        {"*.txt unix\n", "", "[attr]unix text eol=lf\n", false, "a.txt", Conversion::LineEnds},
        {"", "[attr]unix text\n*.txt unix\n", "", false, "docs/a.txt", Conversion::None},
        {"*.txt text\n", "*.txt -text\n", "", false, "docs/a.txt", Conversion::None},
        {"*.txt text\n", "*.txt -text\n", "", false, "a.txt", Conversion::LineEnds},
        {"", "", "*.txt -text\n", false, "docs/a.txt", Conversion::None},
        {"*.txt -text\n", "*.txt text\n", "*.txt -text\n", false, "docs/a.txt", Conversion::None},
        {"/a.txt text\n", "", "", false, "docs/a.txt", Conversion::None},
        {"docs/*.txt text\n", "", "", false, "docs/a.txt", Conversion::LineEnds},
        {"docs/ text\n", "", "", false, "docs/a.txt", Conversion::None},
        {"docs text\n", "", "", false, "docs/a.txt", Conversion::None},
        {"docs/** text\n", "", "", false, "docs/a.txt", Conversion::LineEnds},
        {"\"a b.txt\" text\n", "", "", false, "a b.txt", Conversion::LineEnds},
        {"!*.txt text\n", "", "", false, "a.txt", Conversion::None},
        {"  # *.txt text\n", "", "", false, "a.txt", Conversion::None},
        {"*.txt text\r\n", "", "", false, "a.txt", Conversion::LineEnds},
        {"*.txt filter=lfs\n", "", "", false, "a.txt", Conversion::Filter},
        {"*.txt filter=none\n", "", "", true, "a.txt", Conversion::AutoLineEnds},
        {"*.txt filter=lfs\na.txt -filter\n", "", "", false, "a.txt", Conversion::None},
        {"*.txt ident\n", "", "", false, "a.txt", Conversion::Filter},
        {"*.txt working-tree-encoding=UTF-16\n", "", "", false, "a.txt", Conversion::Filter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} | {} | {} | {}", c.top, c.nested, c.info, c.path));
        collect::Attributes attributes;
        attributes.set_autocrlf(c.autocrlf);
        attributes.set_filter_drivers({"lfs"});
        attributes.add("", c.top, true);
        attributes.add("docs", c.nested, false);
        attributes.add("", c.info, true);
        EXPECT_EQ(attributes.conversion(c.path), c.conversion);
    }
}

TEST(CollectGit, TellsSymbolicRefsAndWholeWords) {
    EXPECT_EQ(collect::symbolic_target("ref: refs/heads/main"), "refs/heads/main");
    EXPECT_EQ(collect::symbolic_target("ref:refs/heads/main"), "refs/heads/main");
    EXPECT_EQ(collect::symbolic_target("ref: refs/heads/a b"), std::nullopt);
    EXPECT_EQ(collect::symbolic_target("ref:   "), std::nullopt);
    EXPECT_EQ(collect::symbolic_target("Ref: refs/heads/main"), std::nullopt);
    EXPECT_TRUE(collect::has_word("*.psd filter=lfs", {"filter"}));
    EXPECT_FALSE(collect::has_word("*.c nofilter myfilter_x filter2", {"filter"}));
    EXPECT_TRUE(collect::has_word("filterx filter", {"filter"}));  // every occurrence is tried
    EXPECT_TRUE(collect::has_word("* -text", {"eol", "text"}));
    EXPECT_FALSE(collect::has_word("texts", {"text"}));
}

TEST(CollectGit, ResolvesLooseAndPackedRefs) {
    test::TempHome home;
    const auto g = home.path() / "git";
    const std::string a(40, 'a'), b(64, 'b'), c(40, 'c');
    test::write_file(g / "refs" / "heads" / "loose", a + "\n");
    test::write_file(g / "refs" / "heads" / "empty", "\n");
    test::write_file(g / "refs" / "heads" / "junk", "not an id\n");
    test::write_file(g / "refs" / "heads" / "upper", std::string(40, 'A') + "\n");
    test::write_file(g / "refs" / "heads" / "link", "ref: refs/heads/loose\n");
    test::write_file(g / "packed-refs", "# pack-refs with: peeled fully-peeled sorted \n" + b +
                                            " refs/heads/packed-longer\n" + "bad refs/heads/packed\n" + c +
                                            " refs/heads/packed\r\n^" + a + "\n");
    const struct {
        const char* name;
        std::optional<std::string> id;
        std::optional<std::string> error;
    } cases[] = {
        {"refs/heads/loose", a, std::nullopt},
        {"refs/heads/link", a, std::nullopt},
        {"refs/heads/packed", c, std::nullopt},
        {"refs/heads/packed-longer", b, std::nullopt},
        {"refs/heads/empty", std::nullopt, std::nullopt},
        {"refs/heads/missing", std::nullopt, std::nullopt},
        {"refs/heads/junk", std::nullopt, "loose ref is unreadable"},
        {"refs/heads/upper", std::nullopt, "loose ref is unreadable"},
        {"refs/heads/../x", std::nullopt, "ref name is not safe to read"},
        {"refs/heads/a b", std::nullopt, "ref name is not safe to read"},
        {"refs/", std::nullopt, "ref name is not safe to read"},
        {"heads/main", std::nullopt, "ref name is not safe to read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = collect::resolve_ref(g, g, c.name, 0);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(CollectGit, FollowsFiveSymbolicRefsButNotSix) {
    test::TempHome home;
    const auto g = home.path() / "git";
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 5; ++i)
        test::write_file(g / "refs" / "heads" / names[i], fmt::format("ref: refs/heads/{}\n", names[i + 1]));
    test::write_file(g / "refs" / "heads" / "f", std::string(40, '1'));
    EXPECT_EQ(collect::resolve_ref(g, g, "refs/heads/a", 0).id, std::string(40, '1'));
    test::write_file(g / "refs" / "heads" / "f", "ref: refs/heads/g\n");
    test::write_file(g / "refs" / "heads" / "g", std::string(40, '1'));
    EXPECT_EQ(collect::resolve_ref(g, g, "refs/heads/a", 0).error, "symbolic ref chain too deep");
}

// A branch kept only in a packed-refs file above 1 MiB used to show "no commits yet".
TEST(CollectGit, SearchesALargePackedRefsFileLineByLine) {
    test::TempHome home;
    const auto g = home.path() / "git";
    std::string packed = "# pack-refs with: peeled\n";
    for (int i = 0; packed.size() < 2 * collect::METADATA_LIMIT; ++i)
        packed += fmt::format("{} refs/tags/t{}\n", std::string(40, 'e'), i);
    packed += std::string(40, 'd') + " refs/heads/main";  // the last line has no line end
    test::write_file(g / "packed-refs", packed);
    test::write_file(g / "HEAD", "ref: refs/heads/main\n");
    const auto head = collect::read_head(g, g);
    ASSERT_TRUE(head.record);
    EXPECT_EQ((*head.record)["revision"], std::string(40, 'd'));
}

TEST(CollectGit, ReadsHead) {
    test::TempHome home;
    const auto g = home.path() / "git";
    const std::string id(40, '7');
    const struct {
        std::string head;
        std::string answer;
    } cases[] = {
        {"", "reason: HEAD is missing"},
        {id + "\n", R"({"kind":"detached","revision":"7777777777777777777777777777777777777777"})"},
        {std::string(40, 'A') + "\n", "reason: HEAD is unreadable"},
        {"ref: refs/heads/main\n", R"({"branch":"main","kind":"branch","revision":null})"},
        {"ref: refs/remotes/origin/x\n", R"({"branch":"refs/remotes/origin/x","kind":"branch","revision":null})"},
        {"ref: refs/heads/../../x\n", "reason: ref name is not safe to read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        test::write_file(g / "HEAD", c.head);
        const auto head = collect::read_head(g, g);
        EXPECT_EQ(head.record ? json::dump(*head.record) : "reason: " + head.reason, c.answer);
    }
}

TEST(CollectGit, ParsesIndexesOfEveryVersionAlike) {
    test::TempHome home;
    const auto repo = committed_repo(home.path() / "repo");
    const auto v2 = collect::parse_git_index(index_of(repo), collect::ObjectFormat::Sha1);
    ASSERT_FALSE(v2.error) << *v2.error;
    ASSERT_EQ(v2.entries.size(), 3u);
    EXPECT_EQ(v2.entries[0].path, "README.md");
    EXPECT_EQ(v2.entries[1].path, "src/deep/util.c");
    EXPECT_EQ(v2.entries[2].path, "src/main.c");
    EXPECT_EQ(v2.entries[0].object_id, collect::blob_oid("hello\n", collect::ObjectFormat::Sha1));
    EXPECT_EQ(v2.entries[0].mode, 0100644u);
    EXPECT_EQ(v2.entries[0].size, 6u);

    test::git(repo, "update-index --skip-worktree src/main.c");  // an extended flag makes it version 3
    const auto v3 = collect::parse_git_index(index_of(repo), collect::ObjectFormat::Sha1);
    ASSERT_FALSE(v3.error) << *v3.error;
    EXPECT_TRUE(v3.entries[2].skip_worktree);
    EXPECT_EQ(index_of(repo).substr(4, 4), std::string("\0\0\0\3", 4));

    test::git(repo, "update-index --no-skip-worktree src/main.c");
    test::git(repo, "update-index --index-version 4");
    const auto v4 = collect::parse_git_index(index_of(repo), collect::ObjectFormat::Sha1);
    ASSERT_FALSE(v4.error) << *v4.error;
    ASSERT_EQ(v4.entries.size(), v2.entries.size());
    for (std::size_t i = 0; i < v2.entries.size(); ++i) {
        EXPECT_EQ(v4.entries[i].path, v2.entries[i].path);
        EXPECT_EQ(v4.entries[i].object_id, v2.entries[i].object_id);
    }
}

namespace {

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An index of `version` with the given entries' raw bytes and extensions, and a zero checksum.
std::string index_bytes(std::uint32_t version, std::uint32_t count, const std::string& body) {
    return "DIRC" + be32(version) + be32(count) + body + std::string(20, '\0');
}

// One entry's fixed part with `flags`, then `rest` (extended flags, name, padding).
std::string entry_bytes(std::uint16_t flags, const std::string& rest) {
    std::string e(40, '\0');
    e.replace(24, 4, be32(0100644));
    e += std::string(20, '\x11');
    e += static_cast<char>(flags >> 8);
    e += static_cast<char>(flags & 0xff);
    return e + rest;
}

}  // namespace

TEST(CollectGit, RefusesDamagedIndexesWithTheirTexts) {
    const auto one = entry_bytes(1, std::string("a\0\0\0\0\0\0\0", 8));
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"too short", "DIRC" + be32(2), "index too short"},
        {"no signature", "DIRX" + be32(2) + be32(0) + std::string(20, '\0'), "not a git index"},
        {"version 5", index_bytes(5, 0, ""), "index version 5 is not supported"},
        {"version 1", index_bytes(1, 0, ""), "index version 1 is not supported"},
        {"200,001 entries", index_bytes(2, 200'001, ""), "index has too many entries"},
        {"an entry cut short", index_bytes(2, 1, one.substr(0, 50)), "index entry truncated"},
        {"a missing entry", index_bytes(2, 2, one), "index entry truncated"},
        {"extended flag in version 2", index_bytes(2, 1, entry_bytes(0x4001, std::string("\0\0a\0\0\0\0\0", 8))),
         "extended flag in a version 2 index"},
        {"extended flags cut short", index_bytes(3, 1, entry_bytes(0x4001, "")), "index entry truncated"},
        {"no NUL", index_bytes(2, 1, entry_bytes(1, "abc")), "index path not terminated"},
        {"a prefix longer than the path before", index_bytes(4, 1, entry_bytes(1, std::string("\x01" "a\0", 3))),
         "index path prefix is invalid"},
        {"a prefix number without its end", index_bytes(4, 1, entry_bytes(1, "\x80")), "index entry truncated"},
        {"no suffix", index_bytes(4, 1, entry_bytes(1, std::string("\0", 1))), "index path not terminated"},
        {"sparse", index_bytes(2, 0, "sdir" + be32(0)), "sparse index is not supported"},
        {"split", index_bytes(2, 0, "link" + be32(20) + std::string(20, '\0')), "split index is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = collect::parse_git_index(c.bytes, collect::ObjectFormat::Sha1);
        EXPECT_EQ(parsed.error.value_or("parsed"), c.error);
    }
    // Other extensions are passed over, whatever their length says.
    const auto tree = collect::parse_git_index(index_bytes(2, 1, one + "TREE" + be32(0xffffffff)), collect::ObjectFormat::Sha1);
    ASSERT_FALSE(tree.error);
    EXPECT_EQ(tree.entries.size(), 1u);
    // A SHA-256 index has 32-byte ids and checksum.
    const auto sha1_index = index_bytes(2, 1, one);
    EXPECT_EQ(collect::parse_git_index(sha1_index, collect::ObjectFormat::Sha256).error.value_or("parsed"),
              "index entry truncated");
}

// Every damaged index gives its entries or one of the parser's texts: never a crash, a
// hang or a read past its bytes (run under AddressSanitizer once, see the notes).
TEST(CollectGit, SurvivesARandomCorpusOfDamagedIndexes) {
    test::TempHome home;
    const auto repo = committed_repo(home.path() / "repo");
    std::vector<std::string> seeds{index_of(repo)};
    test::git(repo, "update-index --skip-worktree src/main.c");
    seeds.push_back(index_of(repo));
    test::git(repo, "update-index --no-skip-worktree src/main.c");
    test::git(repo, "update-index --index-version 4");
    seeds.push_back(index_of(repo));

    const std::set<std::string> texts{"index too short", "not a git index", "index has too many entries",
                                      "index entry truncated", "extended flag in a version 2 index",
                                      "index path prefix is invalid", "index path not terminated",
                                      "sparse index is not supported", "split index is not supported"};
    std::mt19937 random{20260101};
    std::size_t parsed = 0;
    for (int round = 0; round < 30'000; ++round) {
        std::string bytes = seeds[round % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 4) {
            case 0: bytes[random() % bytes.size()] = static_cast<char>(random()); break;
            case 1: bytes.resize(random() % (bytes.size() + 1)); break;
            case 2: bytes.insert(random() % (bytes.size() + 1), 1, static_cast<char>(random())); break;
            default: if (!bytes.empty()) bytes.erase(random() % bytes.size(), 1 + random() % 16); break;
            }
            if (bytes.empty()) bytes = "D";
        }
        // A copy of exactly the bytes, so that a read past them is a read past the buffer.
        const std::unique_ptr<char[]> exact{new char[bytes.size()]};
        std::copy(bytes.begin(), bytes.end(), exact.get());
        const auto result =
            collect::parse_git_index({exact.get(), bytes.size()}, round % 5 ? collect::ObjectFormat::Sha1
                                                                            : collect::ObjectFormat::Sha256);
        if (result.error) {
            const bool known = texts.contains(*result.error) || result.error->starts_with("index version ");
            ASSERT_TRUE(known) << *result.error;
        } else {
            ++parsed;
        }
    }
    EXPECT_GT(parsed, 0u);
}

TEST(CollectGit, ComparesTheWorkingTreeWithTheIndex) {
    test::TempHome home;
    const auto repo = committed_repo(home.path() / "repo");
    auto entries = collect::parse_git_index(index_of(repo), collect::ObjectFormat::Sha1).entries;
    auto compare = [&](std::string_view subdir = "", bool autocrlf = false) {
        collect::CompareRules rules;
        rules.attributes.set_autocrlf(autocrlf);
        return collect::compare_worktree(repo, entries, subdir, rules);
    };
    EXPECT_EQ(compare().modified, 0u);

    // A new time with the same content is unchanged once hashed.
    test::write_file(repo / "README.md", "hello\n");
    EXPECT_EQ(compare().modified, 0u);
    test::write_file(repo / "README.md", "hello\r\n");
    EXPECT_EQ(compare().modified, 1u);
    EXPECT_EQ(compare("", true).modified, 0u);
    EXPECT_EQ(compare("src").modified, 0u);  // only entries below the folder count

    stdfs::remove(repo / "src" / "main.c");
    EXPECT_EQ(compare("src").modified, 1u);
    stdfs::create_directories(repo / "src" / "main.c");  // a folder where a file was
    EXPECT_EQ(compare("src").modified, 1u);

    entries[1].stage = 2;  // a conflict counts once, whatever its stages
    entries.push_back(entries[1]);
    entries.back().stage = 3;
    EXPECT_EQ(compare("src/deep").modified, 1u);

    entries.push_back(entries[0]);
    entries.back().path = "../outside";
    entries.back().stage = 0;
    EXPECT_EQ(compare().stop, "index contains a path that is not safe to read");

    std::vector<collect::IndexEntry> many(20'001, entries[0]);
    EXPECT_EQ(collect::compare_worktree(repo, many, "", collect::CompareRules{}).stop,
              "too many tracked files to compare");
}

namespace {

// An entry for `relative` below `root` with the file's metadata as it is now.
collect::IndexEntry entry_for(const stdfs::path& root, const std::string& relative, std::string object_id) {
    const auto stat = sys::folder::stat_path(root / relative);
    collect::IndexEntry e;
    e.path = relative;
    e.object_id = std::move(object_id);
    e.mode = 0100644;
    e.size = static_cast<std::uint32_t>(stat.size);
    e.modified_seconds = static_cast<std::uint32_t>(stat.modified.count() / 1'000'000'000);
    e.modified_nanoseconds = static_cast<std::uint32_t>(stat.modified.count() % 1'000'000'000);
    e.changed_seconds = static_cast<std::uint32_t>(stat.changed.count() / 1'000'000'000);
    e.changed_nanoseconds = static_cast<std::uint32_t>(stat.changed.count() % 1'000'000'000);
    e.inode = static_cast<std::uint32_t>(stat.inode);
    e.user = stat.user;
    e.group = stat.group;
    return e;
}

// A sparse file of `size` bytes (nothing written), with its entry.
collect::IndexEntry sparse_entry(const stdfs::path& file, std::uint64_t size) {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return entry_for(file.parent_path(), file.filename().string(), std::string(40, '0'));
}

}  // namespace

// The index keeps a size modulo 2^32: an unchanged file of 4 GiB or more used to count
// as modified.
TEST(CollectGit, ComparesSizesModuloTwoToThe32) {
    test::TempHome home;
    const auto entry = sparse_entry(home.path() / "big.bin", (std::uint64_t{1} << 32) + 10);
    EXPECT_EQ(entry.size, 10u);
    const auto result =
        collect::compare_worktree(home.path(), {entry}, "", collect::CompareRules{});
    EXPECT_EQ(result.modified, 0u);
    EXPECT_FALSE(result.stop);
}

TEST(CollectGit, StopsBeforeHashingMoreThanItsBudget) {
    test::TempHome home;
    auto entry = sparse_entry(home.path() / "big.bin", 70u * 1024 * 1024);
    entry.modified_nanoseconds ^= 1;  // the same size at another time must be hashed
    EXPECT_EQ(
        collect::compare_worktree(home.path(), {entry}, "", collect::CompareRules{}).stop,
        "too many bytes to hash");
    // Another size is modified without being read.
    entry.size += 1;
    const auto other =
        collect::compare_worktree(home.path(), {entry}, "", collect::CompareRules{});
    EXPECT_EQ(other.modified, 1u);
    EXPECT_FALSE(other.stop);
}

TEST(CollectGit, DescribesTheRepositoryState) {
    test::TempHome home;
    const auto none = home.path() / "plain";
    stdfs::create_directories(none);
    EXPECT_EQ(json::dump(info(none)), R"({"status":"none"})");

    const auto repo = committed_repo(home.path() / "repo");
    const auto clean = info(repo);
    EXPECT_EQ(clean["status"], "ok");
    EXPECT_EQ(clean["dirty"], "unknown");
    EXPECT_EQ(clean["dirtyBasis"], BASIS);
    EXPECT_EQ(clean["worktreeVsIndex"], "matches");
    EXPECT_EQ(clean["layout"], "standard");
    EXPECT_EQ(clean["subdir"], "");
    EXPECT_EQ(clean["head"]["branch"], "main");
    EXPECT_EQ(clean["head"]["revision"].get<std::string>().size(), 40u);
    std::vector<std::string> keys;
    for (const auto& [k, _] : clean.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"dirty", "dirtyBasis", "head", "layout", "status", "subdir",
                                              "trackedModified", "untrackedIncluded", "worktreeVsIndex"}));

    test::write_file(repo / "src" / "main.c", "int main(void) { return 1; }\n");
    const auto edited = info(repo, {"README.md", "new.txt", "new.txt"});
    EXPECT_EQ(edited["dirty"], true);
    EXPECT_EQ(edited["trackedModified"], 1);
    EXPECT_EQ(edited["untrackedIncluded"], 2);  // a path given twice counts twice
    EXPECT_EQ(edited["worktreeVsIndex"], "differs");

    // Two levels down: only entries below count, and selected paths are below too.
    const auto deep = info(repo / "src" / "deep", {"util.c", "other.c"});
    EXPECT_EQ(deep["subdir"], "src/deep");
    EXPECT_EQ(deep["trackedModified"], 0);
    EXPECT_EQ(deep["untrackedIncluded"], 1);
}

TEST(CollectGit, GivesTheSameCountsForIndexVersionFourAndSha256) {
    test::TempHome home;
    const auto sha1 = committed_repo(home.path() / "sha1");
    const auto v4 = committed_repo(home.path() / "v4");
    test::git(v4, "update-index --index-version 4");
    const auto sha256 = committed_repo(home.path() / "sha256", "--object-format=sha256");
    for (const auto& repo : {sha1, v4, sha256}) test::write_file(repo / "README.md", "changed\n");
    for (const auto& repo : {sha1, v4, sha256}) {
        SCOPED_TRACE(repo.filename().string());
        const auto record = info(repo, {"README.md", "x"});
        EXPECT_EQ(reason_of(record), "complete");
        EXPECT_EQ(record["trackedModified"], 1);
        EXPECT_EQ(record["untrackedIncluded"], 1);
    }
    EXPECT_EQ(info(sha256)["head"]["revision"].get<std::string>().size(), 64u);
}

TEST(CollectGit, ReadsAFreshRepositoryWithoutCommits) {
    test::TempHome home;
    const auto repo = home.path() / "fresh";
    stdfs::create_directories(repo);
    test::git(repo, "init -q");
    test::write_file(repo / "a.txt", "a");
    const auto record = info(repo, {"a.txt"});
    EXPECT_EQ(reason_of(record), "complete");
    EXPECT_TRUE(record["head"]["revision"].is_null());
    EXPECT_EQ(record["untrackedIncluded"], 1);
    EXPECT_EQ(record["dirty"], true);
    EXPECT_EQ(info(repo)["dirty"], "unknown");

    // With a commit, no index is no longer normal.
    const auto committed = committed_repo(home.path() / "committed");
    stdfs::remove(committed / ".git" / "index");
    EXPECT_EQ(reason_of(info(committed)), "the index file is missing");
    stdfs::create_directories(committed / ".git" / "index");
    EXPECT_EQ(reason_of(info(committed)), "the index file is missing");
}

TEST(CollectGit, RefusesLayoutsItDoesNotFollow) {
    test::TempHome home;
    const auto bare = home.path() / "bare.git";
    stdfs::create_directories(bare);
    test::git(bare, "init -q --bare");
    test::write_file(bare / "index", "DIRC");
    // A folder inside a bare repository holds no ".git": the reader finds the repository
    // through a ".git" file that names it.
    test::write_file(home.path() / "uses-bare" / ".git", "gitdir: " + bare.string() + "\n");

    const auto reftable = committed_repo(home.path() / "reftable");
    auto config = test::read_file(reftable / ".git" / "config");
    test::write_file(reftable / ".git" / "config", config + "[extensions]\n\trefStorage = reftable\n");
    const auto reftable_dir = committed_repo(home.path() / "reftable-dir");
    stdfs::create_directories(reftable_dir / ".git" / "reftable");

    const auto relocated = committed_repo(home.path() / "relocated");
    test::git(relocated, "config core.worktree /elsewhere");

    const auto upper = committed_repo(home.path() / "upper");
    test::write_file(upper / ".git" / "HEAD", std::string(40, 'A') + "\n");

    const auto chain = committed_repo(home.path() / "chain");
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    test::write_file(chain / ".git" / "HEAD", "ref: refs/heads/a\n");
    for (int i = 0; i < 6; ++i)
        test::write_file(chain / ".git" / "refs" / "heads" / names[i],
                         fmt::format("ref: refs/heads/{}\n", i < 5 ? names[i + 1] : "main"));

    const struct {
        stdfs::path folder;
        const char* layout;
        const char* detail;
    } cases[] = {
        {home.path() / "uses-bare", "bare", "The repository is bare."},
        {reftable, "reftable", "Refs are stored in reftable format, which this reader does not parse."},
        {reftable_dir, "reftable", "Refs are stored in reftable format, which this reader does not parse."},
        {relocated, "core_worktree", "core.worktree relocates the working tree; it is not followed."},
        {upper, "head_unreadable", "HEAD is unreadable"},
        {chain, "head_unreadable", "symbolic ref chain too deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        EXPECT_EQ(info(c.folder), (json::Value{{"detail", c.detail}, {"layout", c.layout}, {"status", "unsupported"}}));
    }
}

TEST(CollectGit, ReadsLinkedWorkTreesAndGitFiles) {
    test::TempHome home;
    const auto repo = committed_repo(home.path() / "repo");
    test::git(repo, "worktree add -q ../wt");
    const auto wt = info(home.path() / "wt", {"README.md"});
    EXPECT_EQ(wt["layout"], "worktree");
    EXPECT_EQ(reason_of(wt), "complete");
    EXPECT_EQ(wt["untrackedIncluded"], 0);
    EXPECT_EQ(wt["head"]["branch"], "wt");

    const auto separate = home.path() / "separate";
    stdfs::create_directories(separate);
    test::git(separate, "init -q --separate-git-dir=" + (home.path() / "store.git").string());
    test::write_file(separate / "x", "x");
    test::git(separate, "add x");
    test::git(separate, "commit -q -m x");
    const auto gitfile = info(separate);
    EXPECT_EQ(gitfile["layout"], "gitfile");
    EXPECT_EQ(reason_of(gitfile), "complete");

    test::git(repo, "pack-refs --all");
    EXPECT_FALSE(stdfs::exists(repo / ".git" / "refs" / "heads" / "main"));
    EXPECT_EQ(info(repo)["head"]["revision"].get<std::string>().size(), 40u);
}

TEST(CollectGit, StopsAtContentFiltersAndIndexesItCannotRead) {
    test::TempHome home;
    // A file under a content filter stops the comparison once its bytes must be compared:
    // the same size at another time.
    const auto lfs = committed_repo(home.path() / "lfs");
    test::write_file(lfs / "src" / "image.psd", "picture\n");
    test::git(lfs, "add src/image.psd");
    test::git(lfs, "commit -q -m image");
    test::git(lfs, "config filter.lfs.clean 'git-lfs clean -- %f'");
    test::write_file(lfs / ".gitattributes", "# *.psd filter=lfs in a comment counts for nothing\n*.c text\n");
    test::write_file(lfs / "src" / "image.psd", "PICTURE\n");
    EXPECT_EQ(reason_of(info(lfs)), "complete");
    test::write_file(lfs / "src" / ".gitattributes", "*.psd filter=lfs diff=lfs merge=lfs -text\n");
    EXPECT_EQ(reason_of(info(lfs)), "complete");  // not handed in
    EXPECT_EQ(reason_of(info(lfs, {}, {"src/.gitattributes"})), "content filters are configured in .gitattributes");
    EXPECT_EQ(reason_of(info(lfs, {}, {"../lfs/src/.gitattributes"})), "complete");  // not a safe path

    const auto split = committed_repo(home.path() / "split");
    test::git(split, "update-index --split-index");
    EXPECT_EQ(reason_of(info(split)), "split index is not supported");

    const auto sparse = committed_repo(home.path() / "sparse");
    test::git(sparse, "sparse-checkout init --cone --sparse-index");
    test::git(sparse, "sparse-checkout set src");
    EXPECT_EQ(reason_of(info(sparse)), "sparse index is not supported");

    const auto damaged = committed_repo(home.path() / "damaged");
    test::write_file(damaged / ".git" / "index", "DIRC\0\0\0\x09");
    EXPECT_EQ(reason_of(info(damaged)), "index too short");

    // A large changed file stops the comparison before it is hashed.
    const auto big = committed_repo(home.path() / "big");
    const int fd = ::open((big / "big.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_EQ(::ftruncate(fd, 70 * 1024 * 1024), 0);
    ::close(fd);
    test::git(big, "add big.bin");
    test::git(big, "commit -q -m big");
    ::utimensat(AT_FDCWD, (big / "big.bin").c_str(), nullptr, 0);
    const struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (big / "big.bin").c_str(), later, 0), 0);
    const auto record = info(big);
    EXPECT_EQ(reason_of(record), "too many bytes to hash");
    EXPECT_EQ(record["trackedModified"], 0);
    EXPECT_EQ(record["worktreeVsIndex"], "unknown");
    EXPECT_EQ(record["head"]["branch"], "main");
}

TEST(CollectGit, TriesLineEndingsWhenTheRepositoryAsksForIt) {
    test::TempHome home;
    const auto repo = committed_repo(home.path() / "repo");
    test::write_file(repo / "README.md", "hello\r\n");
    EXPECT_EQ(info(repo)["trackedModified"], 1);
    test::git(repo, "config core.autocrlf input");
    EXPECT_EQ(info(repo)["trackedModified"], 0);
    test::git(repo, "config --unset core.autocrlf");
    test::write_file(repo / ".git" / "info" / "attributes", "* text=auto\n");
    EXPECT_EQ(info(repo)["trackedModified"], 0);
}

namespace {

// An entry for `relative` below `root` that matches the file as it is now.
collect::IndexEntry matching_entry(const stdfs::path& root, const std::string& relative) {
    return entry_for(root, relative, collect::blob_oid(test::read_file(root / relative), collect::ObjectFormat::Sha1));
}

}  // namespace

// The comparison reads files on several threads; what it finds is what a reading in
// index order finds, whichever stop comes first.
TEST(CollectGit, ComparesManyEntriesAsIfOneAfterTheOther) {
    test::TempHome home;
    const auto root = home.path() / "tree";
    std::vector<collect::IndexEntry> entries;
    for (int i = 0; i < 1500; ++i) {
        const auto relative = fmt::format("d{}/f{:04}", i / 100, i);
        test::write_file(root / relative, std::to_string(i));
        entries.push_back(matching_entry(root, relative));
    }
    auto compare = [&](const std::vector<collect::IndexEntry>& list) {
        return collect::compare_worktree(root, list, "", collect::CompareRules{});
    };
    EXPECT_EQ(compare(entries).modified, 0u);
    auto changed = entries;
    changed[1200].object_id = std::string(40, '0');
    changed[1200].modified_seconds += 1;
    changed[7].size += 1;
    EXPECT_EQ(compare(changed).modified, 2u);

    const auto big = sparse_entry(root / "big.bin", 70u * 1024 * 1024);
    auto unsafe = entries[0];
    unsafe.path = "a//b";
    auto stops = entries;
    stops[100] = big;
    stops[100].modified_seconds += 1;
    stops[1300] = unsafe;
    EXPECT_EQ(compare(stops).stop, "too many bytes to hash");
    std::swap(stops[100], stops[1300]);
    EXPECT_EQ(compare(stops).stop, "index contains a path that is not safe to read");
}

TEST(CollectGit, AFileBehindALinkedFolderCountsAsGone) {
    test::TempHome home;
    const auto root = home.path() / "tree";
    test::write_file(home.path() / "elsewhere" / "x", "x");
    stdfs::create_directories(root);
    stdfs::create_directory_symlink(home.path() / "elsewhere", root / "link");
    auto entry = matching_entry(home.path(), "elsewhere/x");
    entry.path = "link/x";
    EXPECT_EQ(collect::compare_worktree(root, {entry}, "", collect::CompareRules{}).modified,
              1u);
}

namespace {

std::vector<std::string> exclude_sources(const collect::GitExcludes& excludes) {
    std::vector<std::string> out;
    for (const auto& f : excludes.files) out.push_back(f.source + ": " + f.text);
    return out;
}

// The name as one word of shell text.
std::string shell_word(std::string_view name) {
    std::string out = "'";
    for (const char c : name) out += c == '\'' ? std::string{"'\\''"} : std::string(1, c);
    return out + "'";
}

void set_modified(const stdfs::path& path, struct timespec when) {
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct timespec modified_of(const stdfs::path& path) {
    struct ::stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mtim;
}

// New bytes written into the same file, its modification time put back (as cp -p and
// touch -r leave it).
void rewrite_keeping_time(const stdfs::path& path, const std::string& bytes) {
    const auto before = modified_of(path);
    {
        std::ofstream out{path, std::ios::binary | std::ios::trunc};
        out << bytes;
    }
    set_modified(path, before);
}

// New bytes in a new file renamed over the old one with its time (as rsync -t leaves it).
void replace_keeping_time(const stdfs::path& path, const std::string& bytes) {
    const auto before = modified_of(path);
    const auto fresh = path.string() + ".new";
    test::write_file(fresh, bytes);
    set_modified(fresh, before);
    stdfs::rename(fresh, path);
}

// A committed repository with a text file, a script, an executable and a link, and
// `attributes` as its .gitattributes when given. Its files were written an hour before
// the index, so that none is racily clean.
stdfs::path rich_repo(const stdfs::path& where, const std::string& attributes = "") {
    test::write_file(where / "notes.txt", "one\ntwo\n");
    test::write_file(where / "run.sh", "#!/bin/sh\necho hi\n");
    stdfs::permissions(where / "run.sh", stdfs::perms::owner_exec, stdfs::perm_options::add);
    stdfs::create_symlink("notes.txt", where / "link");
    if (!attributes.empty()) test::write_file(where / ".gitattributes", attributes);
    committed_repo(where);
    for (const auto& entry : stdfs::recursive_directory_iterator(where))
        if (entry.path().string().find("/.git") == std::string::npos) set_modified(entry.path(), {::time(nullptr) - 3600, 0});
    test::git(where, "update-index -q --refresh");
    return where;
}

}  // namespace

TEST(CollectGit, HandsTheListingTheRepositorysExcludeFiles) {
    test::TempHome home;
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const auto repo = home.path() / "repo";
    stdfs::create_directories(repo / "packages" / "app");
    test::git(repo, "init -q");
    test::write_file(repo / ".git" / "info" / "exclude", "# git's own comment\nsecret.txt\n");

    // Unset, core.excludesFile is git/ignore in the user's configuration folder.
    test::write_file(home.path() / ".config" / "git" / "ignore", "*.swp\n");
    auto excludes = collect::git_excludes(stdfs::canonical(repo));
    EXPECT_EQ(excludes.within, "");
    EXPECT_EQ(exclude_sources(excludes), (std::vector<std::string>{"core.excludesFile: *.swp\n",
                                                                   ".git/info/exclude: # git's own comment\nsecret.txt\n"}));
    EXPECT_EQ(collect::git_excludes(stdfs::canonical(repo / "packages" / "app")).within, "packages/app");

    // Set in ~/.gitconfig, through "~", and through a link, as dotfiles often are.
    test::write_file(home.path() / "dotfiles" / "ignore", "*.log\n");
    stdfs::create_symlink(home.path() / "dotfiles" / "ignore", home.path() / ".gitignore_global");
    test::write_file(home.path() / ".gitconfig", "[core]\n\texcludesFile = ~/.gitignore_global\n");
    EXPECT_EQ(exclude_sources(collect::git_excludes(stdfs::canonical(repo))).front(), "core.excludesFile: *.log\n");

    // The repository's own setting wins; a relative one is taken from the top of the work tree.
    test::write_file(repo / ".git" / "config", test::read_file(repo / ".git" / "config") + "[core]\n\texcludesfile = local-ignore\n");
    test::write_file(repo / "local-ignore", "build/\n");
    EXPECT_EQ(exclude_sources(collect::git_excludes(stdfs::canonical(repo / "packages"))).front(), "core.excludesFile: build/\n");

    // An empty setting turns the file off; a file over the limit, or a folder, is not read.
    test::write_file(repo / ".git" / "config", test::read_file(repo / ".git" / "config") + "[core]\n\texcludesfile =\n");
    EXPECT_EQ(collect::git_excludes(stdfs::canonical(repo)).files.size(), 1u);
    test::write_file(repo / ".git" / "info" / "exclude", std::string(collect::IGNORE_FILE_LIMIT + 1, '#'));
    EXPECT_TRUE(collect::git_excludes(stdfs::canonical(repo)).files.empty());

    // No repository, or a bare one: nothing.
    stdfs::create_directories(home.path() / "plain");
    EXPECT_TRUE(collect::git_excludes(stdfs::canonical(home.path() / "plain")).files.empty());
    test::write_file(repo / ".git" / "info" / "exclude", "secret.txt\n");
    test::write_file(repo / ".git" / "config", test::read_file(repo / ".git" / "config") + "[core]\n\tbare = true\n");
    EXPECT_TRUE(collect::git_excludes(stdfs::canonical(repo)).files.empty());
}

TEST(CollectGit, FindsTheExcludeFileOfWorkTreesAndSubmodules) {
    test::TempHome home;
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const auto repo = committed_repo(home.path() / "repo");
    test::write_file(repo / ".git" / "info" / "exclude", "from-main\n");
    test::git(repo, "worktree add -q ../wt");
    auto excludes = collect::git_excludes(stdfs::canonical(home.path() / "wt" / "src"));
    EXPECT_EQ(excludes.within, "src");
    EXPECT_EQ(exclude_sources(excludes), (std::vector<std::string>{".git/info/exclude: from-main\n"}));

    const auto other = committed_repo(home.path() / "other");
    test::git(repo, "-c protocol.file.allow=always submodule add -q " + other.string() + " lib");
    test::write_file(repo / ".git" / "modules" / "lib" / "info" / "exclude", "from-submodule\n");
    excludes = collect::git_excludes(stdfs::canonical(repo / "lib"));
    EXPECT_EQ(excludes.within, "");
    EXPECT_EQ(exclude_sources(excludes), (std::vector<std::string>{".git/info/exclude: from-submodule\n"}));
}

namespace {

// Waits until the file system stamps a change in a later second than every status-change
// time the repositories' indexes hold, writing `probe` to see its stamp.
void wait_for_a_later_second(const stdfs::path& probe, const std::vector<stdfs::path>& repos) {
    std::int64_t latest = 0;
    for (const auto& repo : repos)
        for (const auto& e : collect::parse_git_index(index_of(repo), collect::ObjectFormat::Sha1).entries)
            latest = std::max<std::int64_t>(latest, e.changed_seconds);
    ASSERT_TRUE(test::eventually([&] {
        test::write_file(probe, "tick");
        return std::chrono::duration_cast<std::chrono::seconds>(sys::folder::stat_path(probe).changed).count() > latest;
    }));
}

}  // namespace

// A mode change, a retargeted link and a change that kept size and time used to pass as
// unchanged; CRLF line ends used to be forgiven on every path once any attribute file
// named "text". Each case is checked against git's own answer first: `git status`, or
// for a path whose attributes make it text, the content view of `git diff`.
TEST(CollectGit, CountsWhatGitStatusCounts) {
    using Change = std::function<void(const stdfs::path&)>;
    const std::string covered = "*.sh text eol=lf\n";
    enum Oracle { Status, Diff };
    const struct {
        const char* name;
        std::string attributes;
        Change change;
        int modified;
        Oracle oracle = Status;
    } cases[] = {
        {"nothing changed", "", [](const stdfs::path&) {}, 0},
        {"chmod +x", "", [](const stdfs::path& r) { stdfs::permissions(r / "notes.txt", stdfs::perms::owner_exec, stdfs::perm_options::add); }, 1},
        {"chmod -x", "", [](const stdfs::path& r) { stdfs::permissions(r / "run.sh", stdfs::perms::owner_exec, stdfs::perm_options::remove); }, 1},
        {"chmod +x with core.fileMode false", "",
         [](const stdfs::path& r) {
             test::git(r, "config core.fileMode false");
             stdfs::permissions(r / "notes.txt", stdfs::perms::owner_exec, stdfs::perm_options::add);
         },
         0},
        {"the group's execute bit only", "", [](const stdfs::path& r) { stdfs::permissions(r / "notes.txt", stdfs::perms::group_exec, stdfs::perm_options::add); }, 0},
        {"a link retargeted", "",
         [](const stdfs::path& r) {
             stdfs::remove(r / "link");
             stdfs::create_symlink("run.sh", r / "link");
         },
         1},
        {"a link replaced by a file holding its target", "",
         [](const stdfs::path& r) {
             stdfs::remove(r / "link");
             test::write_file(r / "link", "notes.txt");
         },
         1},
        {"a link made again with its target", "",
         [](const stdfs::path& r) {
             stdfs::remove(r / "link");
             stdfs::create_symlink("notes.txt", r / "link");
         },
         0},
        {"a file replaced by a link", "",
         [](const stdfs::path& r) {
             stdfs::remove(r / "README.md");
             stdfs::create_symlink("notes.txt", r / "README.md");
         },
         1},
        {"cp -p: new bytes, the same size and time", "", [](const stdfs::path& r) { rewrite_keeping_time(r / "README.md", "HELLO\n"); }, 1},
        {"rsync -t: a new file of the same size and time", "", [](const stdfs::path& r) { replace_keeping_time(r / "README.md", "HELLO\n"); }, 1},
        {"touch -r: the same bytes written again", "", [](const stdfs::path& r) { replace_keeping_time(r / "README.md", "hello\n"); }, 0},
        {"cp -p with core.trustctime false: git trusts the times", "",
         [](const stdfs::path& r) {
             test::git(r, "config core.trustctime false");
             rewrite_keeping_time(r / "README.md", "HELLO\n");
         },
         0},
        {"rsync -t with core.checkStat minimal: git trusts size and time", "",
         [](const stdfs::path& r) {
             test::git(r, "config core.checkStat minimal");
             replace_keeping_time(r / "README.md", "HELLO\n");
         },
         0},
        {"a link as a file holding its target, core.symlinks false", "",
         [](const stdfs::path& r) {
             test::git(r, "config core.symlinks false");
             stdfs::remove(r / "link");
             test::write_file(r / "link", "notes.txt");
         },
         0},
        {"a link as a file holding another target, core.symlinks false", "",
         [](const stdfs::path& r) {
             test::git(r, "config core.symlinks false");
             stdfs::remove(r / "link");
             test::write_file(r / "link", "run.sh");
         },
         1},
        {"CRLF in a path no attribute covers", covered, [](const stdfs::path& r) { test::write_file(r / "notes.txt", "one\r\ntwo\r\n"); }, 1},
        {"CRLF in a covered path", covered, [](const stdfs::path& r) { test::write_file(r / "run.sh", "#!/bin/sh\r\necho hi\r\n"); }, 0, Diff},
        {"CRLF under core.autocrlf in a path that unsets text", "*.txt -text\n",
         [](const stdfs::path& r) {
             test::git(r, "config core.autocrlf input");
             test::write_file(r / "notes.txt", "one\r\ntwo\r\n");
         },
         1},
        {"CRLF in a path a macro makes text", "[attr]unix text eol=lf\n*.txt unix\n",
         [](const stdfs::path& r) { test::write_file(r / "notes.txt", "one\r\ntwo\r\n"); }, 0, Diff},
        {"CRLF under core.autocrlf in a binary path", "*.txt binary\n",
         [](const stdfs::path& r) {
             test::git(r, "config core.autocrlf true");
             test::write_file(r / "notes.txt", "one\r\ntwo\r\n");
         },
         1},
        {"CRLF in a path a later rule unsets again", "*.txt text\nnotes.txt -text\n",
         [](const stdfs::path& r) { test::write_file(r / "notes.txt", "one\r\ntwo\r\n"); }, 1},
    };
    test::TempHome home;
    std::vector<stdfs::path> repos;
    for (const auto& c : cases) repos.push_back(rich_repo(home.path() / fmt::format("case{}", repos.size()), c.attributes));
    // Every change comes in a later second than the index's records, as it does in life:
    // git compares status-change times in whole seconds.
    ASSERT_NO_FATAL_FAILURE(wait_for_a_later_second(home.path() / "clock", repos));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& repo = repos[n++];
        c.change(repo);
        if (c.oracle == Status) {
            ASSERT_EQ(test::git_modified_count(repo), c.modified);
        } else {
            ASSERT_EQ(test::git_output(repo, "--no-optional-locks diff --name-only"), "");
        }
        const auto record = info(repo);
        EXPECT_EQ(reason_of(record), "complete");
        EXPECT_EQ(record["trackedModified"], c.modified);
    }
}

// A CRLF file committed before ".gitattributes" made it text read as unchanged once
// touched: git hashes the LF its clean conversion gives, which is not the CRLF blob.
// text=auto and core.autocrlf keep CRLF the index already holds, and leave binary bytes.
TEST(CollectGit, ComparesCrlfFilesAsGitsCleanConversionDoes) {
    constexpr const char* CRLF = "one\r\ntwo\r\n";
    const struct {
        const char* name;
        const char* attributes;  // committed after the file
        const char* autocrlf;    // core.autocrlf, set after the commits
        std::string committed;
        std::string now;
        int modified;
    } cases[] = {
        {"text", "*.txt text\n", "", CRLF, CRLF, 1},
        {"eol=lf", "*.txt eol=lf\n", "", CRLF, CRLF, 1},
        {"text eol=crlf", "*.txt text eol=crlf\n", "", CRLF, CRLF, 1},
        {"crlf", "*.txt crlf\n", "", CRLF, CRLF, 1},
        {"text=auto", "*.txt text=auto\n", "", CRLF, CRLF, 0},
        {"core.autocrlf true", "", "true", CRLF, CRLF, 0},
        {"text=auto eol=lf", "*.txt text=auto eol=lf\n", "", CRLF, CRLF, 0},
        {"nothing", "", "", CRLF, CRLF, 0},
        {"text=auto, a lone CR makes the bytes binary", "*.txt text=auto\n", "", "a\rb\n", "a\rb\r\n", 1},
        {"core.autocrlf true, a NUL makes the bytes binary", "", "true", {"a\0b\n", 4}, {"a\0b\r\n", 5}, 1},
    };
    test::TempHome home;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto repo = home.path() / fmt::format("case{}", n++);
        test::write_file(repo / "f.txt", c.committed);
        test::git(repo, "init -q");
        test::git(repo, "add f.txt");
        test::git(repo, "commit -q -m crlf");
        if (*c.attributes) {
            test::write_file(repo / ".gitattributes", c.attributes);
            test::git(repo, "add .gitattributes");
            test::git(repo, "commit -q -m attributes");
        }
        if (*c.autocrlf) test::git(repo, std::string{"config core.autocrlf "} + c.autocrlf);
        test::write_file(repo / "f.txt", c.now);
        // Touched: a time the index does not hold, so that both git and the reader look at the bytes.
        set_modified(repo / "f.txt", {::time(nullptr) - 7200, 0});
        ASSERT_EQ(test::git_modified_count(repo), c.modified);
        const auto record = info(repo);
        EXPECT_EQ(reason_of(record), "complete");
        EXPECT_EQ(record["trackedModified"], c.modified);
    }
}

namespace {

// As test::git_modified_count, with the user's configuration of the test's HOME read.
int modified_count_with_user_config(const stdfs::path& repo) {
    int count = 0;
    for (const auto& entry : test::git_z_output(repo, "--no-optional-locks status --porcelain=v2 -z"))
        if ((entry.starts_with("1 ") || entry.starts_with("u ")) && entry.size() > 3 && entry[3] != '.') ++count;
    return count;
}

}  // namespace

// The user's attributes file was never read: with "*.bat text" there and a CRLF blob, git
// saw the file modified and the reader did not.
TEST(CollectGit, ReadsTheUsersAttributesFileBeforeTheRepositorys) {
    using Setup = std::function<void(const stdfs::path& home, const stdfs::path& repo)>;
    const auto xdg_file = [](const stdfs::path& home) { return home / ".config" / "git" / "attributes"; };
    const struct {
        const char* name;
        Setup setup;
        int modified;
    } cases[] = {
        {"nothing", [](const stdfs::path&, const stdfs::path&) {}, 0},
        {"the XDG default", [&](const stdfs::path& h, const stdfs::path&) { test::write_file(xdg_file(h), "*.bat text\n"); }, 1},
        {"core.attributesFile in the user's configuration",
         [](const stdfs::path& h, const stdfs::path&) {
             test::write_file(h / "attrs", "*.bat text\n");
             test::write_file(h / ".gitconfig", "[core]\n\tattributesFile = ~/attrs\n");
         },
         1},
        {"core.attributesFile relative to the work tree",
         [](const stdfs::path&, const stdfs::path& r) {
             test::write_file(r / "local-attributes", "*.bat text\n");
             test::git(r, "config core.attributesFile local-attributes");
         },
         1},
        {"core.attributesFile through a link",
         [](const stdfs::path& h, const stdfs::path&) {
             test::write_file(h / "dotfiles" / "attributes", "*.bat text\n");
             stdfs::create_symlink(h / "dotfiles" / "attributes", h / "attrs");
             test::write_file(h / ".gitconfig", "[core]\n\tattributesFile = ~/attrs\n");
         },
         1},
        {"core.attributesFile replaces the XDG default",
         [&](const stdfs::path& h, const stdfs::path&) {
             test::write_file(xdg_file(h), "*.bat text\n");
             test::write_file(h / ".gitconfig", "[core]\n\tattributesFile = ~/missing\n");
         },
         0},
        {"the repository's file comes after the user's",
         [&](const stdfs::path& h, const stdfs::path& r) {
             test::write_file(xdg_file(h), "*.bat text\n");
             test::write_file(r / ".git" / "info" / "attributes", "*.bat -text\n");
         },
         0},
        {"a macro in the user's file",
         [&](const stdfs::path& h, const stdfs::path&) { test::write_file(xdg_file(h), "[attr]crlf-text text\n*.bat crlf-text\n"); },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const auto repo = home.path() / "repo";
        test::write_file(repo / "run.bat", "one\r\ntwo\r\n");
        test::git(repo, "init -q");
        test::git(repo, "add run.bat");
        test::git(repo, "commit -q -m crlf");
        c.setup(home.path(), repo);
        set_modified(repo / "run.bat", {::time(nullptr) - 7200, 0});
        ASSERT_EQ(modified_count_with_user_config(repo), c.modified);
        const auto record = info(repo);
        EXPECT_EQ(reason_of(record), "complete");
        EXPECT_EQ(record["trackedModified"], c.modified);
    }
}

namespace {

// Gives `path`'s entry in the repository's index (version 2) the size 0, as git does to
// an entry it finds racily clean and changed whenever it writes the index, and makes the
// checksum again so that git reads the index too.
void record_size_zero(const stdfs::path& repo, const std::string& path) {
    auto bytes = index_of(repo);
    ASSERT_EQ(bytes.substr(0, 8), std::string("DIRC\0\0\0\2", 8));
    const auto count = collect::parse_git_index(bytes, collect::ObjectFormat::Sha1).entries.size();
    std::size_t at = 12;
    for (std::size_t i = 0;; ++i) {
        ASSERT_LT(i, count) << path << " is not in the index";
        const auto name = bytes.substr(at + 62, bytes.find('\0', at + 62) - at - 62);
        if (name == path) break;
        at += (62 + name.size() + 8) & ~std::size_t{7};  // one to eight NULs end the entry
    }
    bytes.replace(at + 36, 4, be32(0));
    const auto hex = sys::digest::sha1_hex(std::string_view{bytes}.substr(0, bytes.size() - 20));
    for (std::size_t i = 0; i < 20; ++i)
        bytes[bytes.size() - 20 + i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    test::write_file(repo / ".git" / "index", bytes);
}

}  // namespace

// A change that kept size, times and inode used to pass when the entry was written in
// the second of the index (racily clean), and an entry that git marked so by recording
// the size 0 used to count as modified once its bytes were back.
TEST(CollectGit, ComparesRacilyCleanEntriesByContent) {
    test::TempHome home;
    const auto repo = committed_repo(home.path() / "repo");
    // A time after the index's, as a file written in the same instant has.
    set_modified(repo / "README.md", {::time(nullptr) + 3600, 0});
    test::git(repo, "add README.md");
    test::git(repo, "config core.trustctime false");
    auto entries = collect::parse_git_index(index_of(repo), collect::ObjectFormat::Sha1).entries;
    ASSERT_EQ(entries[0].path, "README.md");
    ASSERT_EQ(entries[0].size, 6u);  // its bytes were the blob's when git wrote the index
    EXPECT_EQ(info(repo)["trackedModified"], 0);
    rewrite_keeping_time(repo / "README.md", "HELLO\n");
    ASSERT_EQ(test::git_modified_count(repo), 1);
    EXPECT_EQ(info(repo)["trackedModified"], 1);

    // Whether and when a git command writes the index is git's choice; the state it
    // leaves then is made here.
    ASSERT_NO_FATAL_FAILURE(record_size_zero(repo, "README.md"));
    entries = collect::parse_git_index(index_of(repo), collect::ObjectFormat::Sha1).entries;
    ASSERT_EQ(entries[0].size, 0u);
    ASSERT_EQ(test::git_modified_count(repo), 1);
    EXPECT_EQ(info(repo)["trackedModified"], 1);
    rewrite_keeping_time(repo / "README.md", "hello\n");
    ASSERT_EQ(test::git_modified_count(repo), 0);
    EXPECT_EQ(info(repo)["trackedModified"], 0);
}

// A branch that git allows but whose name holds "#", "+", "@", "$" or a letter beyond
// ASCII used to give "ref name is not safe to read" for the whole record.
TEST(CollectGit, ReadsEveryBranchNameGitAllows) {
    test::TempHome home;
    const auto repo = committed_repo(home.path() / "repo");
    const std::string names[] = {"fix/issue#123", "user+topic", "a@b", ",", "'", "$", "=", "\xc3\xbcn\xc3\xaf/\xe6\x97\xa5\xe6\x9c\xac", "@"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        ASSERT_NO_THROW(test::git(repo, "check-ref-format --branch " + shell_word(name)));
        test::git(repo, "checkout -q -b " + shell_word(name));
        const auto head = info(repo)["head"];
        EXPECT_EQ(head["branch"], name);
        EXPECT_EQ(head["revision"].get<std::string>().size(), 40u);
    }
    test::git(repo, "pack-refs --all");
    for (const auto& name : names) {
        SCOPED_TRACE("packed " + name);
        ASSERT_FALSE(stdfs::exists(repo / ".git" / "refs" / "heads" / name));
        test::git(repo, "checkout -q " + shell_word(name));
        EXPECT_EQ(info(repo)["head"]["branch"], name);
        EXPECT_EQ(reason_of(info(repo)), "complete");
    }
}

TEST(CollectGit, RefusesRefNamesGitRefuses) {
    test::TempHome home;
    const auto g = home.path() / "git";
    const std::string names[] = {"refs/heads/a..b", "refs/heads/x.lock", "refs/heads/.hidden", "refs/heads/a@{1}",
                                 "refs/heads/end.", "refs/heads/a~1", "refs/heads/a^", "refs/heads/a:b",
                                 "refs/heads/a?", "refs/heads/a*", "refs/heads/a[b", "refs/heads/a\\b",
                                 "refs/heads/tab\there", std::string("refs/heads/a\0b", 14), "refs/heads//x",
                                 "refs/heads/x/", "/refs/heads/x", "refs/heads/del\x7f"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(collect::is_safe_ref_name(name));
        EXPECT_EQ(collect::resolve_ref(g, g, name, 0).error, "ref name is not safe to read");
    }
}

// A folder under refs/heads that is a link to elsewhere used to be followed, and the id
// stored wherever it led was reported.
TEST(CollectGit, ReadsLooseRefsOnlyInsideTheGitFolder) {
    test::TempHome home;
    const auto g = home.path() / "git";
    const auto outside = home.path() / "outside";
    test::write_file(outside / "main", std::string(40, 'a') + "\n");
    stdfs::create_directories(g / "refs" / "heads");
    stdfs::create_directory_symlink(outside, g / "refs" / "heads" / "evil");
    stdfs::create_symlink(outside / "main", g / "refs" / "heads" / "linked");
    for (const char* name : {"refs/heads/evil/main", "refs/heads/linked"}) {
        SCOPED_TRACE(name);
        const auto r = collect::resolve_ref(g, g, name, 0);
        EXPECT_EQ(r.id, std::nullopt);
        EXPECT_EQ(r.error, std::nullopt);
    }
    // What the packed refs, inside the git folder, say still counts.
    test::write_file(g / "packed-refs", std::string(40, 'c') + " refs/heads/evil/main\n");
    EXPECT_EQ(collect::resolve_ref(g, g, "refs/heads/evil/main", 0).id, std::string(40, 'c'));
    test::write_file(g / "HEAD", "ref: refs/heads/evil/main\n");
    EXPECT_EQ((*collect::read_head(g, g).record)["revision"], std::string(40, 'c'));
}

// HEAD on a symbolic ref to another branch used to show the symbolic ref's own name.
TEST(CollectGit, ShowsTheBranchAtTheEndOfASymbolicChain) {
    test::TempHome home;
    const auto repo = committed_repo(home.path() / "repo");
    test::git(repo, "symbolic-ref refs/heads/alias refs/heads/main");
    test::git(repo, "symbolic-ref HEAD refs/heads/alias");
    ASSERT_NE(test::git_output(repo, "status --porcelain=v2 --branch").find("# branch.head main\n"), std::string::npos);
    const auto head = info(repo)["head"];
    EXPECT_EQ(head["branch"], "main");
    EXPECT_EQ(head["revision"], test::git_output(repo, "rev-parse HEAD").substr(0, 40));

    test::git(repo, "symbolic-ref refs/heads/alias refs/heads/unborn");
    EXPECT_EQ(json::dump(info(repo)["head"]), R"({"branch":"unborn","kind":"branch","revision":null})");
}

// A conflicted path used to count once per stage, and once more as untracked when it was
// selected.
TEST(CollectGit, CountsAConflictedPathOnce) {
    test::TempHome home;
    const auto repo = committed_repo(home.path() / "repo");
    test::git(repo, "checkout -q -b other");
    test::write_file(repo / "README.md", "theirs\n");
    test::git(repo, "commit -q -am theirs");
    test::git(repo, "checkout -q main");
    test::write_file(repo / "README.md", "ours\n");
    test::git(repo, "commit -q -am ours");
    EXPECT_THROW(test::git(repo, "merge -q other"), std::runtime_error);
    ASSERT_EQ(test::git_modified_count(repo), 1);
    const auto record = info(repo, {"README.md", "src/main.c"});
    EXPECT_EQ(record["trackedModified"], 1);
    EXPECT_EQ(record["untrackedIncluded"], 0);
}

namespace {

// `repo` with the committed repository at `sub` added as the submodule "sub".
void add_submodule(const stdfs::path& repo, const stdfs::path& sub) {
    test::git(repo, "submodule add -q " + shell_word(sub.string()) + " sub");
    test::git(repo, "commit -q -m sub");
}

}  // namespace

// A submodule was passed over: a new commit checked out in it, or a file changed or added
// in it, went unseen, while every file listed inside it counted as untracked.
TEST(CollectGit, CountsAChangedSubmoduleAsOnePath) {
    using Change = std::function<void(const stdfs::path&)>;
    const struct {
        const char* name;
        Change change;
        int modified;
    } cases[] = {
        {"nothing changed", [](const stdfs::path&) {}, 0},
        {"a new commit checked out",
         [](const stdfs::path& r) {
             test::write_file(r / "sub" / "README.md", "newer\n");
             test::git(r / "sub", "commit -q -am newer");
         },
         1},
        {"two files changed", [](const stdfs::path& r) {
             test::write_file(r / "sub" / "README.md", "changed\n");
             test::write_file(r / "sub" / "src" / "main.c", "changed\n");
         }, 1},
        {"a mode changed", [](const stdfs::path& r) { stdfs::permissions(r / "sub" / "README.md", stdfs::perms::owner_exec, stdfs::perm_options::add); }, 1},
        {"a file changed where .gitmodules ignores what is dirty",
         [](const stdfs::path& r) {
             test::git(r, "config -f .gitmodules submodule.sub.ignore dirty");
             test::git(r, "commit -q -am ignore");
             test::write_file(r / "sub" / "README.md", "changed\n");
         },
         0},
        {"a new commit where the configuration ignores it all",
         [](const stdfs::path& r) {
             test::git(r, "config submodule.sub.ignore all");
             test::write_file(r / "sub" / "README.md", "newer\n");
             test::git(r / "sub", "commit -q -am newer");
         },
         0},
        {"a file changed where diff.ignoreSubmodules ignores what is dirty",
         [](const stdfs::path& r) {
             test::git(r, "config diff.ignoreSubmodules dirty");
             test::write_file(r / "sub" / "README.md", "changed\n");
         },
         0},
        {"an untracked file", [](const stdfs::path& r) { test::write_file(r / "sub" / "src" / "new.c", "new\n"); }, 1},
        {"an untracked file its exclude file leaves out",
         [](const stdfs::path& r) {
             test::write_file(r / ".git" / "modules" / "sub" / "info" / "exclude", "*.log\n");
             test::write_file(r / "sub" / "logs" / "run.log", "log\n");
         },
         0},
        {"an untracked file its .gitignore leaves out, and an empty folder",
         [](const stdfs::path& r) {
             test::write_file(r / "sub" / "src" / ".gitignore", "*.o\n.gitignore\n");
             test::write_file(r / "sub" / "src" / "main.o", "o\n");
             stdfs::create_directories(r / "sub" / "empty");
         },
         0},
        {"an untracked file the user's excludes file leaves out",
         [](const stdfs::path& r) {
             test::write_file(stdfs::path{std::getenv("XDG_CONFIG_HOME")} / "git" / "ignore", "*.tmp\n");
             test::write_file(r / "sub" / "scratch.tmp", "tmp\n");
         },
         0},
        {"a repository nested in it", [](const stdfs::path& r) { committed_repo(r / "sub" / "nested"); }, 1},
        {"an untracked file where .gitmodules ignores untracked files",
         [](const stdfs::path& r) {
             test::git(r, "config -f .gitmodules submodule.sub.ignore untracked");
             test::git(r, "commit -q -am ignore");
             test::write_file(r / "sub" / "new.txt", "new\n");
         },
         0},
        {"not checked out", [](const stdfs::path& r) { test::git(r, "submodule deinit -q -f sub"); }, 0},
        {"its folder removed", [](const stdfs::path& r) { stdfs::remove_all(r / "sub"); }, 1},
    };
    test::TempHome home;
    const auto sub = committed_repo(home.path() / "sub-origin");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto repo = committed_repo(home.path() / fmt::format("case{}", n++));
        add_submodule(repo, sub);
        c.change(repo);
        ASSERT_EQ(test::git_modified_count(repo), c.modified);
        const auto record = info(repo, {"README.md", "sub/README.md", "sub/src/main.c"});
        EXPECT_EQ(reason_of(record), "complete");
        EXPECT_EQ(record["trackedModified"], c.modified);
        EXPECT_EQ(record["untrackedIncluded"], 0);
    }
}

// An ignore file that could not be read hid its whole folder from a submodule's
// untracked files; git passes over the file and still sees what is beside it.
TEST(CollectGit, SeesPastAnIgnoreFileItCannotRead) {
    test::TempHome home;
    const auto sub = committed_repo(home.path() / "sub-origin");
    const auto repo = committed_repo(home.path() / "repo");
    add_submodule(repo, sub);
    test::write_file(repo / "sub" / "src" / ".gitignore", "*.o\n");
    test::write_file(repo / "sub" / "src" / "new.c", "new\n");
    ASSERT_EQ(test::git_modified_count(repo), 1);
    if (!test::obey_file_permissions()) GTEST_SKIP() << "file permissions cannot be made to bind";
    stdfs::permissions(repo / "sub" / "src" / ".gitignore", stdfs::perms::none);
    const auto record = info(repo, {"README.md"});
    stdfs::permissions(repo / "sub" / "src" / ".gitignore", stdfs::perms::owner_all);
    EXPECT_EQ(reason_of(record), "complete");
    EXPECT_EQ(record["trackedModified"], 1);
}

// Linking a submodule's own folder used to be refused: git writes core.worktree into
// every submodule's configuration, pointing back at that folder.
TEST(CollectGit, ReadsASubmoduleLinkedOnItsOwn) {
    test::TempHome home;
    const auto sub = committed_repo(home.path() / "sub-origin");
    const auto repo = committed_repo(home.path() / "repo");
    add_submodule(repo, sub);
    ASSERT_NE(test::read_file(repo / ".git" / "modules" / "sub" / "config").find("worktree = "), std::string::npos);
    test::write_file(repo / "sub" / "README.md", "changed\n");
    const auto record = info(repo / "sub", {"README.md", "new.txt"});
    EXPECT_EQ(record["layout"], "gitfile");
    EXPECT_EQ(record["head"]["branch"], "main");
    EXPECT_EQ(reason_of(record), "complete");
    EXPECT_EQ(record["trackedModified"], 1);
    EXPECT_EQ(record["untrackedIncluded"], 1);
    EXPECT_EQ(info(repo / "sub" / "src")["subdir"], "src");

    // A core.worktree that names another folder still relocates the working tree.
    test::git(repo / "sub", "config core.worktree ../elsewhere");
    EXPECT_EQ(info(repo / "sub")["layout"], "core_worktree");
}

// Any attributes file that named a filter gave up the whole record, though git runs no
// filter whose driver has no command, and a file of a new size is modified whatever its
// filter makes of it.
TEST(CollectGit, StopsAtAContentFilterOnlyWhereGitWouldRunIt) {
    using Change = std::function<void(const stdfs::path&)>;
    const auto same_size = [](const stdfs::path& r) { test::write_file(r / "fr.po", "FRENCH\n"); };
    const struct {
        const char* name;
        std::string attributes;
        Change change;
        std::string reason;
        int modified;
    } cases[] = {
        {"a filter without a driver", "*.po filter=gettext-no-location\n", same_size, "complete", 1},
        {"a filter with a clean command", "*.po filter=strip\n",
         [&](const stdfs::path& r) {
             test::git(r, "config filter.strip.clean cat");
             same_size(r);
         },
         "content filters are configured in .gitattributes", 0},
        {"a filter with a clean command, a new size", "*.po filter=strip\n",
         [](const stdfs::path& r) {
             test::git(r, "config filter.strip.clean cat");
             test::write_file(r / "fr.po", "french, longer\n");
         },
         "complete", 1},
        {"a filter with a clean command, nothing changed", "*.po filter=strip\n",
         [](const stdfs::path& r) { test::git(r, "config filter.strip.clean cat"); }, "complete", 0},
        {"a filter unset again for the path", "*.po filter=strip\nfr.po -filter\n",
         [&](const stdfs::path& r) {
             test::git(r, "config filter.strip.clean cat");
             same_size(r);
         },
         "complete", 1},
        {"ident", "*.po ident\n", same_size, "content filters are configured in .gitattributes", 0},
        {"a working-tree encoding", "",
         [&](const stdfs::path& r) {
             test::write_file(r / ".gitattributes", "*.po working-tree-encoding=UTF-16\n");
             same_size(r);
         },
         "content filters are configured in .gitattributes", 0},
    };
    test::TempHome home;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto repo = home.path() / fmt::format("case{}", n++);
        test::write_file(repo / "fr.po", "french\n");
        set_modified(repo / "fr.po", {::time(nullptr) - 3600, 0});  // older than the index: not racily clean
        if (!c.attributes.empty()) test::write_file(repo / ".gitattributes", c.attributes);
        committed_repo(repo);
        c.change(repo);
        const auto record = info(repo);
        EXPECT_EQ(reason_of(record), c.reason);
        EXPECT_EQ(record["trackedModified"], c.modified);
        if (c.reason == "complete") {
            EXPECT_EQ(test::git_modified_count(repo), c.modified);
        }
    }
}
