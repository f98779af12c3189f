// Freezing a project folder: the archive's entries, the manifest and begin/freeze.
#include "authored/eng_freeze.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "support/eng_home.hpp"
#include "support/errors.hpp"
#include "support/name_forms.hpp"
#include "support/unzip.hpp"
#include "support/zip_builder.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace quorin;
using test::error_of;
using test::ZipBuilder;
namespace stdfs = std::filesystem;

namespace {

// The guard, the local record and the submission folder are all made from this one id, so each
// begin() in the fixture works on the same attempt.
constexpr const char* ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Folds the result and the failure into one string, so a table row can expect either. Paths keep
// the order in which archive_entries returns them, and an exception other than AppError still
// escapes and fails the test.
std::string paths_or_error(std::string_view archive) {
    try {
        std::string out;
        for (const auto& e : eng_freeze::archive_entries(archive, "project")) out += (out.empty() ? "" : ",") + e.path;
        return out;
    } catch (const error::AppError& e) {
        return e.to_string();
    }
}

class Freezing : public ::testing::Test {
protected:
    // The two files hold 7 and 12 bytes, line breaks included. Later tests rely on these sizes and
    // on README.md sorting before src/app.py.
    Freezing() {
        local.starter_files.clear();
        write("README.md", "# Task\n");
        write("src/app.py", "print('hi')\n");
    }

    // Binary mode keeps "\n" as one byte on every platform, which the expected sizes and digests
    // need. The temporary stream closes at the end of its statement, so the content is on disk
    // before the next call reads it.
    void write(const std::string& path, const std::string& content) const {
        stdfs::create_directories((project / path).parent_path());
        std::ofstream{project / path, std::ios::binary} << content;
    }

    // Leaving check null freezes without a caller's check. The local record is passed as it
    // stands, so a test can alter it first.
    eng_freeze::FrozenSubmission begin(std::map<std::string, std::string> handoff = {{"summary", "done"}},
                                       const eng_freeze::Check& check = nullptr) const {
        // Held for this call alone and released on return. That lets one test call begin() several
        // times for the same attempt.
        const eng_freeze::SubmissionGuard guard{ID};
        return eng_freeze::begin(guard, folder, ID, "project", std::move(handoff), "none", local, check);
    }

    std::string archive() const { return sys::fs::read_file(folder / "archive.zip"); }

    // Members are built in declaration order, so this home is in place before the initialisers
    // below ask for the record and the paths. Keep it first.
    test::EngHome home;
    eng::EngLocalState local = test::record_for(ID, "project");
    stdfs::path project = eng::planned_project_dir(ID, "project");
    stdfs::path folder = eng::state_file(ID, "submission");
};

}  // namespace

