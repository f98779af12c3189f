/*
 * Checks the steps of a hand-in by calling them directly: walking the workspace, building the
 * snapshot, hashing files and events, and reading the stored receipt. The fixture signs a user in
 * and points the process-wide session state at a temporary workspace, which the walk and the
 * receipt reader then use. Files that the walk cannot send as text are skipped and named in the
 * workspace's event log, whereas a read failure ends the walk with an error. The snapshot and
 * digest functions work purely on the values passed to them, so their tests need no workspace
 * content.
 */
#include "session/submission.hpp"

#include "core/error.hpp"
#include "session/session.hpp"
#include "session_support.hpp"
#include "support/file_access.hpp"
#include "support/temp_home.hpp"
#include "sys/digest.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

using namespace quorin;
namespace fs = std::filesystem;

namespace {

class SubmissionTest : public ::testing::Test {
protected:
    // The session is initialised first and then set to active by hand, which spares these tests a
    // platform. The .quorin folder is created here because the receipt tests open files in it
    // directly, and ofstream does not create folders.
    void SetUp() override {
        test::sign_in_as("user-1");
        session::init(test::app_data());
        root = home.path() / "ws";
        fs::create_directories(root / ".quorin");
        session::with_state([&](session::SessionState& s) {
            s.status = session::SessionStatus::Active;
            s.platform_session_id = "sess-1";
            s.workspace = root;
        });
    }
    // Binary mode keeps the bytes exactly as given. The stream is a temporary, so it is flushed
    // and closed before put returns and the walk sees the whole file.
    void put(const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream{root / path, std::ios::binary} << text;
    }
    // Sorted because a directory walk has no fixed order. An error thrown by collect_files passes
    // through to the caller.
    std::vector<std::string> collected_paths() {
        submission::FileSet files;
        submission::collect_files(root, root, files);
        std::vector<std::string> paths;
        for (const auto& [p, _] : files) paths.push_back(p);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // A log that does not exist reads as empty text, so a test can assert that nothing was logged.
    std::string log() { return sys::fs::try_read_file(root / ".quorin/events.jsonl").value_or(""); }
    test::TempHome home;
    fs::path root;
};

// Has no title and no platform_receipt_id, which must then read as absent rather than fail.
const char* const RECEIPT = R"({
  "submission_id": "sub-1",
  "sha256": "abc",
  "server_receipt_hash": null,
  "submitted_at": "2024-06-03T10:00:00+00:00",
  "file_count": 2,
  "event_count": 5,
  "already_submitted": false,
  "scenario_id": "Checkout",
  "scenario_version": null
})";

}  // namespace

// The brief is skipped just at the top of the workspace, but a .quorin folder is skipped at any
// depth. A plain file named .quorin is kept. These omissions are expected, so the log stays empty.
TEST_F(SubmissionTest, CollectsWorkspaceFilesButNotTheBriefOrMetadata) {
    put("BRIEF.md", "# brief");
    put("src/main.py", "print(1)");
    put(".quorin/revs.json", "{}");
    put("docs/BRIEF.md", "nested brief");
    put("lib/.quorin/x", "nested metadata");
    put("a/.quorin", "a file, not the metadata folder");
    EXPECT_EQ(collected_paths(), (std::vector<std::string>{"a/.quorin", "docs/BRIEF.md", "src/main.py"}));
    EXPECT_EQ(log(), "");
}

TEST_F(SubmissionTest, AnEmptyWorkspaceGivesAnEmptySnapshot) {
    EXPECT_TRUE(collected_paths().empty());
    const auto snapshot = submission::build_file_snapshot({}, "scn", "1");
    EXPECT_EQ(platform::to_json(snapshot).dump(), R"({"files":{},"manifest":{},"scenarioId":"scn","scenarioVersion":"1"})");
}

