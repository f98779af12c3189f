// The editor's file operations on a project folder: confinement, listing, reading and
// guarded saving, the activity lines and their log, hashing and the seal's comparison.
#include "attempt/sim_files.hpp"

#include "core/error.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "support/project_folder.hpp"
#include "support/unprivileged.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorin;
namespace stdfs = std::filesystem;
using eng_freeze::FrozenFile;
using sim_files::SimWrite;

namespace {

// Exactly this many bytes is the largest file the editor reads or saves. The tests probe the limit
// from both sides, with MIB accepted and MIB + 1 refused.
constexpr std::uint64_t MIB = 1'048'576;
// Compared as the whole message, so confine, write_in and project_root have to refuse with
// identical text.
constexpr const char* ESCAPE = "path escapes the workspace";

using Project = test::ProjectFolder;

// Keeps the order in which list_dir returned the files and does not sort, so every comparison
// against a literal list also checks the listing's order.
std::vector<std::string> listed(const sim_files::SimListing& listing) {
    std::vector<std::string> out;
    for (const auto& f : listing.files) out.push_back(f.path);
    return out;
}

// Looks at one level only and includes hidden names, which is how a leftover temporary shows up.
// directory_iterator gives no fixed order, so the names are sorted before they are compared.
std::vector<std::string> names_in(const stdfs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : stdfs::directory_iterator{folder}) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// --- confinement ------------------------------------------------------------------

TEST(SimFilesConfine, RefusesMalformedPathsAndAcceptsOrdinaryOnes) {
    Project p;
    p.file("notes.txt");
    p.file("src/app.py");
    // The length limit sits between 321 and 322 characters. A trailing dot or space is refused in
    // any component, as "folder /x" shows, while a leading dot is ordinary. Backslash, colon and
    // control characters are refused wherever the platform itself would allow them in a name.
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {"", false},
        {"/etc/hosts", false},
        {"a//b", false},
        {"a/./b", false},
        {"a/../b", false},
        {"..", false},
        {"a\\b", false},
        {"c:x", false},
        {"a\tb", false},
        {std::string(322, 'a'), false},
        {"src/main.py.", false},
        {"notes.", false},
        {"x ", false},
        {"folder /x", false},
        {"...", false},
        {".env", true},
        {".gitignore", true},
        {"src/.env", true},
        {"src/app.py", true},
        {std::string(321, 'a'), true},
        {"new/deeper/file.txt", true},
        // Below a regular file: the operation that follows fails on its own terms.
        {"notes.txt/x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // error_of gives "no error" when the call returns normally, so accepted and refused paths
        // go through the same comparison.
        const auto error = test::error_of([&] { sim_files::confine(p.dir, c.path); });
        EXPECT_EQ(error, c.accepted ? "no error" : ESCAPE);
    }
    // Neither "new" nor "new/deeper" exists here. Confining only computes the path under the root,
    // which lets a save create the folders afterwards.
    EXPECT_EQ(sim_files::confine(p.dir, "new/deeper/file.txt"), p.dir / "new" / "deeper" / "file.txt");
}

TEST(SimFilesConfine, RefusesEveryPathThroughALinkEvenOneThatStaysInside) {
    Project p;
    p.file("src/x.py");
    // The target is relative and stays inside the project, so a check that resolved the link and
    // compared prefixes would let it through. The rule is stricter: a link in any component is
    // refused.
    stdfs::create_symlink("src", p.dir / "lib");
    stdfs::create_symlink(p.home.path(), p.dir / "out");
    // A test for existence follows links and would report this one as absent, like a new file. It
    // has to be recognised as a link without following it.
    stdfs::create_symlink("nowhere", p.dir / "dangling");
    // The link is tried as the last component, above an existing file and above a name that does
    // not exist yet, because reading and creating must both be stopped.
    for (const auto* path : {"lib", "lib/x.py", "lib/new.py", "out/x", "dangling", "dangling/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(test::error_of([&] { sim_files::confine(p.dir, path); }), ESCAPE);
    }
}

TEST(SimFilesConfine, TakesARootThatIsALinkAndConfinesAgainstItsTarget) {
    Project p;
    p.file("src/x.py");
    const auto linked = p.home.path() / "linked";
    stdfs::create_symlink(p.dir, linked);
    // The result is built on the root as the caller gave it, not on the link's target. Only
    // components below the root fall under the ban on links.
    EXPECT_EQ(sim_files::confine(linked, "src/x.py"), linked / "src" / "x.py");
    EXPECT_EQ(sim_files::read_in(linked, "src/x.py").content, "x");
}

TEST(SimFilesConfine, AGoneRootIsNotFound) {
    Project p;
    const auto gone = p.home.path() / "gone";
    // The message speaks of the project folder and not of a.txt, so a lost project can be told
    // apart from a lost file.
    EXPECT_EQ(test::error_of([&] { sim_files::confine(gone, "a.txt"); }), "file not found: the project folder");
}

// --- project root -----------------------------------------------------------------

TEST(SimFilesProjectRoot, FindsTheRecordsFolderAndRefusesWhatIsNotThere) {
    test::EngHome eng;
    // The same id in two spellings. The record is stored under the lower-case one and looked up
    // with the upper-case one, so the lookup has to normalise the id before it touches the disk.
    const std::string id = "3F2A9C4E-1B7D-4E8A-9C6F-2D4B8A1E7C35";
    const std::string lower = "3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c35";
    EXPECT_EQ(test::error_of([&] { sim_files::project_root("not-an-id"); }), "file not found: engineering task");
    EXPECT_EQ(test::error_of([&] { sim_files::project_root(id); }),
              "file not found: the project folder for this task (download the starter first)");

    // With a record but no folder, the message loses its hint to download the starter. The three
    // refusals so far mean a malformed id, no record, and a record whose folder is gone.
    const auto record = test::record_for(lower);
    eng::save_local(record);
    EXPECT_EQ(test::error_of([&] { sim_files::project_root(id); }), "file not found: the project folder for this task");

    stdfs::create_directories(eng::planned_project_dir(lower, "starter"));
    const auto found = sim_files::project_root(id);
    // The lower-case id is handed back, so callers that build further paths from it reach the same
    // record and log however the id was typed.
    EXPECT_EQ(found.attempt_id, lower);
    EXPECT_EQ(found.root, eng::planned_project_dir(lower, "starter"));

    // The record is data on disk and its project_dir could name any place. "elsewhere" is not
    // created here, yet the answer is an escape and not "file not found", so the location is
    // judged before existence.
    auto moved = record;
    moved.project_dir = (eng.home.path() / "elsewhere").string();
    eng::save_local(moved);
    EXPECT_EQ(test::error_of([&] { sim_files::project_root(id); }), ESCAPE);
}

// --- listing ----------------------------------------------------------------------

TEST(SimFilesList, LeavesOutIgnoredFoldersTemporariesAndLinks) {
    // Each folder is placed below src and holds one file, so the names must be recognised at any
    // depth and not only directly under the root.
    Project p;
    for (const auto* folder : {".git", ".idea", ".venv", "__pycache__", ".mypy_cache", ".ruff_cache", ".pytest_cache",
                               ".vscode", "venv", "node_modules", "__MACOSX", "env", "dist", "build", ".tox", ".eggs"})
        p.file(std::string{"src/"} + folder + "/inside.txt");
    p.file("node_modules/left-pad/index.js");
    p.file("build");  // a file with an ignored folder's name
    p.file("Build/x.txt");  // names are compared exactly
    p.file("notes.md");
    // Three shapes of temporary name: without the leading dot, with it, and with sixteen hex
    // digits. What they share is the suffix, and that alone keeps them out of the listing.
    p.file("notes.md.quorin-save");
    p.file(".notes.md.quorin-save");
    p.file(".notes.md.0123456789abcdef.quorin-save");
    p.file(".env");
    p.file(".github/workflows/ci.yml");
    // This pair fixes the sort key. As whole paths, "a-b/x" comes before "a/y" because '-' (0x2D)
    // is below '/' (0x2F). Sorting folder by folder would put "a" before "a-b" and reverse them.
    p.file("a-b/x");
    p.file("a/y");
    // Links to files and to folders are left out, and so is the pipe made below. Only regular
    // files may be listed, as opening a pipe that has no writer would block the reader.
    stdfs::create_symlink("notes.md", p.dir / "link-to-file");
    stdfs::create_symlink("src", p.dir / "link-to-folder");
    ::mkfifo((p.dir / "pipe").c_str(), 0600);

    const auto listing = sim_files::list_dir(p.dir);
    // Leaving entries out by rule is not truncation. The flag is kept for a walk that stopped
    // early.
    EXPECT_FALSE(listing.truncated);
    EXPECT_EQ(listed(listing), (std::vector<std::string>{".env", ".github/workflows/ci.yml", "Build/x.txt", "a-b/x",
                                                         "a/y", "build", "notes.md"}));
}

TEST(SimFilesList, ReportsSizesAndModificationTimes) {
    Project p;
    p.file("a.txt", "hello");
    p.file("old.txt");
    // utimensat takes the access time first and the modification time second. 1,700,000,000 s and
    // 500,000,000 ns become 1,700,000,000 * 1000 + 500 = 1,700,000,000,500 ms, so the fraction
    // must survive the conversion.
    const struct ::timespec half[2] = {{1'700'000'000, 500'000'000}, {1'700'000'000, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (p.dir / "a.txt").c_str(), half, 0), 0);
    // Ten seconds before the epoch. The reported time is unsigned, so such a file has to come out
    // as 0 and not wrap round to a huge number.
    const struct ::timespec before[2] = {{-10, 0}, {-10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (p.dir / "old.txt").c_str(), before, 0), 0);

    const auto listing = sim_files::list_dir(p.dir);
    ASSERT_EQ(listing.files.size(), 2u);
    EXPECT_EQ(listing.files[0].bytes, 5u);
    EXPECT_EQ(listing.files[0].mtime_ms, 1'700'000'000'500u);
    EXPECT_EQ(listing.files[1].mtime_ms, 0u);
    // Fixes the JSON exactly, including key order and the spelling "mtimeMs". old.txt has one byte
    // because the helper writes "x" when no content is given.
    EXPECT_EQ(json::dump(sim_files::to_json(listing)),
              R"({"files":[{"path":"a.txt","bytes":5,"mtimeMs":1700000000500},{"path":"old.txt","bytes":1,"mtimeMs":0}],"truncated":false})");
}

TEST(SimFilesList, AnEmptyFolderListsNothing) {
    Project p;
    EXPECT_EQ(json::dump(sim_files::to_json(sim_files::list_dir(p.dir))), R"({"files":[],"truncated":false})");
}

TEST(SimFilesList, TruncatesOnlyWhenAnEntryIsLeftAfterTwoThousandFiles) {
    const struct {
        const char* extra;  // one more entry after the 2,000 files, or none
        bool truncated;
    } cases[] = {{nullptr, false}, {"zz-file", true}, {"zz-folder/", true}, {"zz-link", true}, {"node_modules/", true}};
    // Each extra name sorts after "f1999", so the walk meets it with 2,000 files already listed. A
    // link, an empty folder or an ignored folder would add no file, yet each sets the flag: any
    // further entry counts, not just a further file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra ? c.extra : "(nothing more)");
        Project p;
        // The zero padding makes byte order equal numeric order, f0000 to f1999, which keeps the
        // extra entry last.
        for (int i = 0; i < 2'000; ++i) p.file(fmt::format("f{:04}", i));
        if (c.extra) {
            const std::string extra = c.extra;
            if (extra == "zz-link") stdfs::create_symlink("f0000", p.dir / extra);
            else if (extra.back() == '/') stdfs::create_directories(p.dir / extra);
            else p.file(extra);
        }
        const auto listing = sim_files::list_dir(p.dir);
        EXPECT_EQ(listing.files.size(), 2'000u);
        EXPECT_EQ(listing.truncated, c.truncated);
    }
}

TEST(SimFilesList, StopsAtTheTwentyThousandthEntry) {
    Project p;
    // 19,998 entries that are not listed, then two files: the first is the 19,999th
    // entry and is listed, the second reaches 20,000 and stops the walk.
    stdfs::create_directories(p.dir / "a");
    // The folder itself is an entry, so 1 + 19,997 = 19,998. Skipped temporaries count too: the
    // limit bounds the work of the walk, not the length of the result.
    for (int i = 0; i < 19'997; ++i) p.file(fmt::format("a/{:05}.quorin-save", i));
    p.file("b1");
    p.file("b2");
    const auto listing = sim_files::list_dir(p.dir);
    // One listed file is far below the limit of 2,000, so the flag can only come from the limit on
    // entries.
    EXPECT_TRUE(listing.truncated);
    EXPECT_EQ(listed(listing), (std::vector<std::string>{"b1"}));
}

TEST(SimFilesList, AnUnreadableFolderFailsTheWholeListing) {
    // Permissions do not stop root, so the listing runs in a child without privileges.
    Project p;
    p.file("ok.txt");
    p.file("locked/secret.txt");
    // The child has to pass through the home and the project folder to reach "locked". Without
    // these two modes the refusal could come from a parent and the test would prove nothing about
    // the subfolder.
    ASSERT_EQ(::chmod(p.home.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(p.dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((p.dir / "locked").c_str(), 0), 0);
    const auto error = test::unprivileged([&] { return test::error_of([&] { sim_files::list_dir(p.dir); }); });
    ::chmod((p.dir / "locked").c_str(), 0700);
    // When the child could not give up root, the text describes the environment and not the
    // listing. The mode is restored above this line because the skip leaves the test at once, and
    // a folder with mode 0 could hinder the cleanup.
    if (error == "could not drop root") GTEST_SKIP() << error;
    // ok.txt is readable, yet no partial listing comes back. A listing with silent gaps would look
    // like a project with files deleted.
    EXPECT_EQ(error, "io error: Permission denied");
}

// --- reading ----------------------------------------------------------------------

TEST(SimFilesRead, ReadsTextUpToOneMebibyte) {
    Project p;
    p.file("empty.txt", "");
    p.file("max.txt", std::string(MIB, 'a'));
    p.file("big.txt", std::string(MIB + 1, 'a'));
    // The byte order mark is part of the content and must come back unchanged. Stripping it would
    // make the next save alter the file and its hash. The 0xFF in bad.txt cannot occur in UTF-8,
    // which is what makes that file "not text".
    p.file("bom.txt", "\xEF\xBB\xBFhi");
    p.file("bad.txt", "ok\xFF");

    const auto empty = sim_files::read_in(p.dir, "empty.txt");
    // The modification time is taken from the result itself, as it cannot be known beforehand. The
    // doubled braces are fmt's way of writing literal ones.
    EXPECT_EQ(json::dump(sim_files::to_json(empty)),
              fmt::format(R"({{"path":"empty.txt","content":"","sha256":"{}","bytes":0,"mtimeMs":{}}})",
                          sys::digest::sha256_hex(""), empty.mtime_ms));
    EXPECT_EQ(sim_files::read_in(p.dir, "max.txt").bytes, MIB);
    EXPECT_EQ(sim_files::read_in(p.dir, "bom.txt").content, "\xEF\xBB\xBFhi");
    EXPECT_EQ(test::error_of([&] { sim_files::read_in(p.dir, "big.txt"); }),
              "execution error: big.txt is larger than 1 MB, so it opens only in your own editor");
    EXPECT_EQ(test::error_of([&] { sim_files::read_in(p.dir, "bad.txt"); }),
              "execution error: bad.txt is not a text file, so it opens only in your own editor");
    EXPECT_EQ(test::error_of([&] { sim_files::read_in(p.dir, "missing.txt"); }), "file not found: missing.txt");
    stdfs::create_directories(p.dir / "folder");
    // A folder gets the same answer as a missing name, so only regular files count as found.
    EXPECT_EQ(test::error_of([&] { sim_files::read_in(p.dir, "folder"); }), "file not found: folder");
}

// --- writing ----------------------------------------------------------------------

TEST(SimFilesWrite, SavesNewFilesAndFoldersWithOrdinaryPermissions) {
    Project p;
    // std::nullopt means no guard: the save goes ahead whatever is on disk, and missing parent
    // folders are created on the way.
    const auto saved = sim_files::write_in(p.dir, "new/dir/file.txt", "hello", std::nullopt);
    EXPECT_EQ(saved.status, SimWrite::Status::Saved);
    ASSERT_TRUE(saved.file);
    EXPECT_EQ(saved.file->path, "new/dir/file.txt");
    EXPECT_EQ(saved.file->sha256, sys::digest::sha256_hex("hello"));
    EXPECT_EQ(p.content("new/dir/file.txt"), "hello");

    EXPECT_EQ(sim_files::write_in(p.dir, "empty.txt", "", std::nullopt).file->bytes, 0u);
    EXPECT_EQ(p.content("empty.txt"), "");

    p.file("run.sh", "#!/bin/sh\n");
    ::chmod((p.dir / "run.sh").c_str(), 0755);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process, and files created in between would get wider permissions.
    const auto mask = ::umask(0);
    ::umask(mask);
    sim_files::write_in(p.dir, "run.sh", "#!/bin/sh\necho\n", std::nullopt);
    struct ::stat st{};
    ASSERT_EQ(::stat((p.dir / "run.sh").c_str(), &st), 0);
    // The 0755 given to run.sh is not carried over. A save puts a new file in place, with the mode
    // any newly created file gets: under a mask of 022 that is 0666 & ~022 = 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(names_in(p.dir), (std::vector<std::string>{"empty.txt", "new", "run.sh"}));
}

TEST(SimFilesWrite, RefusesTooLargeContentAndFolders) {
    Project p;
    EXPECT_EQ(sim_files::write_in(p.dir, "max.txt", std::string(MIB, 'a'), std::nullopt).file->bytes, MIB);
    EXPECT_EQ(test::error_of([&] { sim_files::write_in(p.dir, "big.txt", std::string(MIB + 1, 'a'), std::nullopt); }),
              "execution error: big.txt would be larger than 1 MB; work samples accept files up to 1 MB");
    // The size is checked before anything is created, so a refused save leaves no empty or partial
    // file behind.
    EXPECT_FALSE(stdfs::exists(p.dir / "big.txt"));
    stdfs::create_directories(p.dir / "src");
    EXPECT_EQ(test::error_of([&] { sim_files::write_in(p.dir, "src", "x", std::nullopt); }),
              "execution error: src is a folder");
    EXPECT_EQ(test::error_of([&] { sim_files::write_in(p.dir, "../x", "x", std::nullopt); }), ESCAPE);
}

TEST(SimFilesWrite, TheGuardAnswersConflictAndWritesNothing) {
    Project p;
    p.file("a.txt", "mine");
    // The guard is the hash of the content the editor last saw. After the first save below this
    // value is out of date, which is why the later cases can reuse it as a guard that does not
    // match.
    const auto base = sys::digest::sha256_hex("mine");

    // Unchanged on disk: saved.
    EXPECT_EQ(sim_files::write_in(p.dir, "a.txt", "edited", base).status, SimWrite::Status::Saved);

    // Changed by another program: the other program's version comes back.
    p.file("a.txt", "theirs");
    // The editor last saved "edited" and the disk now holds "theirs", so the hashes differ. The
    // answer carries the content found on disk, so the caller can show both versions without a
    // second read.
    const auto conflict = sim_files::write_in(p.dir, "a.txt", "again", sys::digest::sha256_hex("edited"));
    EXPECT_EQ(conflict.status, SimWrite::Status::Conflict);
    ASSERT_TRUE(conflict.file);
    EXPECT_EQ(conflict.file->content, "theirs");
    EXPECT_EQ(p.content("a.txt"), "theirs");

    // The hash is compared as text: upper case never matches.
    std::string shouted = sys::digest::sha256_hex("theirs");
    // Digits pass through toupper unchanged, only the letters a to f change. The hash still names
    // the same bytes, and the answer is a conflict nevertheless.
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), ::toupper);
    EXPECT_EQ(sim_files::write_in(p.dir, "a.txt", "x", shouted).status, SimWrite::Status::Conflict);

    // Now too large or not text: conflict without a file.
    p.file("a.txt", std::string(MIB + 1, 'a'));
    // Reading such a file directly raises an error. Within a guarded save it becomes a conflict
    // without a file, so the caller still learns that the disk changed.
    auto large = sim_files::write_in(p.dir, "a.txt", "x", base);
    EXPECT_EQ(large.status, SimWrite::Status::Conflict);
    EXPECT_FALSE(large.file);
    p.file("a.txt", "\xFF");
    EXPECT_FALSE(sim_files::write_in(p.dir, "a.txt", "x", base).file);

    // Deleted outside: conflict, file null.
    stdfs::remove(p.dir / "a.txt");
    // A guard says that the file existed. Saving here would bring back a file someone deleted on
    // purpose or moved, so nothing is created.
    const auto deleted = sim_files::write_in(p.dir, "a.txt", "x", base);
    EXPECT_EQ(json::dump(sim_files::to_json(deleted)), R"({"status":"conflict","file":null})");
    EXPECT_FALSE(stdfs::exists(p.dir / "a.txt"));
}

TEST(SimFilesWrite, AStaleTemporaryIsLeftAloneAndAPlantedLinkIsNeverFollowed) {
    // A save used to go through one fixed temporary name, following a link planted there.
    Project p;
    p.file("notes.md", "old");
    p.file(".notes.md.quorin-save", "stale");
    const auto outside = p.home.path() / "outside.txt";
    std::ofstream{outside} << "keep";
    stdfs::create_symlink(outside, p.dir / ".notes.md.planted.quorin-save");

    EXPECT_EQ(sim_files::write_in(p.dir, "notes.md", "new", std::nullopt).status, SimWrite::Status::Saved);
    EXPECT_EQ(p.content("notes.md"), "new");
    // Had the save opened the planted name for writing, the new text would have landed in this
    // file outside the project.
    EXPECT_EQ(sys::fs::read_file(outside), "keep");
    // Both old names are still there. The save neither uses nor removes a temporary whose name is
    // not of the form it makes itself.
    EXPECT_EQ(names_in(p.dir),
              (std::vector<std::string>{".notes.md.planted.quorin-save", ".notes.md.quorin-save", "notes.md"}));
    EXPECT_EQ(listed(sim_files::list_dir(p.dir)), (std::vector<std::string>{"notes.md"}));
}

TEST(SimFilesWrite, TheNextSaveClearsWhatASaveCutShortInAnEarlierRunLeft) {
    // The temporary of a save cut short stayed beside the file for good, and packing took it along.
    Project p;
    p.file("notes.md", "old");
    const auto earlier_run = stdfs::file_time_type::clock::now() - std::chrono::hours{1};
    // A leftover is removed only if its name is a dot, the saved file's name, sixteen lower-case
    // hex digits and the suffix. Each of the other three rows breaks one part: another file's
    // name, upper-case digits, and a word in place of the digits.
    const struct { const char* name; bool removed; } leftovers[] = {
        {".notes.md.0123456789abcdef.quorin-save", true},
        {".other.md.0123456789abcdef.quorin-save", false},
        {".notes.md.0123456789ABCDEF.quorin-save", false},
        {".notes.md.planted.quorin-save", false},
    };
    for (const auto& l : leftovers) {
        p.file(l.name, "cut short");
        // Writing the file stamps it with the present time, so the date has to be moved back
        // afterwards. The age tells a leftover from a save still under way.
        stdfs::last_write_time(p.dir / l.name, earlier_run);
    }
    // Written in this run: another save may still be moving it into place.
    p.file(".notes.md.fedcba9876543210.quorin-save", "in flight");

    ASSERT_EQ(sim_files::write_in(p.dir, "notes.md", "new", std::nullopt).status, SimWrite::Status::Saved);
    for (const auto& l : leftovers) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(stdfs::exists(p.dir / l.name), !l.removed);
    }
    EXPECT_TRUE(stdfs::exists(p.dir / ".notes.md.fedcba9876543210.quorin-save"));
    EXPECT_EQ(p.content("notes.md"), "new");
}

TEST(SimFilesWrite, OverlappingSavesOfOneFileNeverMixTheirBytes) {
    // Two saves of one path used to write into the same temporary file at once.
    Project p;
    // One letter per content makes any mixture visible, and the length of 1 MiB gives the two
    // writes time to overlap.
    const std::string a(MIB, 'a');
    const std::string b(MIB, 'b');
    for (int round = 0; round < 20; ++round) {
        // An exception leaving a thread ends the process, so both saves must succeed. Losing the
        // race is not an error.
        std::thread first{[&] { sim_files::write_in(p.dir, "f.txt", a, std::nullopt); }};
        std::thread second{[&] { sim_files::write_in(p.dir, "f.txt", b, std::nullopt); }};
        first.join();
        second.join();
        const auto now = p.content("f.txt");
        // Either content is right, since the order of the two saves is open. What counts is that
        // the file is wholly one of them.
        ASSERT_TRUE(now == a || now == b) << "round " << round;
    }
    EXPECT_EQ(names_in(p.dir), (std::vector<std::string>{"f.txt"}));
}

TEST(SimFilesWrite, AFailedSaveLeavesTheFileAndNoTemporary) {
    // A file where the target's folder should be stops the save before anything is written.
    Project p;
    p.file("dir", "a file");
    // rfind with position 0 is a test for the prefix. The rest of the message comes from the
    // system and is not fixed here.
    EXPECT_EQ(test::error_of([&] { sim_files::write_in(p.dir, "dir/x.txt", "x", std::nullopt); }).rfind("io error: ", 0),
              0u);
    EXPECT_EQ(p.content("dir"), "a file");
    EXPECT_EQ(names_in(p.dir), (std::vector<std::string>{"dir"}));
}

// --- activity lines ---------------------------------------------------------------

TEST(SimFilesActivity, LinesCarryTheirKeysInByteOrder) {
    using A = sim_files::SimActivity;
    // The time differs on each run, so its presence and type are checked and it is taken out
    // before the exact comparison.
    const auto dump_without_time = [](const A& a) {
        auto line = sim_files::activity_line(a);
        EXPECT_TRUE(line["at"].is_string());
        line.erase("at");
        return json::dump(line);
    };
    EXPECT_EQ(dump_without_time(A{A::TerminalCommand{"python -m pytest -q", "ran"}}),
              R"({"command":"python -m pytest -q","kind":"terminal_command","outcome":"ran","source":"builtin"})");
    // The event is called external_change where it is read, but its line is logged as kind
    // "file_change" with source "external".
    EXPECT_EQ(dump_without_time(A{A::ExternalChange{"src/app.py", "deleted"}}),
              R"({"change":"deleted","kind":"file_change","path":"src/app.py","source":"external"})");
    EXPECT_EQ(dump_without_time(A{A::ConflictResolved{"src/app.py", "load_disk"}}),
              R"({"choice":"load_disk","kind":"conflict_resolved","path":"src/app.py","source":"builtin"})");
    // "at" sorts before "change", "choice" and "command", so it opens every line. Only the text up
    // to the value's opening quote is compared.
    EXPECT_EQ(json::dump(sim_files::activity_line(A{A::TerminalCommand{"ls", "ran"}})).rfind(R"({"at":")", 0), 0u);
}

TEST(SimFilesActivity, RefusesValuesAnEventMayNotHave) {
    using A = sim_files::SimActivity;
    // 500 characters but 1,000 bytes. It is accepted, and one more "x" is refused, so the limit of
    // 500 counts characters and not bytes.
    std::string two_byte_500;
    for (int i = 0; i < 500; ++i) two_byte_500 += "\xC3\xA9";
    // Control characters share the message about length, among them U+0085, which takes two bytes
    // in UTF-8. That literal is split because "\x85b" would be read as a single escape. A command
    // that is too long and has a bad outcome reports the command, so that check comes first. A bad
    // path is reported with the message for the event's other value.
    const struct {
        A activity;
        const char* error;
    } cases[] = {
        {A{A::TerminalCommand{two_byte_500, "ran"}}, "no error"},
        {A{A::TerminalCommand{two_byte_500 + "x", "ran"}}, "execution error: the command is too long"},
        {A{A::TerminalCommand{"a\tb", "ran"}}, "execution error: the command is too long"},
        {A{A::TerminalCommand{"a\nb", "ran"}}, "execution error: the command is too long"},
        {A{A::TerminalCommand{"a\xC2\x85" "b", "ran"}}, "execution error: the command is too long"},
        {A{A::TerminalCommand{two_byte_500 + "x", "bad"}}, "execution error: the command is too long"},
        {A{A::TerminalCommand{"ls", "Ran"}}, "execution error: not a valid command outcome"},
        {A{A::TerminalCommand{"ls", "refused"}}, "no error"},
        {A{A::ExternalChange{"src/a.py", "added"}}, "no error"},
        {A{A::ExternalChange{"src/a.py", "renamed"}}, "execution error: not a valid file change"},
        {A{A::ExternalChange{"../x", "added"}}, "execution error: not a valid file change"},
        {A{A::ExternalChange{"/etc/hosts", "modified"}}, "execution error: not a valid file change"},
        {A{A::ConflictResolved{"a.py", "keep_mine"}}, "no error"},
        {A{A::ConflictResolved{"a.py", "Keep_Mine"}}, "execution error: not a valid conflict choice"},
        {A{A::ConflictResolved{"a\\b", "keep_mine"}}, "execution error: not a valid conflict choice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(test::error_of([&] { sim_files::activity_line(c.activity); }), c.error);
    }
}

TEST(SimFilesActivity, ReadsTheEventByItsKind) {
    using A = sim_files::SimActivity;
    const auto read = [](const char* text) { return A::read(json::parse(text)); };
    // The unknown key "x" is ignored, so an event may carry more than is read from it.
    EXPECT_EQ(std::get<A::ExternalChange>(read(R"({"kind":"external_change","path":"a","change":"added","x":1})").event).path,
              "a");
    EXPECT_EQ(std::get<A::TerminalCommand>(read(R"({"kind":"terminal_command","command":"ls","outcome":"ran"})").event)
                  .command,
              "ls");
    // In order: no kind, an unknown kind, a missing field, a field of the wrong type, and a value
    // that is not an object. All are read errors, raised before the checks on the values.
    for (const auto* bad : {R"({"path":"a","change":"added"})", R"({"kind":"other"})",
                            R"({"kind":"conflict_resolved","path":"a"})", R"({"kind":"conflict_resolved","path":"a","choice":1})",
                            R"("external_change")"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read(bad), json::ReadError);
    }
}

TEST(SimFilesActivity, TheLogTakesLinesUntilItPassesItsCap) {
    test::EngHome eng;
    const std::string id = "3f2a9c4e-1b7d-4e8a-9c6f-2d4b8a1e7c35";
    const auto log = eng::state_file(id, "activity.jsonl");
    const json::Value line = json::Value{{"kind", "x"}};

    sim_files::append_activity(id, line);
    sim_files::append_activity(id, line);
    EXPECT_EQ(sys::fs::read_file(log), "{\"kind\":\"x\"}\n{\"kind\":\"x\"}\n");

    // Grows the log to exactly the cap without writing that many lines. The size is tested before
    // appending, so a file at the cap takes one more line and only a file above it takes none.
    stdfs::resize_file(log, sim_files::MAX_ACTIVITY_BYTES);
    sim_files::append_activity(id, line);
    const auto grown = stdfs::file_size(log);
    // {"kind":"x"} has 12 bytes and the newline makes 13. The next line is dropped without an
    // error, so a full log does not disturb the caller.
    EXPECT_EQ(grown, sim_files::MAX_ACTIVITY_BYTES + 13);
    sim_files::append_activity(id, line);
    EXPECT_EQ(stdfs::file_size(log), grown);
}

// --- hashing and the seal's comparison --------------------------------------------

TEST(SimFilesHash, HashesEachFileAsItIsAndSortsByteWise) {
    Project p;
    p.file("a.txt", "a");
    p.file("B.txt", "B");
    p.file("a-b", "ab");
    p.file("a/b", "a/b");
    // Larger than the editor opens, and not a multiple of 1 MiB, so hashing has to handle big
    // files and an uneven last part.
    p.sized("big.bin", 3 * MIB + 7);
    const auto files = sim_files::hash_files(p.dir, {"a.txt", "a/b", "big.bin", "B.txt", "a-b"});
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    // Byte order puts 'B' (0x42) before 'a' (0x61), then "a-b", "a.txt" and "a/b", as '-', '.' and
    // '/' are 0x2D, 0x2E and 0x2F. The indexes used below rely on this order.
    EXPECT_EQ(paths, (std::vector<std::string>{"B.txt", "a-b", "a.txt", "a/b", "big.bin"}));
    EXPECT_EQ(files[3].sha256, sys::digest::sha256_hex("a/b"));
    EXPECT_EQ(files[4].bytes, 3 * MIB + 7);
    EXPECT_EQ(files[4].sha256, sys::digest::sha256_hex("x" + std::string(3 * MIB + 6, '\0')));
}

TEST(SimFilesHash, AFileThatCannotBeReadFailsTheWholeCall) {
    Project p;
    p.file("a.txt");
    p.file("real/x.txt");
    stdfs::create_symlink("real", p.dir / "linked");
    stdfs::create_symlink("a.txt", p.dir / "alias.txt");
    // A missing file, a link among the folders and a link as the file itself. a.txt is readable
    // each time, but no partial result is returned, since a list with a gap could pass for a
    // complete one.
    for (const auto* path : {"missing.txt", "linked/x.txt", "alias.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(test::error_of([&] { sim_files::hash_files(p.dir, {"a.txt", path}); }).rfind("io error: ", 0), 0u);
    }
}

TEST(SimFilesSeal, SnapshotDiffKeepsEveryPathNotTheSameInAllThree) {
    const FrozenFile a{"a.txt", 1, "h1"};
    const FrozenFile b{"B.txt", 2, "h2"};
    const FrozenFile c{"c.txt", 3, "h3"};
    // A path is reported unless all three lists hold it with the same byte count and the same hash
    // text. The order within a list does not matter, and the result is sorted by bytes, so "B.txt"
    // precedes "a.txt". If a list names a path twice, its last entry decides, as the final row
    // shows with "old" followed by the matching entry.
    const struct {
        const char* name;
        std::vector<FrozenFile> reviewed, frozen, current;
        std::vector<std::string> changed;
    } cases[] = {
        {"all equal", {a, b}, {b, a}, {a, b}, {}},
        {"all empty", {}, {}, {}, {}},
        {"edited after review", {a, b}, {a, {"B.txt", 2, "h9"}}, {a, {"B.txt", 2, "h9"}}, {"B.txt"}},
        {"added after review", {a}, {a, c}, {a, c}, {"c.txt"}},
        {"deleted after review", {a, c}, {a}, {a}, {"c.txt"}},
        {"changed while packing", {a}, {a}, {{"a.txt", 1, "h8"}}, {"a.txt"}},
        {"wrong byte count", {{"a.txt", 9, "h1"}}, {a}, {a}, {"a.txt"}},
        {"hash case matters", {{"a.txt", 1, "H1"}}, {a}, {a}, {"a.txt"}},
        {"empty review", {}, {a, b, c}, {a, b, c}, {"B.txt", "a.txt", "c.txt"}},
        {"every list differs, once", {{"a.txt", 1, "x"}}, {{"a.txt", 1, "y"}}, {{"a.txt", 1, "z"}}, {"a.txt"}},
        {"last entry of a path counts", {{"a.txt", 1, "old"}, a}, {a}, {a}, {}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(sim_files::snapshot_diff(t.reviewed, t.frozen, t.current), t.changed);
    }
}