TEST(EngFreezeArchive, ReadsOnlyTextFilesBelowTheRoot) {
    // 1,048,576 bytes is 1024 × 1024, the largest size a file may have. The row with one more "a"
    // is the first size refused.
    const std::string mib(1'048'576, 'a');
    ZipBuilder::Entry bad_crc;
    bad_crc.name = "project/a.txt";
    bad_crc.data = "abc";
    // Deliberately not the checksum of "abc", so the data unpacks but fails verification.
    bad_crc.crc = 1;
    ZipBuilder::Entry runs_long;
    runs_long.name = "project/a.txt";
    runs_long.data = "abcdef";
    // The header promises 3 bytes while the data unpacks to 6, the two numbers quoted in the
    // expected error.
    runs_long.recorded_size = 3;
    const struct {
        const char* name;
        std::string archive;
        std::string expected;
    } cases[] = {
        {"files, a folder entry skipped", ZipBuilder{}.dir("project/").file("project/a.txt", "a").file("project/src/b.py", "b").build(),
         "a.txt,src/b.py"},
        {"outside the root", ZipBuilder{}.file("project/a.txt", "a").file("other/a.txt", "a").build(),
         "assignment integrity check failed: other/a.txt is outside the project folder"},
        {"the root's name only as a prefix", ZipBuilder{}.file("projects/a.txt", "a").build(),
         "assignment integrity check failed: projects/a.txt is outside the project folder"},
        {"a repeated path", ZipBuilder{}.file("project/a.txt", "a").file("project/a.txt", "b").build(),
         "assignment integrity check failed: a.txt is not a valid file name in the archive"},
        {"an unsafe path", ZipBuilder{}.file("project/../a.txt", "a").build(),
         "assignment integrity check failed: ../a.txt is not a valid file name in the archive"},
        {"exactly 1 MiB", ZipBuilder{}.file("project/a.txt", mib).build(), "a.txt"},
        {"one byte more", ZipBuilder{}.file("project/a.txt", mib + "a").build(),
         "assignment integrity check failed: a.txt is larger than 1 MB"},
        {"not UTF-8", ZipBuilder{}.file("project/a.txt", "a").file("project/logo.png", "\x89PNG\xff").build(),
         "execution error: logo.png is not a text file. Work samples accept text files only; remove it or move it out "
         "of the project folder."},
        {"no file", ZipBuilder{}.dir("project/").dir("project/src/").build(),
         "execution error: the project folder has no files to submit"},
        {"an entry longer than it says", ZipBuilder{}.add(runs_long).build(),
         "io error: could not read a.txt from the frozen archive: ZIP uncompressed data is wrong size (read 6, expected 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths_or_error(c.archive), c.expected);
    }
    // rfind with position 0 is a prefix test. The rest of the message comes from the ZIP reader,
    // so its wording is left open.
    EXPECT_EQ(paths_or_error("not a zip").rfind("assignment integrity check failed: the frozen archive cannot be read: ", 0), 0u);
    // A damaged entry shows at its end: the whole entry is read, so its checksum is checked.
    EXPECT_EQ(paths_or_error(ZipBuilder{}.add(bad_crc).build()).rfind("io error: could not read a.txt from the frozen archive", 0),
              0u);
}

// "B" is byte 0x42 and "a" is 0x61, so upper case comes first, and "a" precedes "a/c" because it
// is its prefix. That puts the empty file at index 1 and "b" at index 3.
TEST(EngFreezeArchive, ManifestSortsPathsBytewise) {
    const auto files = eng_freeze::manifest_of({{"b", "bb"}, {"a/c", "c"}, {"a", ""}, {"B", "x"}});
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"B", "a", "a/c", "b"}));
    EXPECT_EQ(files[3], (eng_freeze::FrozenFile{"b", 2, sys::digest::sha256_hex("bb")}));
    EXPECT_EQ(files[1].bytes, 0u);
}

TEST_F(Freezing, ANewFreezeDescribesTheArchiveItStored) {
    const auto record = begin({{"b", "2"}, {"a", "1"}});
    EXPECT_TRUE(std::regex_match(record.client_submission_id, std::regex{"dsk_[0-9a-f]{32}"}));
    EXPECT_EQ(record.attempt_id, ID);
    EXPECT_EQ(record.root, "project");
    EXPECT_EQ(record.state, eng_freeze::FrozenState::Frozen);
    EXPECT_EQ(record.send_attempts, 0u);
    // Each of these is optional, so the test is whether a value is present. A receipt_matches
    // holding false would fail here too.
    EXPECT_FALSE(record.last_attempt_at || record.last_error || record.receipt || record.receipt_matches);
    EXPECT_EQ(record.handoff, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    const auto bytes = archive();
    // Size and digest are recomputed from the file on disk, which ties the record to the stored
    // archive and not just to bytes held in memory.
    EXPECT_EQ(record.archive_bytes, bytes.size());
    EXPECT_EQ(record.archive_sha256, sys::digest::sha256_hex(bytes));
    EXPECT_EQ(record.files, (std::vector<eng_freeze::FrozenFile>{{"README.md", 7, sys::digest::sha256_hex("# Task\n")},
                                                                {"src/app.py", 12, sys::digest::sha256_hex("print('hi')\n")}}));
    const auto entries = test::unzip(bytes);
    ASSERT_EQ(entries.size(), 2u);
    // Names inside the archive carry the root folder, while the manifest paths above leave it out.
    EXPECT_EQ(entries[0].first.name, "project/README.md");
    // Loading the stored record and comparing it as JSON covers all the written fields at once.
    EXPECT_EQ(json::dump(eng_freeze::to_json(*eng_freeze::load(folder))), json::dump(eng_freeze::to_json(record)));
    // Every freeze has an id of its own.
    auto rejected = record;
    // Rejected is the state that lets begin() freeze anew. Left as Frozen, the stored record would
    // be handed back and both ids would be equal.
    rejected.state = eng_freeze::FrozenState::Rejected;
    eng_freeze::save(folder, rejected);
    EXPECT_NE(begin().client_submission_id, record.client_submission_id);
}

// A project holding a decomposed name could not be frozen: "the frozen archive cannot be
// read", because the ZIP reader compared the name with libarchive's composed form.
TEST_F(Freezing, KeepsNamesInEitherUnicodeFormByteForByte) {
    for (const auto& names : test::NAME_FORMS) {
        SCOPED_TRACE(names.size() == 2 ? "both" : names[0]);
        // Without this the second round would get the first round's record back, since a frozen
        // record is kept.
        stdfs::remove_all(folder);
        stdfs::remove_all(project / "docs");
        // Each file contains its own name, so two forms mixed up with each other would show in the
        // digest and in the text.
        for (const auto& name : names) write("docs/" + name, name);
        const auto record = begin();
        // Bytewise order puts "README.md" (0x52) before "docs/" (0x64) and "src/" (0x73). When a
        // round has two names, they must be listed in byte order as well for this comparison to
        // hold.
        std::vector<eng_freeze::FrozenFile> expected{{"README.md", 7, sys::digest::sha256_hex("# Task\n")}};
        for (const auto& name : names) expected.push_back({"docs/" + name, name.size(), sys::digest::sha256_hex(name)});
        expected.push_back({"src/app.py", 12, sys::digest::sha256_hex("print('hi')\n")});
        EXPECT_EQ(record.files, expected);
        const auto entries = eng_freeze::archive_entries(archive(), "project");
        ASSERT_EQ(entries.size(), names.size() + 2);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Entry 0 is README.md, so the names under docs start at index 1.
            EXPECT_EQ(entries[i + 1].path, "docs/" + names[i]);
            EXPECT_EQ(entries[i + 1].text, names[i]);
        }
    }
}