// When a path comes twice, the later content replaces the earlier in both files and manifest, so
// the hash still fits the text sent. An empty file keeps its entry and gets a hash like the
// others.
TEST_F(SubmissionTest, SnapshotHashesEveryFileAndKeepsTheLastOfADuplicate) {
    const auto snapshot = submission::build_file_snapshot({{"a.txt", "one"}, {"b.txt", ""}, {"a.txt", "two"}}, "scn", "2");
    EXPECT_EQ(snapshot.files.at("a.txt"), "two");
    EXPECT_EQ(snapshot.manifest.at("a.txt"), sys::digest::sha256_hex("two"));
    EXPECT_EQ(snapshot.manifest.at("b.txt"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(snapshot.scenario_version, "2");
}

// A single image or binary file used to stop every sync and the submission.
TEST_F(SubmissionTest, LeavesOutFilesThatAreNotTextAndNamesThemInTheLog) {
    put("src/main.py", "print(1)");
    // The length is given because the text starts with zero bytes, where a plain literal would end
    // at once. The byte 0xff cannot occur in UTF-8.
    put(".DS_Store", std::string{"\0\0\x01\xff", 4});
    put("img/logo.png", "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(collected_paths(), std::vector<std::string>{"src/main.py"});
    // Parsing the whole log as one value works because both files are named in a single event; a
    // second line would make parse throw.
    const auto line = json::parse(log());
    EXPECT_EQ(line["kind"], "snapshot_files_left_out");
    auto listed = line["payload"]["files"];
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, json::parse(R"([{"path":".DS_Store","reason":"not_utf8"},{"path":"img/logo.png","reason":"not_utf8"}])"));
}

TEST_F(SubmissionTest, FollowsNoLink) {
    const auto outside = home.path() / "outside";
    fs::create_directories(outside);
    std::ofstream{outside / "secret.txt"} << "secret";
    put("src/main.py", "print(1)");
    fs::create_directory_symlink(outside, root / "out");
    fs::create_symlink(outside / "secret.txt", root / "secret.txt");
    // This link points back at the workspace itself, so a walk that followed it would descend
    // without end.
    fs::create_directory_symlink(root, root / "src/loop");
    // A link without a target is reported like the others, not treated as a read error.
    fs::create_symlink(root / "missing", root / "dangling");
    EXPECT_EQ(collected_paths(), std::vector<std::string>{"src/main.py"});
    auto listed = json::parse(log())["payload"]["files"];
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, json::parse(R"([{"path":"dangling","reason":"link"},{"path":"out","reason":"link"},)"
                                  R"({"path":"secret.txt","reason":"link"},{"path":"src/loop","reason":"link"}])"));
}

TEST_F(SubmissionTest, ANamedPipeIsLeftOutRatherThanRead) {
    // Opening a pipe for reading blocks until a writer appears, so the file type has to be checked
    // before the open or the walk would hang.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    EXPECT_TRUE(collected_paths().empty());
    EXPECT_NE(log().find(R"("reason":"not_regular_file")"), std::string::npos);
}

TEST_F(SubmissionTest, AFileThatCannotBeReadStopsTheWalk) {
    // A user such as root can read the file whatever its mode, and the failure could then not be
    // provoked.
    if (!test::obey_file_permissions()) GTEST_SKIP() << "file permissions cannot be made to bind";
    put("locked.txt", "x");
    fs::permissions(root / "locked.txt", fs::perms::none);
    const auto e = test::thrown([&] { collected_paths(); });
    EXPECT_EQ(e.kind(), error::Kind::Io);
    // Finding the prefix at position 0 is a starts-with check; the rest of the message depends on
    // the system.
    EXPECT_EQ(e.text().rfind("cannot snapshot locked.txt: ", 0), 0u) << e.text();
}

TEST_F(SubmissionTest, ReadsTheStoredReceipt) {
    std::ofstream{root / ".quorin/receipt.json"} << RECEIPT;
    const auto receipt = submission::get_receipt();
    EXPECT_EQ(receipt.submission_id, "sub-1");
    EXPECT_EQ(receipt.title, std::nullopt);
    EXPECT_EQ(receipt.platform_receipt_id, std::nullopt);
    EXPECT_EQ(to_json(receipt).dump(),
              R"({"submission_id":"sub-1","sha256":"abc","server_receipt_hash":null,"title":null,)"
              R"("submitted_at":"2024-06-03T10:00:00+00:00","file_count":2,"event_count":5,"already_submitted":false,)"
              R"("scenario_id":"Checkout","scenario_version":null,"platform_receipt_id":null})");
    // The status does not matter: a submitted session still shows its receipt.
    session::mark_submitted();
    EXPECT_EQ(submission::get_receipt().file_count, 2u);
}

TEST_F(SubmissionTest, AMissingOrDamagedReceiptIsAnIoError) {
    const struct {
        const char* name;
        std::optional<std::string> text;
    } cases[] = {
        {"missing", std::nullopt},
        {"no file_count", std::string{R"({"submission_id":"s","sha256":"h","submitted_at":"t","event_count":1,"already_submitted":true})"}},
        {"cut off", std::string{RECEIPT}.substr(0, 40)},
        {"repeated key", std::string{R"({"submission_id":"s","submission_id":"t"})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote, so "missing" is truly missing; removing a file that
        // is not there is no error.
        fs::remove(root / ".quorin/receipt.json");
        if (c.text) std::ofstream{root / ".quorin/receipt.json"} << *c.text;
        EXPECT_EQ(test::thrown(submission::get_receipt).kind(), error::Kind::Io);
    }
}

// Uses no fixture, since the fixture signs in. There is no receipt file either, so the message
// shows that the sign-in is reported ahead of the missing file.
TEST(SubmissionSignedOut, ReceiptNeedsASignIn) {
    test::TempHome home;
    session::init(test::app_data());
    EXPECT_EQ(test::thrown(submission::get_receipt).to_string(), "authentication required: Sign in to view your receipt");
}

TEST(SubmissionDigest, FilesThenEventsEachItemFollowedByAZeroByte) {
    EXPECT_EQ(submission::submission_digest({}, {}), sys::digest::sha256_hex(""));
    EXPECT_EQ(submission::submission_digest({{"a", "x"}}, {}), sys::digest::sha256_hex(std::string{"a\0x\0", 4}));
    // The payload keys are given as b, a but hashed as a, b. The event's time and its id "evt-9"
    // do not enter the digest.
    const events::Event event{12, "2024-06-03T09:00:00+00:00", "tests_run", nlohmann::json{{"b", 1}, {"a", 2}}, "evt-9"};
    // The literal is split after the second zero byte because "\012" would be read as one octal
    // escape. The lengths are 4 for the file, 3 for "12", 10 for the kind and 14 for the payload,
    // each with its closing zeros: 31 bytes.
    const std::string stream{"a\0x\0" "12\0tests_run\0{\"a\":2,\"b\":1}\0", 4 + 3 + 10 + 14};
    EXPECT_EQ(submission::submission_digest({{"a", "x"}}, {event}), sys::digest::sha256_hex(stream));
}
