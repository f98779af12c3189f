/*
 * Exercises the path a starter archive takes from bytes in memory to a project folder on disk:
 * hash check, ZIP reading, entry-name rules, size and count limits, then writing through a staging
 * folder. Archives are built in memory with ZipBuilder and extracted into a temporary home, so
 * each case controls both the input bytes and the folder state beforehand. Outcomes are compared
 * as text, with errors turned into strings, and the folder is then inspected for leftovers. A
 * refused run must leave the disk as it was, and a successful one must leave just the project
 * folder.
 */
#include "eng/eng_package.hpp"

#include "core/error.hpp"
#include "support/name_forms.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace quorin;
namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;
using test::ZipBuilder;
using Method = ZipBuilder::Method;

namespace {

// A fresh location for one extraction. Tests that loop build a new one per case, so files from one
// case can't influence the next.
struct Folder {
    test::TempHome home;
    // Must stay declared after home, because members are initialized in declaration order and this
    // path is built from home.path(). Only the path is formed here; the folder isn't created,
    // which is what lets tests assert that a refused archive left nothing behind.
    stdfs::path attempt = home.path() / "Quorin" / "engineering-0a1b2c3d";
};

// Runs an extraction and folds the outcome into one string: the error text, or "extracted" on
// success. With no hash given it computes the right one from the archive, so the case gets past
// the hash check and reaches the rule it targets. An empty string still counts as a given hash;
// only nullopt triggers the computation.
std::string extract_error(const std::string& archive, const stdfs::path& attempt, const std::string& root = "R",
                          std::optional<std::string> hash = std::nullopt) {
    try {
        eng_package::extract_starter(archive, hash ? *hash : sys::digest::sha256_hex(archive), root, attempt);
    } catch (...) {
        return error::from_current_exception().to_string();
    }
    return "extracted";
}

// Adds the prefix that integrity errors carry once converted to text, so a comparison covers the
// kind of error as well as its message.
std::string integrity(const std::string& text) { return "assignment integrity check failed: " + text; }

// Counts direct children only, without descending. Dot-names are included, so a leftover
// ".R.partial" would raise the count. A missing folder throws instead of returning 0.
std::size_t entries_in(const stdfs::path& p) {
    return static_cast<std::size_t>(std::distance(stdfs::directory_iterator{p}, stdfs::directory_iterator{}));
}

}  // namespace

TEST(EngPackage, ValidatesEntryNames) {
    // The length limit applies to the whole name in bytes: "R/" plus 319 letters is 321 and
    // passes, plus 320 is 322 and fails. The three-part name is 2 + 100 + 1 + 100 + 1 + 117 = 321,
    // so separators count too. Among the byte cases, C2 85 is the control character U+0085 in
    // UTF-8 and is refused, C2 A0 is a no-break space and is allowed, and a bare E9 is not valid
    // UTF-8.
    const struct { std::string name; bool safe; } cases[] = {
        {"R/src/main.py", true},
        {"R/" + std::string(319, 'a'), true},
        {"R/" + std::string(320, 'a'), false},
        {"R/" + std::string(100, 'a') + "/" + std::string(100, 'a') + "/" + std::string(117, 'a'), true},
        {"", false},
        {"/R/a", false},
        {"R\\b", false},
        {"R/c:d", false},
        {"R/a/../b", false},
        {"R//b", false},
        {"R/./b", false},
        {"R/b/", false},
        {"R/\x01", false},
        {"R/\x7f", false},
        {"R/\xc2\x85", false},
        {"R/\xc2\xa0ok", true},
        {"R/caf\xc3\xa9", true},
        {"R/\xe9t\xe9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eng_package::validate_entry_name(c.name).has_value(), c.safe);
    }
    // On success the validator hands back the name split at the slashes, with the root as the
    // first part.
    EXPECT_EQ(*eng_package::validate_entry_name("R/src/main.py"), (std::vector<std::string>{"R", "src", "main.py"}));
}

TEST(EngPackage, ExtractsEveryEntryMethodSortedByPath) {
    Folder f;
    // Entries are added out of order so that the sorted result can't come from archive order. The
    // "elsewhere/" folder lies outside the root yet doesn't cause a refusal; the outside-root
    // error is for files.
    const auto archive = ZipBuilder{}
                             .dir("R/")
                             .file("R/zeta.txt", "zeta", Method::Stored)
                             .file("R/src/main.py", std::string(5000, 'p'), Method::Deflate)
                             .file("R/b.bz2.txt", "bzip", Method::Bzip2)
                             .file("R/c.lzma.txt", "lzma data", Method::Lzma)
                             .file("R/d.xz.txt", "xz data", Method::Xz)
                             .file("R/e.zst.txt", "zstd data", Method::Zstd)
                             .file("R/empty.lzma", "", Method::Lzma)
                             .dir("elsewhere/")
                             .build();
    // The hash is upper-cased here and padded with whitespace in the call below, so the comparison
    // has to ignore letter case and surrounding blanks.
    std::string hash = sys::digest::sha256_hex(archive);
    for (auto& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto files = eng_package::extract_starter(archive, " " + hash + "\n", "R", f.attempt);
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"b.bz2.txt", "c.lzma.txt", "d.xz.txt", "e.zst.txt", "empty.lzma",
                                               "src/main.py", "zeta.txt"}));
    // Index 5 is "src/main.py" in the sorted list above. Its digest and size describe the
    // decompressed content, not the deflated bytes.
    EXPECT_EQ(files[5].sha256, sys::digest::sha256_hex(std::string(5000, 'p')));
    EXPECT_EQ(files[5].bytes, 5000u);
    EXPECT_EQ(sys::fs::read_file(f.attempt / "R" / "c.lzma.txt"), "lzma data");
    EXPECT_EQ(sys::fs::read_file(f.attempt / "R" / "empty.lzma"), "");
    // Only the project folder is left: no staging folder.
    EXPECT_EQ(entries_in(f.attempt), 1u);
    // Listing without writing must report the same paths, digests and sizes as extracting.
    EXPECT_EQ(eng_package::list_starter(archive, hash, "R"), files);
}