TEST_F(Freezing, AKeptRecordIsOfferedAgainAsItWasFrozen) {
    for (const auto state : {eng_freeze::FrozenState::Frozen, eng_freeze::FrozenState::Interrupted,
                             eng_freeze::FrozenState::Accepted}) {
        SCOPED_TRACE(eng_freeze::state_text(state));
        stdfs::remove_all(folder);
        auto first = begin({{"summary", "first"}});
        first.state = state;
        // A mark that a newly built record would not carry, because a new freeze starts at 0
        // attempts.
        first.send_attempts = 3;
        eng_freeze::save(folder, first);
        const auto bytes = archive();
        // Changing the project and the handoff makes a fresh freeze differ from the kept one, so
        // equality below proves that nothing was rebuilt.
        write("src/app.py", "print('changed')\n");
        bool checked = false;
        // The generic parameter pack accepts whatever begin() passes. The flag stays false because
        // a kept record is returned without running the check.
        const auto again = begin({{"summary", "second"}}, [&](auto&&...) { checked = true; });
        EXPECT_EQ(json::dump(eng_freeze::to_json(again)), json::dump(eng_freeze::to_json(first)));
        EXPECT_EQ(archive(), bytes);
        EXPECT_FALSE(checked);
        // Puts the original text back for the next state. Otherwise that round would freeze the
        // changed text, and the write above would change nothing.
        write("src/app.py", "print('hi')\n");
    }
}

TEST_F(Freezing, ARejectedRecordIsReplacedByTheProjectAsItIsNow) {
    auto first = begin({{"summary", "first"}});
    first.state = eng_freeze::FrozenState::Rejected;
    first.last_error = "task closed";
    eng_freeze::save(folder, first);
    // The new text must reach the second record, which shows that the files are read again and not
    // taken from the rejected archive.
    write("src/app.py", "print('changed')\n");
    const auto second = begin({{"summary", "second"}});
    EXPECT_NE(second.client_submission_id, first.client_submission_id);
    EXPECT_EQ(second.state, eng_freeze::FrozenState::Frozen);
    EXPECT_EQ(second.send_attempts, 0u);
    EXPECT_FALSE(second.last_error);
    EXPECT_EQ(second.handoff.at("summary"), "second");
    // Index 1 is src/app.py, as README.md sorts before it.
    EXPECT_EQ(second.files[1].sha256, sys::digest::sha256_hex("print('changed')\n"));
}

