/*
 * Checks a reader of git configuration in two ways: against the git installed on the machine, and
 * against fixed answers where git would refuse a text or where several files are combined. For the
 * first, a text is written into a temporary home, listed by git, parsed in process, and the two
 * lists of "key=value" lines are compared. For the second, small trees of files are laid out under
 * that home and the last value of a key is looked up. Git's environment variables belong to the
 * whole process, so they are set or unset before the read that depends on them.
 */
#include "projects/git_config.hpp"

#include "support/files.hpp"
#include "support/git.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace quorin;
namespace stdfs = std::filesystem;

namespace {

// Order and repeated keys are kept, so a comparison of two such lists also notices a setting read
// twice, dropped or moved.
std::vector<std::string> listed(const std::vector<git_config::Setting>& settings) {
    std::vector<std::string> out;
    for (const auto& s : settings) out.push_back(s.key + "=" + s.value);
    return out;
}

// What the machine's git makes of a configuration file, as "key=value" lines; a setting
// without a value is "true", as git reads it for a boolean.
std::vector<std::string> git_listing(const stdfs::path& file) {
    std::vector<std::string> out;
    // With -z git ends an entry with a NUL and parts key from value with a newline, so a value
    // that holds "=" or a newline of its own still arrives whole.
    for (auto entry : test::git_z_output(file.parent_path(), "config -f '" + file.string() + "' --list -z")) {
        const auto newline = entry.find('\n');
        // Just the first newline is the separator: "a.k\none" becomes "a.k=one", and later
        // newlines stay part of the value.
        out.push_back(newline == std::string::npos ? entry + "=true" : entry.replace(newline, 1, "="));
    }
    return out;
}

// `text` written to `file` reads as the machine's git reads it.
void expect_read_as_git_reads(const stdfs::path& file, const std::string& text) {
    SCOPED_TRACE(text);
    test::write_file(file, text);
    const auto expected = git_listing(file);
    // An empty list from git would equal an empty list from the parser and prove nothing. The
    // assertion leaves this helper alone; the caller's loop goes on with its next text.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(listed(git_config::parse(text, file)), expected);
}

}  // namespace

// The forms git accepts read as git reads them; the machine's git is the judge.
TEST(GitConfig, ReadsSectionsKeysAndValuesAsGitDoes) {
    test::TempHome home;
    // Among the forms: section and key names in mixed case, a setting on the section's own line, a
    // subsection in quotes or after a dot, a byte order mark with CRLF lines and no final newline,
    // a value continued on the next line, and a key before the first section. "[core] bare"
    // followed by "[core]bare=false" must give two entries, core.bare=true and core.bare=false.
    const char* texts[] = {
        "[core]\n\texcludesFile = ~/.gitignore_global\n",
        "[Core]\nExcludesFile=x\n[CORE]\n  excludesfile   =   y  \n",
        "[core] bare\n[core]bare=false\n",
        "[remote \"Or\\\"i\\\\gin\"]\nurl = a\n[Section.Sub]\nk = v\n",
        "[a]\nk = \"  spaced  \" # comment\nl = one ; two\nm = a \t b\nn = \"x\\\"y\\\\z\\tq\\n\"\n",
        "[a]\nk = one\\\n  two\nl = \"#not a comment\"\n",
        "\xef\xbb\xbf[a]\r\nk = crlf\r\n; a comment\r\n# another\r\nl=2",
        "[a]\nk=\n[b \"\"]\nc = d\n",
        "[a]\nk-2 = dash\n",
        "k = before any section\n[a]\nj=2\n",
        "[core]\n\tworktree = ../../../Sub Folder\n",
        "[Core]\n\tWorkTree = \"a # b\" # comment\n",
        "[core]\n\tworktree = a\\\"b\\\\c\\tx ; comment\n",
        "[core]\n\tworktree = one \\\n two\n",
        "[core]\r\n\tfilemode = false\r\n",
        "[core]\n\tfilemode\n",
        "[core]\n\tfilemode = true\n[core]\n\tfilemode = false\n",
        "[submodule \"Lib \\\"x\\\"\"]\n\tignore = dirty\n",
        "[submodule.Lib]\n\tignore = all\n",
        "[remote \"origin\"]\n\tfilemode = false\n",
        "# [core]\n; filemode = false\n[a]\nk = 1\n",
        "[core] filemode = false\n",
    };
    for (const auto* text : texts) expect_read_as_git_reads(home.path() / "config", text);
}

