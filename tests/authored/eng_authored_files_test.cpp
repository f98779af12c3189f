// The authored file set: the website lists checked before writing, the lenient reading
// for fingerprints, the fingerprints themselves and the collection of a project folder.
#include "authored/eng_authored.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "sys/digest.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace quorin;
using test::error_of;
using eng_authored::FileEntry;
using Json = nlohmann::json;
namespace stdfs = std::filesystem;

namespace {

// Drives the functions that turn lists of files into entries and entries into fingerprints. One
// path is strict: file_entries throws when a list breaks a rule. The other is lenient:
// json_entries drops what it cannot read, and its result goes into entries_fingerprint. The last
// test works on disk under a test home: it saves a local record, writes files into the planned
// project folder and lets collect_files pick out what counts.
constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The paths are f0.txt, f1.txt and so on, all different, so only the number of entries can make
// such a list fail.
Json files_of(std::size_t count) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back({{"path", fmt::format("f{}.txt", i)}, {"content", "x"}});
    return list;
}

// Both parameters are Json, so a case can pass a value of the wrong type, such as the number 3 for
// the content.
Json one(Json path, Json content) { return Json::array({{{"path", std::move(path)}, {"content", std::move(content)}}}); }

// The text that is hashed for one file: path, colon, content hash in hex, newline. Expected
// fingerprints are put together from these lines by hand, apart from the functions under test.
std::string line(const std::string& path, const std::string& content) {
    return path + ":" + sys::digest::sha256_hex(content) + "\n";
}

}  // namespace