TEST_F(Freezing, NothingIsWrittenBeforeTheCheckHasPassed) {
    // A plan with a problem: no folder is made.
    write("data.csv", std::string(1'048'577, 'x'));
    // data.csv is one byte over 1 MiB. The plan refuses it with advice to the user, before the
    // archive reader's own size rule comes into play.
    EXPECT_EQ(error_of([&] { begin(); }),
              "execution error: data.csv is larger than 1 MB. Remove large data or generated files.");
    EXPECT_FALSE(stdfs::exists(folder));
    // With the large file gone the plan succeeds, so the next begin() gets as far as the check.
    stdfs::remove(project / "data.csv");

    // The caller's check sees the folder, the plan and the archive, and can stop it.
    stdfs::path seen_dir;
    std::size_t seen_files = 0;
    std::string seen_archive;
    // Copies what it is given, since the string_view need not outlive the call. Throwing is how a
    // check refuses, and begin() passes the error on unchanged.
    const auto refuse = [&](const stdfs::path& dir, const eng_package::PackagePlan& plan, std::string_view bytes) {
        seen_dir = dir;
        seen_files = plan.included.size();
        seen_archive = bytes;
        throw error::AppError{error::Kind::Execution, "files changed while the submission was being sealed"};
    };
    EXPECT_EQ(error_of([&] { begin({}, refuse); }), "execution error: files changed while the submission was being sealed");
    EXPECT_EQ(seen_dir, project);
    EXPECT_EQ(seen_files, 2u);
    EXPECT_EQ(test::unzip(seen_archive).size(), 2u);
    EXPECT_FALSE(stdfs::exists(folder));

    // A stored rejected record stays when the new freeze cannot be made.
    auto rejected = begin();
    rejected.state = eng_freeze::FrozenState::Rejected;
    eng_freeze::save(folder, rejected);
    const auto before = sys::fs::read_file(folder / "intent.json");
    // Which error it is does not matter here, only that the freeze failed. The bytes of
    // intent.json are then compared to show that the old record survived.
    EXPECT_NE(error_of([&] { begin({}, refuse); }), "no error");
    EXPECT_EQ(sys::fs::read_file(folder / "intent.json"), before);
}

TEST_F(Freezing, AFreezeThatFailsAfterTheArchiveLeavesNoRecord) {
    // These two bytes are not valid UTF-8. The plan lets the file through, and it is refused when
    // the entries are read back from the stored archive.
    write("logo.txt", "\xff\xfe");
    EXPECT_EQ(error_of([&] { begin(); }),
              "execution error: logo.txt is not a text file. Work samples accept text files only; remove it or move it "
              "out of the project folder.");
    EXPECT_TRUE(stdfs::exists(folder / "archive.zip"));
    // The record is written last, so an archive without intent.json marks a freeze that did not
    // finish and does not count as a submission.
    EXPECT_FALSE(stdfs::exists(folder / "intent.json"));

    stdfs::remove_all(project);
    // An empty subfolder gives the project something to walk but no file. The archive left over
    // from the first failure does not block this second attempt.
    stdfs::create_directories(project / "empty");
    EXPECT_EQ(error_of([&] { begin(); }), "execution error: the project folder has no files to submit");
    EXPECT_FALSE(stdfs::exists(folder / "intent.json"));
}

TEST_F(Freezing, ADamagedRecordIsNeverReplaced) {
    stdfs::create_directories(folder);
    // A lone brace is incomplete JSON. The existing record is read before anything is built, so
    // the error leaves the text untouched and no archive appears.
    sys::fs::write_durable(folder / "intent.json", "{", sys::fs::Flush::No);
    EXPECT_EQ(error_of([&] { begin(); }), "assignment integrity check failed: the submission record on this computer is damaged");
    EXPECT_EQ(sys::fs::read_file(folder / "intent.json"), "{");
    EXPECT_FALSE(stdfs::exists(folder / "archive.zip"));
}

TEST_F(Freezing, AProjectFolderElsewhereThanItsRecordSaysIsRefused) {
    // The record now names a folder other than the one planned for this attempt. begin() refuses
    // before it creates the submission folder.
    local.project_dir = "/tmp/elsewhere/project";
    EXPECT_EQ(error_of([&] { begin(); }), "path escapes the workspace");
    EXPECT_FALSE(stdfs::exists(folder));
}