// A NUL byte in a value was kept with what followed it, and a line continued after it
// pulled the next line in; git ends the value there, and a subsection's name too.
TEST(GitConfig, EndsAValueAtANulByteAsGitDoes) {
    using namespace std::string_literals;
    test::TempHome home;
    // The s suffix keeps a literal's full length; as a plain C string it would end at its first
    // NUL. In a new text, "\0" must not be followed directly by an octal digit, which would become
    // part of the same escape.
    const std::string texts[] = {
        "[a]\n\tk = one\0two\n\tl = 2\n"s,
        "[a]\n\tk = one\0two \\\n\tl = 2\nm = 3\n"s,
        "[a]\n\tk = \0\nl=2\n"s,
        "[a]\n\tk = \"quoted\0 # not a comment\" ; a comment\n\tl = 2\n"s,
        "[core]\n\tworktree = ../sub\0/../other\n\tbare = false\n"s,
        "[a \"x\0y\"]\n\tk = 1\n[b]\n\tl = 2\n"s,
        // What follows the NUL is still read: a quote it opens leaves a line git refuses.
        "[a]\nk = 1\nl = one\0\"two\nm = 3\n"s,
    };
    // The last text contains a refused line and still has to yield a non-empty listing, so it
    // counts on git printing the settings it read before the refusal.
    for (const auto& text : texts) expect_read_as_git_reads(home.path() / "config", text);
}