TEST(EngAuthoredFiles, ChecksAWebsiteListBeforeItIsWritten) {
    // 1,048,576 bytes is the largest content that passes. The case after it adds a single byte to
    // cross the limit.
    const std::string mib(1'048'576, 'a');
    // These names differ only in letter case, and on a file system that ignores case the second
    // file would overwrite the first.
    Json readme = Json::array({{{"path", "Readme.md"}, {"content", "a"}}, {{"path", "README.md"}, {"content", "b"}}});
    Json folded = Json::array({{{"path", "src/A.py"}, {"content", "a"}}, {{"path", "SRC/a.py"}, {"content", "b"}}});
    Json late_bad = files_of(3);
    // The bad path sits in the last of three entries, so checking only the first entry would let
    // this list through.
    late_bad[2]["path"] = "../escape";
    const struct { const char* name; Json files; const char* error; } cases[] = {
        {"no file", Json::array(), "the starter has an unexpected number of files"},
        {"one file", files_of(1), nullptr},
        {"500 files", files_of(500), nullptr},
        {"501 files", files_of(501), "the starter has an unexpected number of files"},
        {"Readme.md with README.md", readme, "the starter contains a duplicate file name"},
        {"src/A.py with SRC/a.py", folded, "the starter contains a duplicate file name"},
        {"exactly 1 MiB", one("big.txt", mib), nullptr},
        {"one byte more", one("big.txt", mib + "a"), "a starter file is larger than expected"},
        {"content a number", one("a.txt", 3), "a starter file is malformed"},
        {"no path", Json::array({{{"content", "a"}}}), "a starter file is malformed"},
        {"not an object", Json::array({"a.txt"}), "a starter file is malformed"},
        {"a path out of the folder", late_bad, "the starter contains an unsafe path"},
        {"an absolute path", one("/etc/passwd", "a"), "the starter contains an unsafe path"},
        {"a backslash", one("src\\a.py", "a"), "the starter contains an unsafe path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = error_of([&] { eng_authored::file_entries(c.files); });
        // When nothing is thrown, error_of gives "no error", so a null error in the table means
        // that the list must be accepted.
        EXPECT_EQ(error, c.error ? fmt::format("assignment integrity check failed: {}", c.error) : "no error");
    }
    // In list order, paths as given.
    EXPECT_EQ(eng_authored::file_entries(Json::array({{{"path", "b/C.txt"}, {"content", "c"}}, {{"path", "a"}, {"content", ""}}})),
              (std::vector<FileEntry>{{"b/C.txt", "c"}, {"a", ""}}));
}

TEST(EngAuthoredFiles, ReadsLenientlyForFingerprintsOnly) {
    Json files = Json::array({{{"path", "a.txt"}, {"content", "a"}},
                              {{"path", "b.txt"}, {"content", 3}},
                              "c.txt",
                              {{"path", "d.txt"}, {"content", "d"}, {"extra", true}}});
    // Only a.txt and d.txt survive: b.txt has a number as its content and the third element is a
    // bare string. The extra member on d.txt does no harm.
    const auto entries = eng_authored::json_entries(files);
    EXPECT_EQ(entries, (std::vector<FileEntry>{{"a.txt", "a"}, {"d.txt", "d"}}));
    EXPECT_EQ(eng_authored::entries_fingerprint(entries),
              eng_authored::entries_fingerprint({{"d.txt", "d"}, {"a.txt", "a"}}));
    // An object in place of a list gives no entries, not an error.
    EXPECT_TRUE(eng_authored::json_entries(Json::object()).empty());
}

TEST(EngAuthoredFiles, FingerprintsSortTheirLinesAsText) {
    // Without entries there are no lines, so the hash is that of the empty text.
    EXPECT_EQ(eng_authored::entries_fingerprint({}), sys::digest::sha256_hex(""));
    // The full stop sorts below the colon: the line of a.b comes before the line of a.
    EXPECT_EQ(eng_authored::entries_fingerprint({{"a", "1"}, {"a.b", "2"}}),
              sys::digest::sha256_hex(line("a.b", "2") + line("a", "1")));
    // Path and content both count: changing either one alone gives another fingerprint.
    EXPECT_NE(eng_authored::entries_fingerprint({{"a", "1"}}), eng_authored::entries_fingerprint({{"a", "2"}}));
    EXPECT_NE(eng_authored::entries_fingerprint({{"a", "1"}}), eng_authored::entries_fingerprint({{"b", "1"}}));

    // The starter's stored hashes give the same fingerprint as its files.
    const std::vector<eng_package::StarterFile> starter = {{"a.b", sys::digest::sha256_hex("2"), 1},
                                                           {"a", sys::digest::sha256_hex("1"), 1}};
    EXPECT_EQ(eng_authored::starter_fingerprint(starter), eng_authored::entries_fingerprint({{"a", "1"}, {"a.b", "2"}}));
    // The local record's digest keeps path order instead: a before a.b.
    EXPECT_EQ(eng_authored::starter_digest(starter), sys::digest::sha256_hex(line("a", "1") + line("a.b", "2")));
}

TEST(EngAuthoredFiles, CollectsTheTextFilesAPackageWouldHold) {
    test::EngHome home;
    auto record = test::record_for(ID, "project");
    record.starter_files.clear();
    const auto project = eng::planned_project_dir(ID, "project");
    // The parent folders are made first because an ofstream does not create them. Binary mode
    // keeps the bytes on disk equal to the text given.
    const auto write = [&](const std::string& path, const std::string& content) {
        stdfs::create_directories((project / path).parent_path());
        std::ofstream{project / path, std::ios::binary} << content;
    };
    // Nothing has been saved or written yet, so there is no project folder to collect from.
    EXPECT_EQ(error_of([] { eng_authored::collect_files(ID); }),
              "file not found: the project folder for this task (download the starter first)");
    eng::save_local(record);
    write("src/b.py", "b");
    write("README.md", "r");
    write(".env", "SECRET=1");
    write("build/out.txt", "o");
    // Four files were written. The .env file and build/out.txt are left out without an error, and
    // the others come back sorted by path, not in the order they were written.
    EXPECT_EQ(eng_authored::collect_files(ID), (std::vector<FileEntry>{{"README.md", "r"}, {"src/b.py", "b"}}));
    EXPECT_EQ(json::dump(eng_authored::file_list({{"a", "1"}})), R"([{"content":"1","path":"a"}])");

    // Neither 0x89 nor 0xff can begin a UTF-8 character, so this is not text, and one such file
    // fails the whole collection.
    write("logo.png", "\x89PNG\xff");
    EXPECT_EQ(error_of([] { eng_authored::collect_files(ID); }),
              "execution error: logo.png is not a text file. Work samples accept text files only; remove it or move it "
              "out of the project folder.");
    stdfs::remove(project / "logo.png");
    // Both files are one byte over the limit and are reported together in one error. B.csv is
    // named first although it was written second, because upper-case B (66) sorts below lower-case
    // a (97).
    write("a.csv", std::string(1'048'577, 'a'));
    write("B.csv", std::string(1'048'577, 'b'));
    EXPECT_EQ(error_of([] { eng_authored::collect_files(ID); }),
              "execution error: B.csv is larger than 1 MB. Remove large data or generated files. a.csv is larger than 1 "
              "MB. Remove large data or generated files.");
}