// A decomposed name, as macOS writes it, used to refuse the starter with "a starter
// entry could not be read", because the ZIP reader compared it with libarchive's
// composed form.
TEST(EngPackage, ExtractsNamesInEitherUnicodeFormByteForByte) {
    for (const auto& names : test::NAME_FORMS) {
        SCOPED_TRACE(names.size() == 2 ? "both" : names[0]);
        Folder f;
        ZipBuilder archive;
        // Names go in reversed, so a pair comes back in the expected order only if the result is
        // sorted. Each file holds its own name as content, which shows later that two look-alike
        // names didn't swap or overwrite each other.
        for (auto name = names.rbegin(); name != names.rend(); ++name) archive.file("R/src/" + *name, *name);
        const auto built = archive.build();
        const auto files = eng_package::extract_starter(built, sys::digest::sha256_hex(built), "R", f.attempt);
        std::vector<std::string> paths;
        std::vector<std::string> on_disk;
        for (const auto& file : files) {
            paths.push_back(file.path);
            // Dropping the four characters of "src/" leaves the bare name, which is also the
            // content written above.
            EXPECT_EQ(sys::fs::read_file(f.attempt / "R" / file.path), file.path.substr(4));
        }
        for (const auto& entry : stdfs::directory_iterator{f.attempt / "R" / "src"}) on_disk.push_back(entry.path().filename());
        std::sort(on_disk.begin(), on_disk.end());
        std::vector<std::string> expected;
        for (const auto& name : names) expected.push_back("src/" + name);
        EXPECT_EQ(paths, expected);
        // on_disk was sorted bytewise, so the names in each NAME_FORMS group must already be in
        // byte order for this to hold.
        EXPECT_EQ(on_disk, names);
    }
}