// git refuses the whole file at a bad line; the reader keeps what came before it.
TEST(GitConfig, StopsAtALineGitWouldRefuse) {
    // The bad lines are a line without a key, an unknown escape, a quote left open, a section
    // header left open and a key that starts with a digit. The good "m = 3" after some of them is
    // missing from the expected lists, because reading does not resume on the next line.
    const struct {
        const char* text;
        std::vector<std::string> settings;
    } cases[] = {
        {"[a]\nk = 1\n=bad\nl = 2\n", {"a.k=1"}},
        {"[a]\nk = 1\nl = x\\q\nm = 3\n", {"a.k=1"}},
        {"[a]\nk = 1\nl = \"open\nm = 3\n", {"a.k=1"}},
        {"[a\nk = 1\n", {}},
        {"[a]\nk = 1\n9 = 2\n", {"a.k=1"}},
        {"[core]\n\tfilemode = \"false\n\tsymlinks = false\n", {}},
        {"[core\n\tfilemode = false\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(listed(git_config::parse(c.text, "config")), c.settings);
    }
}

// An include takes effect where it stands. Reading main gives first, then more/extra gives second,
// then ~/home-part gives third, and after that main goes on with core.bare.
TEST(GitConfig, FollowsIncludesInPlaceAndLetsTheLastSettingWin) {
    test::TempHome home;
    const auto dir = home.path() / "conf";
    // The relative path more/extra is resolved against conf, the folder of the file that names it,
    // and not against the working directory.
    test::write_file(dir / "main", "[core]\nexcludesFile = first\n[include]\npath = more/extra\n[core]\nbare = true\n");
    test::write_file(dir / "more" / "extra", "[core]\nexcludesFile = second\n[include]\npath = ~/home-part\n");
    test::write_file(home.path() / "home-part", "[core]\nexcludesFile = third\n");
    // A file that includes itself stops at git's depth limit instead of going on forever.
    test::write_file(dir / "loop", "[a]\nk = x\n[include]\npath = loop\n");

    git_config::Config config;
    config.read(dir / "main");
    // Stops here when the key is missing, since the next lines dereference the pointer. The lookup
    // name is in lower case although the files write excludesFile.
    ASSERT_NE(config.last("core.excludesfile"), nullptr);
    EXPECT_EQ(config.last("core.excludesfile")->value, "third");
    // A setting remembers the file it stands in, two includes down, and not the file the reading
    // began with.
    EXPECT_EQ(config.last("core.excludesfile")->file, home.path() / "home-part");
    EXPECT_EQ(config.last("core.bare")->value, "true");
    EXPECT_EQ(config.last("core.worktree"), nullptr);

    git_config::Config looping;
    looping.read(dir / "loop");
    std::size_t count = 0;
    for (const auto& s : looping.settings()) count += s.key == "a.k";
    // The file is read once for itself and then ten times through its own include, which makes 11
    // settings of a.k.
    EXPECT_EQ(count, 11u);

    git_config::Config missing;
    // A file that does not exist adds no settings and is not an error.
    missing.read(dir / "none");
    EXPECT_TRUE(missing.settings().empty());
}

TEST(GitConfig, ReadsARepositorysFilesInGitsOrder) {
    test::TempHome home;
    const auto git_dir = home.path() / "repo" / ".git";
    const auto system = home.path() / "system";
    // The x.* keys differ from file to file, so looking one up tells whether that file was read at
    // all, even when its core.excludesFile has been overridden.
    test::write_file(system, "[core]\nexcludesFile = system\n[x]\nsystem = 1\n");
    test::write_file(home.path() / ".config" / "git" / "config", "[core]\nexcludesFile = xdg\n");
    test::write_file(home.path() / ".gitconfig", "[core]\nexcludesFile = home\n[x]\nhome = 1\n");
    test::write_file(git_dir / "config", "[x]\nlocal = 1\n");
    test::write_file(git_dir / "config.worktree", "[core]\nexcludesFile = worktree\n");
    ::setenv("GIT_CONFIG_SYSTEM", system.c_str(), 1);
    ::unsetenv("GIT_CONFIG_NOSYSTEM");
    ::unsetenv("GIT_CONFIG_GLOBAL");

    auto config = git_config::for_repository(git_dir, git_dir);
    // Four files set this key. The one in .gitconfig is read after the system's and the XDG one,
    // the repository's config does not set it, and config.worktree does not count yet.
    EXPECT_EQ(config.last("core.excludesfile")->value, "home");
    EXPECT_NE(config.last("x.system"), nullptr);
    EXPECT_NE(config.last("x.local"), nullptr);

    // The worktree file only when the repository turns it on.
    test::write_file(git_dir / "config", "[x]\nlocal = 1\n[extensions]\nworktreeConfig = true\n");
    EXPECT_EQ(git_config::for_repository(git_dir, git_dir).last("core.excludesfile")->value, "worktree");

    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", (home.path() / "global").c_str(), 1);
    // GIT_CONFIG_GLOBAL now names this file, which stands in for both user files, so x.home has to
    // disappear.
    test::write_file(home.path() / "global", "[x]\nglobal = 1\n");
    config = git_config::for_repository(git_dir, git_dir);
    // GIT_CONFIG_SYSTEM still names an existing file; GIT_CONFIG_NOSYSTEM wins over it.
    EXPECT_EQ(config.last("x.system"), nullptr);
    EXPECT_EQ(config.last("x.home"), nullptr);
    EXPECT_NE(config.last("x.global"), nullptr);
}

TEST(GitConfig, ReadsBooleansAsGitDoes) {
    // Words are compared without regard to case, and a number other than zero counts as true, a
    // negative one included.
    for (const char* yes : {"true", "TRUE", "yes", "On", "1", "-2"}) EXPECT_TRUE(git_config::is_true(yes)) << yes;
    for (const char* no : {"false", "no", "off", "0", "", "maybe", "1x"}) EXPECT_FALSE(git_config::is_true(no)) << no;
    // is_true folds an unreadable word into false, while boolean keeps the two apart: "no" is
    // false, "maybe" is no value.
    for (const char* unreadable : {"maybe", "1x", "tru"}) EXPECT_EQ(git_config::boolean(unreadable), std::nullopt) << unreadable;
    EXPECT_EQ(git_config::boolean("Yes"), true);
    EXPECT_EQ(git_config::boolean("2"), true);
    EXPECT_EQ(git_config::boolean("off"), false);

    // A setting that is missing, or that git could not take for a boolean, keeps the
    // default the caller gives; one without a value is true.
    const git_config::Config config{git_config::parse("[core]\n\tfilemode\n\tsymlinks = maybe\n\ttrustctime = 0\n", "config")};
    EXPECT_TRUE(config.flag("core.filemode", false));
    // The same unreadable setting is asked for with both defaults, so a fixed answer could not
    // pass.
    EXPECT_TRUE(config.flag("core.symlinks", true));
    EXPECT_FALSE(config.flag("core.symlinks", false));
    EXPECT_FALSE(config.flag("core.trustctime", true));
    EXPECT_TRUE(config.flag("core.checkstat", true));
}

// The section is matched at the front of the key and the name at its end, and what lies between is
// the subsection. That is how "submodule.a.b.path" gives "a.b", dot included.
TEST(GitConfig, TellsTheSubsectionOfAKey) {
    const struct {
        const char* key;
        const char* section;
        const char* name;
        // An empty subsection and none at all are different answers: "b..c" gives "",
        // "submodule.path" gives nullopt.
        std::optional<std::string_view> subsection;
    } cases[] = {
        {"submodule.lib.path", "submodule", "path", "lib"},
        {"submodule.Lib \"x\".ignore", "submodule", "ignore", "Lib \"x\""},
        {"submodule.a.b.path", "submodule", "path", "a.b"},
        {"filter.lfs.clean", "filter", "clean", "lfs"},
        {"b..c", "b", "c", ""},
        {"submodule.path", "submodule", "path", std::nullopt},
        {"submodule.lib.url", "submodule", "path", std::nullopt},
        {"submodules.lib.path", "submodule", "path", std::nullopt},
        {"submodule.libpath", "submodule", "path", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(git_config::subsection_of(c.key, c.section, c.name), c.subsection);
    }
    // A subsection keeps its case, as git keeps it: "lib" is not "Lib".
    const git_config::Config config{git_config::parse("[submodule \"lib\"]\n\tignore = dirty\n", "config")};
    EXPECT_EQ(config.last("submodule.Lib.ignore"), nullptr);
    EXPECT_NE(config.last("submodule.lib.ignore"), nullptr);
}

// The user's settings and the system's: a linked ~/.gitconfig is read, both user files
// count, GIT_CONFIG_GLOBAL replaces them, and the repository's own file comes last.
TEST(GitConfig, ReadsTheUsersAndTheSystemsSettingsBeforeTheRepositorys) {
    test::TempHome home;
    ::unsetenv("GIT_CONFIG_GLOBAL");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const auto git_dir = home.path() / "repo" / ".git";
    test::write_file(git_dir / "config", "[core]\n\tfilemode = true\n");
    test::write_file(home.path() / "dotfiles", "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n[core]\n\tfilemode = false\n");
    // The user's settings are reached through a link, as when dotfiles are kept elsewhere.
    stdfs::create_symlink(home.path() / "dotfiles", home.path() / ".gitconfig");
    test::write_file(home.path() / ".config" / "git" / "config", "[core]\n\tsymlinks = false\n");
    auto config = git_config::for_repository(git_dir, git_dir);
    EXPECT_EQ(config.last("filter.lfs.clean")->value, "git-lfs clean -- %f");
    EXPECT_EQ(config.last("core.filemode")->value, "true");
    EXPECT_EQ(config.last("core.symlinks")->value, "false");
    // With the repository's file emptied, the false from .gitconfig shows through, which proves it
    // had been read and overridden before.
    test::write_file(git_dir / "config", "");
    EXPECT_EQ(git_config::for_repository(git_dir, git_dir).last("core.filemode")->value, "false");

    ::setenv("GIT_CONFIG_GLOBAL", (home.path() / "other").c_str(), 1);
    test::write_file(home.path() / "other", "[core]\n\ttrustctime = false\n");
    ::unsetenv("GIT_CONFIG_NOSYSTEM");
    ::setenv("GIT_CONFIG_SYSTEM", (home.path() / "system").c_str(), 1);
    // Both this file and the user's set core.trustctime. The expected false is the user's, because
    // the system's file is read first.
    test::write_file(home.path() / "system", "[core]\n\tcheckstat = minimal\n\ttrustctime = true\n");
    config = git_config::for_repository(git_dir, git_dir);
    // The key stood in .gitconfig, which GIT_CONFIG_GLOBAL now replaces, and the repository's own
    // file is empty by this point.
    EXPECT_EQ(config.last("core.filemode"), nullptr);
    EXPECT_EQ(config.last("core.checkstat")->value, "minimal");
    EXPECT_EQ(config.last("core.trustctime")->value, "false");
}

// A repository's form comes from its own files only, includes not followed.
TEST(GitConfig, ReadsARepositorysFormatFromItsOwnFiles) {
    test::TempHome home;
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const auto git_dir = home.path() / "repo" / ".git";
    test::write_file(home.path() / ".gitconfig", "[core]\n\tbare = true\n");
    test::write_file(home.path() / "more", "[core]\n\tworktree = /elsewhere\n");
    // The extension stands in the repository's own file, so config.worktree counts, while the
    // include beside it must be left alone by the format reading.
    test::write_file(git_dir / "config", "[include]\n\tpath = ~/more\n[extensions]\n\tworktreeConfig = true\n");
    test::write_file(git_dir / "config.worktree", "[extensions]\n\tobjectFormat = sha256\n");
    const auto form = git_config::for_repository_format(git_dir, git_dir);
    EXPECT_EQ(form.last("core.bare"), nullptr);
    EXPECT_EQ(form.last("core.worktree"), nullptr);
    EXPECT_EQ(form.last("extensions.objectformat")->value, "sha256");
    // The ordinary reading of the same repository does follow the include.
    EXPECT_EQ(git_config::for_repository(git_dir, git_dir).last("core.worktree")->value, "/elsewhere");

    // Only the repository's own file turns the worktree file on, also for the settings.
    test::write_file(home.path() / "more", "[extensions]\n\tworktreeConfig = true\n");
    // Now the extension can be reached through the include alone, and config.worktree must stay
    // unread in both readings.
    test::write_file(git_dir / "config", "[include]\n\tpath = ~/more\n");
    EXPECT_EQ(git_config::for_repository_format(git_dir, git_dir).last("extensions.objectformat"), nullptr);
    EXPECT_EQ(git_config::for_repository(git_dir, git_dir).last("extensions.objectformat"), nullptr);
}

TEST(GitConfig, FindsTheExcludesFileAsGitDoes) {
    test::TempHome home;
    // The folder does not have to exist: it is just the base that a relative excludesFile is
    // joined to.
    const stdfs::path top = "/work/tree";
    auto file_of = [&](const char* text) { return git_config::excludes_file(git_config::Config{git_config::parse(text, "config")}, top); };
    EXPECT_EQ(file_of(""), home.path() / ".config" / "git" / "ignore");
    EXPECT_EQ(file_of("[core]\n\texcludesFile = ~/.gitignore_global\n"), home.path() / ".gitignore_global");
    EXPECT_EQ(file_of("[core]\n\texcludesFile = local-ignore\n"), top / "local-ignore");
    EXPECT_EQ(file_of("[core]\n\texcludesFile = /etc/ignore\n"), stdfs::path{"/etc/ignore"});
    // The later empty value wins and means no excludes file. Neither the earlier x nor the default
    // place is used instead.
    EXPECT_EQ(file_of("[core]\n\texcludesFile = x\n\texcludesFile =\n"), std::nullopt);
    ::setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
    EXPECT_EQ(file_of(""), stdfs::path{"/elsewhere/git/ignore"});
}

TEST(GitConfig, ExpandsPathsAsGitDoes) {
    test::TempHome home;
    EXPECT_EQ(git_config::expand_path("~/ignore"), home.path() / "ignore");
    EXPECT_EQ(git_config::expand_path("~"), home.path());
    EXPECT_EQ(git_config::expand_path("/etc/ignore"), stdfs::path{"/etc/ignore"});
    EXPECT_EQ(git_config::expand_path("relative/ignore"), stdfs::path{"relative/ignore"});
    EXPECT_EQ(git_config::expand_path(""), std::nullopt);
    EXPECT_EQ(git_config::expand_path("~no-such-user-here/x"), std::nullopt);
    // Holds where root's home folder is /root.
    EXPECT_EQ(git_config::expand_path("~root/x"), stdfs::path{"/root/x"});

    EXPECT_EQ(git_config::xdg_config_file("ignore"), home.path() / ".config" / "git" / "ignore");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    // An empty XDG_CONFIG_HOME counts as unset and does not lead to a path starting at "/git".
    EXPECT_EQ(git_config::xdg_config_file("ignore"), home.path() / ".config" / "git" / "ignore");
    ::setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
    EXPECT_EQ(git_config::xdg_config_file("ignore"), stdfs::path{"/elsewhere/git/ignore"});
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    // Without HOME and XDG_CONFIG_HOME there is nothing to build the path from, so the answer is
    // no path and not a relative one.
    EXPECT_EQ(git_config::xdg_config_file("ignore"), std::nullopt);
    EXPECT_EQ(git_config::expand_path("~/x"), std::nullopt);
}
