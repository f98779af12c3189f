// The package plan and the archive built from it.
#include "eng/eng_package.hpp"

#include "core/error.hpp"
#include "support/errors.hpp"
#include "support/name_forms.hpp"
#include "support/project_folder.hpp"
#include "support/temp_home.hpp"
#include "support/unprivileged.hpp"
#include "support/unzip.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"
#include "sys/zip.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorin;
namespace stdfs = std::filesystem;
using eng_package::EntryChange;
using eng_package::ExclusionReason;
using eng_package::PackageEntry;
using eng_package::PackageExclusion;
using eng_package::StarterMap;

namespace {

constexpr std::uint64_t MIB = 1'048'576;

struct Project : test::ProjectFolder {
    Project() : ProjectFolder{"R"} {}
    eng_package::PackagePlan plan(const StarterMap& starter = {}) const {
        return eng_package::plan_package(dir, "R", starter);
    }
};

std::string hash(const std::string& content) { return sys::digest::sha256_hex(content); }

std::vector<std::string> included_paths(const eng_package::PackagePlan& plan) {
    std::vector<std::string> out;
    for (const auto& e : plan.included) out.push_back(e.path);
    return out;
}

}  // namespace

TEST(EngPackagePlan, FiltersByTheFixedRules) {
    enum class Made { File, Folder, Link };
    // "included" means the name itself is packed; "walked" means a folder's content is.
    const struct { const char* name; Made made; const char* outcome; } cases[] = {
        {"main.py", Made::File, "included"},
        {"desktop.ini", Made::File, "system_file"},
        {".DS_Store", Made::File, "system_file"},
        {"Thumbs.db", Made::File, "system_file"},
        {".ds_store", Made::File, "included"},
        {".env", Made::File, "possible_secret"},
        {".ENV", Made::File, "possible_secret"},
        {".env.local", Made::File, "possible_secret"},
        {".env.", Made::File, "included"},
        {".env.example", Made::File, "included"},
        {".env.sample", Made::File, "included"},
        {".Env.Template", Made::File, "included"},
        {"id_rsa", Made::File, "possible_secret"},
        {"ID_ED25519", Made::File, "possible_secret"},
        {"credentials.json", Made::File, "possible_secret"},
        {"server.PEM", Made::File, "possible_secret"},
        {"a.pem", Made::File, "possible_secret"},
        {".pem", Made::File, "included"},
        {"cert.p12", Made::File, "possible_secret"},
        {"cert.pfx", Made::File, "possible_secret"},
        {"data.tar.gz", Made::File, "nested_archive"},
        {"lib.JAR", Made::File, "nested_archive"},
        {"pkg.whl", Made::File, "nested_archive"},
        {"old.7z", Made::File, "nested_archive"},
        {".zip", Made::File, "included"},
        {"zip", Made::File, "included"},
        {"build", Made::File, "included"},
        {"node_modules", Made::Folder, "ignored_folder"},
        {".git", Made::Folder, "ignored_folder"},
        {"__MACOSX", Made::Folder, "ignored_folder"},
        {"env", Made::Folder, "ignored_folder"},
        {"Build", Made::Folder, "walked"},
        {"Node_Modules", Made::Folder, "walked"},
        {"src", Made::Folder, "walked"},
        {"linked", Made::Link, "link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project p;
        switch (c.made) {
        case Made::File: p.file(c.name); break;
        case Made::Folder: p.file(std::string{c.name} + "/inner.txt"); break;
        case Made::Link: p.link(c.name, p.home.path()); break;
        }
        const auto plan = p.plan();
        const std::string outcome = c.outcome;
        if (outcome == "included") {
            EXPECT_EQ(included_paths(plan), std::vector<std::string>{c.name});
            EXPECT_TRUE(plan.excluded.empty());
        } else if (outcome == "walked") {
            EXPECT_EQ(included_paths(plan), std::vector<std::string>{std::string{c.name} + "/inner.txt"});
        } else {
            EXPECT_TRUE(plan.included.empty());
            ASSERT_EQ(plan.excluded.size(), 1u);
            EXPECT_EQ(eng_package::to_json(plan)["excluded"][0]["reason"], outcome);
            EXPECT_EQ(plan.excluded[0].path, c.made == Made::Folder ? std::string{c.name} + "/" : c.name);
        }
        EXPECT_TRUE(plan.problems.empty());
    }
}

TEST(EngPackagePlan, ListsAnIgnoredFolderOnceAtAnyDepthAndNeverEntersIt) {
    Project p;
    p.file("src/app/.venv/lib/site.py");
    p.file("src/app/.venv/pyvenv.cfg");
    p.file("src/app/main.py");
    p.link("node_modules", p.dir / "src");
    std::size_t entries = 0;
    eng_package::PackagePlan plan;
    plan.root = "R";
    eng_package::walk(p.dir, p.dir, {}, plan, entries);
    EXPECT_EQ(included_paths(plan), std::vector<std::string>{"src/app/main.py"});
    EXPECT_EQ(plan.excluded, (std::vector<PackageExclusion>{{"node_modules", ExclusionReason::Link},
                                                            {"src/app/.venv/", ExclusionReason::IgnoredFolder}}));
    // R's two entries, src, app, .venv and main.py: nothing inside .venv is counted.
    EXPECT_EQ(entries, 5u);

    eng_package::PackagePlan below;
    entries = 0;
    eng_package::walk(p.dir / "src", p.dir, {}, below, entries);
    EXPECT_EQ(included_paths(below), std::vector<std::string>{"src/app/main.py"});
}

TEST(EngPackagePlan, ComparesWithTheStarter) {
    Project p;
    p.file("quorin.json", "{}");
    p.file("same.py", "same");
    p.file("changed.py", "new text");
    p.file("added.py", "added");
    p.sized("big.bin", MIB + 1);
    p.file("dist/moved.py", "moved");
    p.link("linked.py", p.dir / "same.py");
    const StarterMap starter = {
        {"big.bin", hash("x")},  // never compared: too large
        {"changed.py", hash("old text")},
        {"deleted.py", hash("deleted")},
        {"dist/moved.py", hash("moved")},
        {"linked.py", hash("same")},
        {"quorin.json", hash("{}")},
        {"same.py", hash("same")},
    };
    const auto plan = p.plan(starter);
    EXPECT_EQ(plan.included, (std::vector<PackageEntry>{
                                 {"added.py", 5, EntryChange::Added},
                                 {"big.bin", MIB + 1, EntryChange::Modified},
                                 {"changed.py", 8, EntryChange::Modified},
                                 {"quorin.json", 2, EntryChange::Unchanged},
                                 {"same.py", 4, EntryChange::Unchanged},
                             }));
    EXPECT_EQ(plan.removed_from_starter, (std::vector<std::string>{"deleted.py", "dist/moved.py", "linked.py"}));
    EXPECT_EQ(plan.total_bytes, 5 + MIB + 1 + 8 + 2 + 4);
    EXPECT_EQ(plan.problems,
              std::vector<std::string>{"big.bin is larger than 1 MB. Remove large data or generated files."});
}

TEST(EngPackagePlan, HoldsEachLimitAtItsBoundAndRefusesOnePast) {
    const std::string root_and_slash = "R/";
    const struct {
        const char* label;
        std::function<void(const Project&)> make;
        std::vector<std::string> problems;
    } cases[] = {
        {"file of exactly 1 MiB", [](const Project& p) { p.sized("a.bin", MIB); }, {}},
        {"file one byte over 1 MiB", [](const Project& p) { p.sized("a.bin", MIB + 1); },
         {"a.bin is larger than 1 MB. Remove large data or generated files."}},
        {"path of exactly 240 bytes", [&](const Project& p) { p.file("d/" + std::string(240 - 2 - 2, 'n')); }, {}},
        {"path of 241 bytes", [&](const Project& p) { p.file("d/" + std::string(241 - 2 - 2, 'n')); },
         {"The path d/" + std::string(237, 'n') + " is too long."}},
        {"300 files",
         [](const Project& p) {
             for (int i = 0; i < 300; ++i) p.file("f" + std::to_string(i));
         },
         {}},
        {"301 files",
         [](const Project& p) {
             for (int i = 0; i < 301; ++i) p.file("f" + std::to_string(i));
         },
         {"The project has 301 files after caches are left out; the limit is 300."}},
        {"exactly 20 MiB in all",
         [](const Project& p) {
             for (int i = 0; i < 20; ++i) p.sized("f" + std::to_string(i), MIB);
         },
         {}},
        {"one byte over 20 MiB",
         [](const Project& p) {
             for (int i = 0; i < 20; ++i) p.sized("f" + std::to_string(i), MIB);
             p.file("tiny", "1");
         },
         {"The project is larger than 20 MB. Leave out virtual environments, caches and build output."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Project p;
        c.make(p);
        EXPECT_EQ(p.plan().problems, c.problems);
    }
}

TEST(EngPackagePlan, StopsTheWalkPastTwentyThousandEntries) {
    for (const std::size_t total : {std::size_t{20'000}, std::size_t{20'001}}) {
        SCOPED_TRACE(total);
        Project p;
        for (std::size_t i = 1; i < total; ++i) std::ofstream{p.dir / fmt::format("f{:05}", i)};
        p.file("zz.txt");  // the last entry of the walk
        std::size_t entries = 0;
        eng_package::PackagePlan walked;
        eng_package::walk(p.dir, p.dir, {}, walked, entries);
        EXPECT_EQ(entries, total);
        const auto plan = p.plan();
        const std::string too_many_files = "The project has 20000 files after caches are left out; the limit is 300.";
        if (total == 20'000) {
            EXPECT_EQ(plan.included.back().path, "zz.txt");
            EXPECT_EQ(plan.problems, std::vector<std::string>{too_many_files});
        } else {
            EXPECT_EQ(plan.included.back().path, "f20000") << "the walk stopped at the 20,001st entry";
            EXPECT_EQ(plan.problems, (std::vector<std::string>{"The project folder has more than 20000 entries. Remove "
                                                               "dependency or data folders and check again.",
                                                               too_many_files}));
        }
    }
}

TEST(EngPackagePlan, NamesTheLaterOfTwoFilesThatDifferOnlyByCase) {
    Project p;
    p.file("README.md");
    p.file("Readme.md");
    p.file("docs/A.txt");
    p.file("docs/a.txt");
    EXPECT_EQ(p.plan().problems, (std::vector<std::string>{"Two files differ only by letter case (Readme.md). Rename one.",
                                                           "Two files differ only by letter case (docs/a.txt). Rename one."}));
}

TEST(EngPackagePlan, AnEmptyFolderLeavesEveryStarterFileRemoved) {
    for (const bool with_manifest : {false, true}) {
        SCOPED_TRACE(with_manifest);
        Project p;
        StarterMap starter = {{"src/main.py", hash("m")}};
        if (with_manifest) starter["quorin.json"] = hash("{}");
        const auto plan = p.plan(starter);
        EXPECT_TRUE(plan.included.empty());
        EXPECT_TRUE(plan.excluded.empty());
        EXPECT_EQ(plan.total_bytes, 0u);
        EXPECT_EQ(plan.removed_from_starter.size(), starter.size());
        if (with_manifest)
            EXPECT_EQ(plan.problems, std::vector<std::string>{"quorin.json is missing from the top of the project "
                                                              "folder. Restore it from the starter."});
        else
            EXPECT_TRUE(plan.problems.empty());
        EXPECT_EQ(json::dump(eng_package::to_json(plan)),
                  with_manifest ? R"({"root":"R","included":[],"excluded":[],"removedFromStarter":["quorin.json","src/main.py"],"totalBytes":0,"problems":["quorin.json is missing from the top of the project folder. Restore it from the starter."]})"
                                : R"({"root":"R","included":[],"excluded":[],"removedFromStarter":["src/main.py"],"totalBytes":0,"problems":[]})");
    }
}

TEST(EngPackagePlan, AManifestReplacedByALinkIsMissing) {
    Project p;
    p.file("elsewhere.json", "{}");
    p.link("quorin.json", "elsewhere.json");
    EXPECT_EQ(p.plan({{"quorin.json", hash("{}")}}).problems,
              std::vector<std::string>{
                  "quorin.json is missing from the top of the project folder. Restore it from the starter."});
}

// A "\" used to be turned into "/", so a\b was packed as the different path a/b.
TEST(EngPackagePlan, KeepsNamesAsTheyAreAndRefusesThoseThatCannotBePacked) {
    Project p;
    p.file("a\\b.txt");
    p.file("c:d.txt");
    p.file("tab\there.txt");
    p.file("ok.txt");
    p.file("node_modules\\x/keep.txt");
    const auto plan = p.plan();
    EXPECT_EQ(included_paths(plan),
              (std::vector<std::string>{"a\\b.txt", "c:d.txt", "node_modules\\x/keep.txt", "ok.txt", "tab\there.txt"}));
    const auto refused = [](const std::string& path) {
        return "The name " + path +
               " cannot be packed (\\, : and control characters are not allowed). Rename it and check again.";
    };
    EXPECT_EQ(plan.problems, (std::vector<std::string>{refused("a\\b.txt"), refused("c:d.txt"),
                                                       refused("node_modules\\x/keep.txt"), refused("tab\there.txt")}));
    EXPECT_EQ(test::error_of([&] { eng_package::build_archive(p.dir, plan); }).rfind("execution error: The name a\\b.txt", 0),
              0u);
}

TEST(EngPackagePlan, ReportsNamesThatAreNotTextAndMakesTheRestOfThePlan) {
    Project p;
    p.file("good.txt");
    p.file("bad\xff.txt");
    p.file("folder\xfe/inner.txt");
    const auto plan = p.plan();
    EXPECT_EQ(included_paths(plan), std::vector<std::string>{"good.txt"});
    EXPECT_EQ(plan.problems, (std::vector<std::string>(2, "A file name in the project is not valid text. Rename it and check again.")));
}

TEST(EngPackagePlan, ListsProblemsInTheirOrder) {
    Project p;
    p.file("\xff");
    p.sized("B.bin", MIB + 1);
    p.file("b.bin");
    p.file(std::string(250, 'l'));
    for (int i = 0; i < 298; ++i) p.file("f/" + std::to_string(i));
    for (int i = 0; i < 20; ++i) p.sized("g/" + std::to_string(i), MIB);
    const auto plan = p.plan({{"quorin.json", hash("{}")}});
    EXPECT_EQ(plan.problems, (std::vector<std::string>{
                                 "A file name in the project is not valid text. Rename it and check again.",
                                 "B.bin is larger than 1 MB. Remove large data or generated files.",
                                 "Two files differ only by letter case (b.bin). Rename one.",
                                 "The path " + std::string(250, 'l') + " is too long.",
                                 "The project has 321 files after caches are left out; the limit is 300.",
                                 "The project is larger than 20 MB. Leave out virtual environments, caches and build output.",
                                 "quorin.json is missing from the top of the project folder. Restore it from the starter.",
                             }));
}

TEST(EngPackagePlan, FailsWhereTheFolderCannotBeRead) {
    Project p;
    EXPECT_EQ(test::error_of([&] { eng_package::plan_package(p.home.path() / "missing", "R", {}); }),
              "file not found: the project folder for this task (prepare it again from the setup step)");

    // An entry that a folder lists but whose metadata cannot be read used to drop out of
    // the package without a word.
    p.file("locked/secret-plan.txt");
    stdfs::permissions(p.home.path(), stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                          stdfs::perms::others_read | stdfs::perms::others_exec);
    stdfs::permissions(p.dir, stdfs::perms::all);
    stdfs::permissions(p.dir / "locked", stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
    const auto dir = p.dir;
    EXPECT_EQ(test::unprivileged([dir] { return test::error_of([&] { eng_package::plan_package(dir, "R", {}); }); }),
              "io error: Permission denied");
    // A folder that cannot be listed at all.
    stdfs::permissions(p.dir / "locked", stdfs::perms::none);
    EXPECT_EQ(test::unprivileged([dir] { return test::error_of([&] { eng_package::plan_package(dir, "R", {}); }); }),
              "io error: Permission denied");
    stdfs::permissions(p.dir / "locked", stdfs::perms::owner_all);
}

TEST(EngPackageArchive, PacksThePlanInOrderWithOneTime) {
    Project p;
    p.file("src/main.py", "print('hi')\n");
    p.file("README.md", std::string(100'000, 'r'));
    p.file("empty");
    stdfs::resize_file(p.dir / "empty", 0);
    p.file(".env", "SECRET=1");
    sys::time::ManualClock clock;
    clock.set_system(std::chrono::system_clock::from_time_t(1'740'821'415));  // 2025-03-01 09:30:15 UTC
    sys::time::install_clock(&clock);
    const auto plan = p.plan();
    const auto archive = eng_package::build_archive(p.dir, plan);
    sys::time::install_clock(nullptr);

    const auto entries = test::unzip(archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first.name, "R/README.md");
    EXPECT_EQ(entries[0].second, std::string(100'000, 'r'));
    EXPECT_EQ(entries[1].first.name, "R/empty");
    EXPECT_EQ(entries[2].first.name, "R/src/main.py");
    EXPECT_EQ(entries[2].second, "print('hi')\n");
    for (const auto& [entry, data] : entries) EXPECT_EQ(entry.mode, 0100644u) << entry.name;
    // Every central record carries 09:30:14 (two-second steps) on 2025-03-01.
    std::size_t found = 0;
    for (std::size_t at = archive.find("PK\x01\x02"); at != std::string::npos; at = archive.find("PK\x01\x02", at + 4)) {
        EXPECT_EQ(archive.substr(at + 10, 2), std::string("\x08\x00", 2));
        EXPECT_EQ(archive.substr(at + 12, 4), std::string("\xc7\x4b\x61\x5a", 4));
        ++found;
    }
    EXPECT_EQ(found, 3u);
}

// Both forms of a name stay two files with their own bytes, as Linux keeps them: neither
// is taken for a letter-case twin of the other.
TEST(EngPackageArchive, PacksNamesInEitherUnicodeFormByteForByte) {
    for (const auto& names : test::NAME_FORMS) {
        SCOPED_TRACE(names.size() == 2 ? "both" : names[0]);
        Project p;
        std::vector<std::string> paths;
        for (const auto& name : names) {
            p.file("src/" + name, name);
            paths.push_back("src/" + name);
        }
        const auto plan = p.plan();
        EXPECT_EQ(included_paths(plan), paths);
        EXPECT_EQ(plan.problems, std::vector<std::string>{});
        const auto entries = test::unzip(eng_package::build_archive(p.dir, plan));
        ASSERT_EQ(entries.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(entries[i].first.name, "R/src/" + names[i]);
            EXPECT_EQ(entries[i].second, names[i]);
        }
    }
}

TEST(EngPackageArchive, RefusesAPlanWithProblems) {
    Project p;
    p.file("a.txt");
    auto plan = p.plan();
    plan.problems = {"First problem.", "Second problem."};
    EXPECT_EQ(test::error_of([&] { eng_package::build_archive(p.dir, plan); }),
              "execution error: First problem. Second problem.");
}

TEST(EngPackageArchive, AnEmptyPlanGivesAnEmptyArchive) {
    Project p;
    const auto archive = eng_package::build_archive(p.dir, p.plan());
    EXPECT_TRUE(test::unzip(archive).empty());
}

// Files used to be read by path, whole: one that grew or became a link after planning
// was read to its end or followed out of the project.
TEST(EngPackageArchive, ReadsEachFileAsItIsNowWithinTheLimits) {
    const auto outside = [](const Project& p) {
        std::ofstream{p.home.path() / "outside.txt"} << "not the candidate's";
        return p.home.path() / "outside.txt";
    };
    const struct {
        const char* label;
        std::function<void(const Project&)> change;
        std::string outcome;
    } cases[] = {
        {"changed within the limit", [](const Project& p) { p.file("src/a.txt", "new content"); }, "packed"},
        {"grown to exactly 1 MiB", [](const Project& p) { p.sized("src/a.txt", MIB); }, "packed"},
        {"grown past 1 MiB", [](const Project& p) { p.sized("src/a.txt", MIB + 1); },
         "execution error: src/a.txt grew past 1 MB while packaging. Check the project again."},
        {"deleted", [](const Project& p) { stdfs::remove(p.dir / "src/a.txt"); }, "io error: No such file or directory"},
        {"swapped for a link",
         [&](const Project& p) {
             stdfs::remove(p.dir / "src/a.txt");
             p.link("src/a.txt", outside(p));
         },
         "execution error: src/a.txt is no longer a regular file. Check the project again."},
        {"folder swapped for a link",
         [&](const Project& p) {
             stdfs::rename(p.dir / "src", p.home.path() / "src-moved");
             p.link("src", p.home.path() / "src-moved");
         },
         "io error: Not a directory"},
        {"swapped for a pipe",
         [](const Project& p) {
             stdfs::remove(p.dir / "src/a.txt");
             ::mkfifo((p.dir / "src/a.txt").c_str(), 0644);
         },
         "execution error: src/a.txt is no longer a regular file. Check the project again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Project p;
        p.file("src/a.txt", "planned");
        const auto plan = p.plan();
        c.change(p);
        std::string outcome;
        try {
            const auto entries = test::unzip(eng_package::build_archive(p.dir, plan));
            outcome = entries.size() == 1 && entries[0].second == sys::fs::read_file(p.dir / "src/a.txt") ? "packed"
                                                                                                          : "wrong content";
        } catch (...) {
            outcome = error::from_current_exception().to_string();
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST(EngPackageArchive, RefusesAnArchiveOverFiveMebibytes) {
    // Content that does not compress: the archive is a little larger than its files.
    std::uint64_t x = 88172645463325252ull;
    const auto fill = [&](std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x);
        }
        return s;
    };
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) files.push_back(fill(MIB));
    const auto size_with = [&](std::size_t length) {
        sys::zip::Writer writer;
        for (int i = 0; i < 5; ++i)
            writer.add("R/n" + std::to_string(i), i < 4 ? files[i] : files[4].substr(0, length), {}, 0644);
        return writer.finish().size();
    };
    ASSERT_GT(size_with(MIB), 5 * MIB);

    // The last file trimmed until the archive comes out at exactly the limit, its size
    // found with the same writer (the size does not depend on the time).
    std::size_t length = MIB - (size_with(MIB) - 5 * MIB);
    for (int round = 0; round < 8 && size_with(length) != 5 * MIB; ++round) {
        const auto size = size_with(length);
        length = size > 5 * MIB ? length - (size - 5 * MIB) : length + (5 * MIB - size);
    }
    ASSERT_EQ(size_with(length), 5 * MIB);
    Project q;
    for (int i = 0; i < 5; ++i) q.file("n" + std::to_string(i), i < 4 ? files[i] : files[4].substr(0, length));
    EXPECT_EQ(eng_package::build_archive(q.dir, q.plan()).size(), 5 * MIB);
    q.file("n4", files[4].substr(0, length + 1));
    EXPECT_EQ(test::error_of([&] { eng_package::build_archive(q.dir, q.plan()); }),
              "execution error: The archive is larger than 5 MB. Leave out virtual environments, caches and build "
              "output.");
}