TEST(EngPackage, RefusesArchivesAndWritesNothing) {
    const std::string big(4'194'304, 'x');
    ZipBuilder too_many;
    for (int i = 0; i < 2'001; ++i) too_many.file("R/f" + std::to_string(i), "", Method::Stored);
    ZipBuilder::Entry damaged;
    damaged.name = "R/bad";
    damaged.data = "some data";
    // A checksum that doesn't belong to the data, so the entry is found but fails while its
    // content is read.
    damaged.crc = 1;
    ZipBuilder::Entry liar;
    liar.name = "R/liar";
    liar.data = std::string(1000, 'l');
    // The header claims 10 bytes while the data expands to 1000, so a declared size can't be
    // relied on without checking it against the output.
    liar.recorded_size = 10;

    // Each archive breaks one rule and is paired with the exact message for it. "R/A.txt" and
    // "R/a.txt" clash because they would be one file on a case-insensitive file system, while root
    // "R" doesn't match "r/a.txt", so the root comparison is case-sensitive.
    const struct { const char* label; std::string archive; std::string root; std::string error; } cases[] = {
        {"not a zip", "plain text", "R", integrity("the starter download is not a readable ZIP")},
        {"bad root", ZipBuilder{}.file("R/a", "a").build(), "a b", integrity("the starter folder name is not valid")},
        {"too many", too_many.build(), "R", integrity("the starter has too many entries")},
        {"link", ZipBuilder{}.file("R/a", "a").symlink("R/l", "/etc/passwd").build(), "R",
         integrity("the starter contains a link, which is not allowed")},
        {"dot dot", ZipBuilder{}.file("R/a/../b", "b").build(), "R", integrity("the starter contains an unsafe path")},
        {"empty segment", ZipBuilder{}.file("R//b", "b").build(), "R", integrity("the starter contains an unsafe path")},
        {"backslash", ZipBuilder{}.file("R\\b", "b").build(), "R", integrity("the starter contains an unsafe path")},
        {"colon", ZipBuilder{}.file("R/c:d", "b").build(), "R", integrity("the starter contains an unsafe path")},
        {"322 bytes", ZipBuilder{}.file("R/" + std::string(320, 'n'), "b").build(), "R",
         integrity("the starter contains an unsafe path")},
        {"top level", ZipBuilder{}.file("a.txt", "a").build(), "R",
         integrity("the starter contains a file outside its project folder")},
        {"other root", ZipBuilder{}.file("r/a.txt", "a").build(), "R",
         integrity("the starter contains a file outside its project folder")},
        {"case duplicate", ZipBuilder{}.file("R/A.txt", "1").file("R/a.txt", "2").build(), "R",
         integrity("the starter contains a duplicate file name")},
        {"one byte over 4 MiB", ZipBuilder{}.file("R/big", big + "y").build(), "R",
         integrity("the starter is larger than expected")},
        {"only folders", ZipBuilder{}.dir("R/").dir("R/src/").build(), "R", integrity("the starter is empty")},
        {"damaged", ZipBuilder{}.add(damaged).build(), "R", integrity("a starter file could not be decompressed")},
        {"wrong size", ZipBuilder{}.add(liar).build(), "R", integrity("a starter file could not be decompressed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Folder f;
        EXPECT_EQ(extract_error(c.archive, f.attempt, c.root), c.error);
        // Even the parent folder must be absent, so a refusal has to come before anything is
        // created or be fully undone.
        EXPECT_FALSE(stdfs::exists(f.attempt));
        EXPECT_THROW(eng_package::list_starter(c.archive, sys::digest::sha256_hex(c.archive), c.root), AppError);
    }
}

TEST(EngPackage, ChecksTheHashFirst) {
    Folder f;
    const auto archive = ZipBuilder{}.file("R/a", "a").build();
    const auto mismatch = integrity(
        "the downloaded starter does not match the hash the platform sent; nothing was written. Try the download again");
    // Blank hashes count as a mismatch, not as permission to skip the check.
    EXPECT_EQ(extract_error(archive, f.attempt, "R", ""), mismatch);
    EXPECT_EQ(extract_error(archive, f.attempt, "R", "  "), mismatch);
    // The root ".." and the non-ZIP text below would each fail a later check; getting the mismatch
    // message shows the hash is compared before either is looked at.
    EXPECT_EQ(extract_error(archive, f.attempt, "..", std::string(64, '0')), mismatch);
    EXPECT_EQ(extract_error("not a zip", f.attempt, "R", std::string(64, '0')), mismatch);
    EXPECT_FALSE(stdfs::exists(f.attempt));
}

TEST(EngPackage, AcceptsArchivesAtTheirLimits) {
    ZipBuilder at_count;
    for (int i = 0; i < 1'999; ++i) at_count.file("R/f" + std::to_string(i), "", Method::Stored);
    // The folder entry brings the total to 1,999 + 1 = 2,000, so folders count towards the limit.
    at_count.dir("R/");
    ZipBuilder at_total;
    // Twelve files of 4 MiB make 48 MiB, and the 2 MiB file after the loop brings the sum to
    // exactly 50 MiB with no single entry over its own limit.
    for (int i = 0; i < 12; ++i) at_total.file("R/f" + std::to_string(i), std::string(4'194'304, 'a' + i));
    at_total.file("R/rest", std::string(2'097'152, 'z'));
    // Copied before building, so the extra one-byte entry goes into this archive only.
    ZipBuilder over_total = at_total;
    over_total.file("R/one-more", "!");
    // Split into segments because common file systems cap a single name at 255 bytes; one 319-byte
    // segment would pass validation but fail to be written.
    const auto long_name = "R/" + std::string(100, 'n') + "/" + std::string(100, 'n') + "/" + std::string(117, 'n');

    const struct { const char* label; std::string archive; bool accepted; } cases[] = {
        {"2,000 entries", at_count.build(), true},
        {"4 MiB entry", ZipBuilder{}.file("R/big", std::string(4'194'304, 'x')).build(), true},
        {"50 MiB in all", at_total.build(), true},
        {"50 MiB and a byte", over_total.build(), false},
        {"321-byte name", ZipBuilder{}.file(long_name, "n").build(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Folder f;
        EXPECT_EQ(extract_error(c.archive, f.attempt) == "extracted", c.accepted);
    }
}

TEST(EngPackage, ReplacesOnlyAnEmptyProjectFolder) {
    const auto archive = ZipBuilder{}.file("R/a.txt", "new").build();
    {
        Folder f;
        stdfs::create_directories(f.attempt / "R");
        EXPECT_EQ(extract_error(archive, f.attempt), "extracted");
        EXPECT_EQ(sys::fs::read_file(f.attempt / "R" / "a.txt"), "new");
    }
    {
        Folder f;
        stdfs::create_directories(f.attempt / "R");
        std::ofstream{f.attempt / "R" / "mine.txt"} << "keep";
        EXPECT_EQ(extract_error(archive, f.attempt),
                  "io error: a project folder for this task already exists; it was left untouched");
        EXPECT_EQ(sys::fs::read_file(f.attempt / "R" / "mine.txt"), "keep");
        EXPECT_EQ(entries_in(f.attempt / "R"), 1u);
        EXPECT_EQ(entries_in(f.attempt), 1u);
    }
    {
        // A link where the project folder belongs is not followed and not replaced.
        Folder f;
        stdfs::create_directories(f.attempt);
        stdfs::create_directories(f.home.path() / "target");
        // The target is an empty folder, so a check that followed the link would take it for a
        // replaceable project folder.
        stdfs::create_directory_symlink(f.home.path() / "target", f.attempt / "R");
        EXPECT_EQ(extract_error(archive, f.attempt),
                  "io error: a project folder for this task already exists; it was left untouched");
        EXPECT_EQ(entries_in(f.home.path() / "target"), 0u);
    }
}

TEST(EngPackage, ClearsAStagingFolderLeftByAnEarlierRun) {
    Folder f;
    // This is the staging name used for root "R". The counts below show that its old content is
    // neither kept beside the project folder nor carried into it.
    stdfs::create_directories(f.attempt / ".R.partial" / "half");
    std::ofstream{f.attempt / ".R.partial" / "half" / "written"} << "x";
    const auto archive = ZipBuilder{}.file("R/a.txt", "a").build();
    EXPECT_EQ(extract_error(archive, f.attempt), "extracted");
    EXPECT_EQ(entries_in(f.attempt), 1u);
    EXPECT_EQ(entries_in(f.attempt / "R"), 1u);
}

TEST(EngPackage, FailsAWriteAndRemovesTheStagingFolder) {
    // "R/a" as a file and as a folder: the second entry cannot be written.
    Folder f;
    const auto archive = ZipBuilder{}.file("R/a", "file").file("R/a/b", "inside").build();
    // Searching backwards from position 0 can match only at the start, making this a prefix test.
    // The rest of the message isn't pinned down.
    EXPECT_EQ(extract_error(archive, f.attempt).rfind("io error: ", 0), 0u);
    // The attempt folder didn't exist before the run, so it has to go along with the staging
    // folder.
    EXPECT_FALSE(stdfs::exists(f.attempt));
}

TEST(EngPackage, CreatesFilesOnlyWhereNoneExists) {
    test::TempHome home;
    const auto path = home.path() / "a.txt";
    sys::fs::write_new(path, "first");
    EXPECT_THROW(sys::fs::write_new(path, "second"), stdfs::filesystem_error);
    EXPECT_EQ(sys::fs::read_file(path), "first");
    // The link dangles, so an exists() check on it reports false. Creation must still fail,
    // otherwise the write would go through the link and create "elsewhere".
    stdfs::create_symlink(home.path() / "elsewhere", home.path() / "link");
    EXPECT_THROW(sys::fs::write_new(home.path() / "link", "x"), stdfs::filesystem_error);
    EXPECT_FALSE(stdfs::exists(home.path() / "elsewhere"));
}
