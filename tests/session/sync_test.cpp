/*
 * Checks how local edits are recorded and carried into a sync. Marking a path rewrites the journal
 * in .quorin/sync-journal.json, while the phase is kept apart from that file and the two are
 * joined in status_view. The fixture begins a session first, since writing the journal needs one;
 * the tests then change the journal through sync calls or raw text and read it back. Others cover
 * what a sync may write, send or remove.
 */
#include "session/sync.hpp"

#include "core/error.hpp"
#include "session/session.hpp"
#include "session/workspace.hpp"
#include "session_support.hpp"
#include "support/file_access.hpp"
#include "support/recording.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace quorin;
namespace fs = std::filesystem;

namespace {

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::sign_in_as("user-1");
        session::init(test::app_data());
        // The begun session brings server revision 4 with it; without a session the status shows
        // 0.
        workspace = test::begin(test::fetched());
    }
    // The stream is a temporary, so the text is flushed and the file closed before the next
    // statement. Opening truncates, so no case leaves text to the next.
    void write_raw(const std::string& text) { std::ofstream{workspace / ".quorin/sync-journal.json"} << text; }
    test::TempHome home;
    fs::path workspace;
};

}  // namespace

TEST(SyncStatus, BeforeAnySessionShowsTheEmptyJournal) {
    test::TempHome home;
    session::init(test::app_data());
    EXPECT_EQ(to_json(sync::status_view()).dump(),
              R"({"phase":"synced","dirty_paths":[],"last_error":null,"server_revision":0,)"
              R"("conflict_server_rev":null,"last_synced_at":null})");
    EXPECT_EQ(sync::read_journal().attempts, 0u);
    // Reading without a session falls back to an empty journal, but writing one throws. mark_dirty
    // does not throw, and still moves the phase.
    EXPECT_EQ(test::thrown([] { sync::write_journal({}); }).kind(), error::Kind::NoSession);
    sync::mark_dirty("a.txt");
    EXPECT_EQ(sync::phase(), sync::SyncPhase::SavedLocal);
}

TEST_F(SyncTest, MarkDirtyKeepsTheListSortedWithoutDuplicates) {
    sync::mark_dirty("b.txt");
    sync::mark_dirty("a.txt");
    sync::mark_dirty("a.txt");
    sync::mark_dirty("B.txt");
    // Order is by byte value: 'B' (0x42) comes before 'a' (0x61), and B.txt and b.txt stay two
    // entries. Four marks leave three paths.
    EXPECT_EQ(sync::read_journal().dirty_paths, (std::vector<std::string>{"B.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(sync::phase(), sync::SyncPhase::SavedLocal);
    const auto view = to_json(sync::status_view());
    EXPECT_EQ(view["phase"], "saved_local");
    EXPECT_EQ(view["server_revision"], 4);
    EXPECT_EQ(view["dirty_paths"].size(), 3u);
}

TEST_F(SyncTest, MarkDirtyKeepsAConflict) {
    sync::set_phase(sync::SyncPhase::Conflict);
    // A conflict must outlast further edits: the path is recorded, but the phase does not fall
    // back to SavedLocal.
    sync::mark_dirty("a.txt");
    EXPECT_EQ(sync::phase(), sync::SyncPhase::Conflict);
    EXPECT_EQ(sync::read_journal().dirty_paths, std::vector<std::string>{"a.txt"});
}

TEST_F(SyncTest, OverlappingMarksLoseNoPath) {
    std::vector<std::thread> writers;
    // Each thread marks ten names of its own, such as f3-7, so 8 * 10 = 80 paths must remain. If
    // the read, change and write of two threads could interleave, there would be fewer.
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 10; ++i) sync::mark_dirty("f" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(sync::read_journal().dirty_paths.size(), 80u);
}

TEST_F(SyncTest, ReadsPartialJournalsAndRefusesDamagedOnes) {
    // Missing and unknown fields are accepted, but one bad value voids the whole journal: with
    // attempts at -1, or at 4294967296, one more than 32 bits hold, even the valid a.txt is
    // dropped. A repeated key, truncated text, a top-level array and bytes that are not UTF-8 also
    // read as empty instead of throwing.
    const struct {
        const char* text;
        std::size_t dirty;
    } cases[] = {
        {R"({"dirty_paths":["a.txt"]})", 1},
        {R"({"dirty_paths":["a.txt"],"attempts":2,"last_error":null,"extra":true})", 1},
        {R"({"dirty_paths":null})", 0},
        {R"({"dirty_paths":["a.txt"],"attempts":-1})", 0},
        {R"({"dirty_paths":["a.txt"],"attempts":4294967296})", 0},
        {R"({"dirty_paths":["a.txt"],"last_synced_rev":1.5})", 0},
        {R"({"dirty_paths":["a.txt"],"dirty_paths":["b.txt"]})", 0},
        {R"({"dirty_paths":["a.tx)", 0},
        {"[]", 0},
        {"\xff\xfe", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_raw(c.text);
        EXPECT_EQ(sync::read_journal().dirty_paths.size(), c.dirty);
    }
}

TEST_F(SyncTest, APartialJournalIsWrittenBackWhole) {
    write_raw(R"({"dirty_paths":["a.txt"]})");
    const auto journal = sync::read_journal();
    EXPECT_EQ(journal.last_synced_rev, std::nullopt);
    EXPECT_EQ(journal.conflict_server_rev, std::nullopt);
    EXPECT_EQ(journal.last_error, std::nullopt);
    sync::write_journal(journal);
    // Absent fields come back as explicit nulls and attempts as 0. The comparison is on the exact
    // text, so key order and indentation count too.
    EXPECT_EQ(sys::fs::read_file(workspace / ".quorin/sync-journal.json"),
              "{\n  \"dirty_paths\": [\n    \"a.txt\"\n  ],\n  \"last_synced_rev\": null,\n  \"attempts\": 0,\n"
              "  \"last_error\": null,\n  \"conflict_server_rev\": null,\n  \"last_synced_at\": null\n}");
    // Written through a temporary file: nothing else is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator{workspace / ".quorin"}) names.push_back(e.path().filename().string());
    for (const auto& n : names) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

TEST_F(SyncTest, ResetEmptiesTheJournal) {
    sync::mark_dirty("a.txt");
    sync::reset_for_new_workspace();
    EXPECT_TRUE(sync::read_journal().dirty_paths.empty());
    EXPECT_EQ(sync::phase(), sync::SyncPhase::Synced);
}

TEST_F(SyncTest, WriteScopedCreatesFoldersAndRefusesEscapes) {
    sync::write_scoped(workspace, "docs/a/b.md", "text");
    EXPECT_EQ(sys::fs::read_file(workspace / "docs/a/b.md"), "text");
    // notes..txt is refused although it climbs nowhere, and the journal's own path because it lies
    // in the metadata folder.
    for (const char* path : {"", "/etc/x", "../x", "notes..txt", ".quorin/sync-journal.json"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(test::thrown([&] { sync::write_scoped(workspace, path, "x"); }).to_string(),
                  "path escapes the workspace");
    }
}

TEST(SyncBody, FilesInPathOrderUnderOneKey) {
    // b.txt is passed first and comes out second. No files gives an empty object, not null.
    EXPECT_EQ(sync::build_sync_body({{"b.txt", "2"}, {"a/x.md", "1"}}).dump(), R"({"files":{"a/x.md":"1","b.txt":"2"}})");
    EXPECT_EQ(sync::build_sync_body({}).dump(), R"({"files":{}})");
}

TEST_F(SyncTest, RemovingExtraFilesKeepsTheBriefTheMetadataAndWhatWasAsked) {
    const auto outside = home.path() / "outside";
    fs::create_directories(outside / "inner");
    sys::fs::write_durable(outside / "inner/keep-me.txt", "mine");
    for (const char* path : {"keep.txt", "docs/BRIEF.md", "docs/deep/gone.txt", "empty/none.txt"})
        workspace::write_contained(workspace, path, "x");
    fs::create_directories(workspace / "lib/.quorin");
    sys::fs::write_durable(workspace / "lib/.quorin/x", "meta");
    fs::create_directory_symlink(outside, workspace / "linked");
    std::vector<std::string> removed;
    // Only the BRIEF.md at the top is spared by name; docs/BRIEF.md goes. The removed list names
    // files and links but not the emptied folders, and lib stays because its metadata folder does.
    sync::remove_extra_files(workspace, workspace, {"keep.txt"}, removed);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"README.md", "docs/BRIEF.md", "docs/deep/gone.txt", "empty/none.txt",
                                                 "linked", "src/checkout.py", "tests/test_checkout.py"}));
    EXPECT_TRUE(fs::exists(workspace / "BRIEF.md"));
    EXPECT_TRUE(fs::exists(workspace / "keep.txt"));
    EXPECT_TRUE(fs::exists(workspace / ".quorin/revs.json"));
    EXPECT_TRUE(fs::exists(workspace / "lib/.quorin/x"));
    for (const char* gone : {"docs", "empty", "src", "tests"}) EXPECT_FALSE(fs::exists(workspace / gone)) << gone;
    // The link went, what it led to stayed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(workspace / "linked")));
    EXPECT_EQ(sys::fs::read_file(outside / "inner/keep-me.txt"), "mine");
    EXPECT_EQ(test::thrown([&] { sync::remove_extra_files(home.path(), workspace, {}, removed); }).kind(),
              error::Kind::PathEscape);
}

// Two changes at once used to keep only the later write, losing a marked path.
TEST_F(SyncTest, JournalChangesNeverDropEachOther) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                // i runs from 0 to 24: 12 odd values mark a path and 13 even ones add an attempt,
                // so 8 threads give 96 paths and 104 attempts. Both calls rewrite the same
                // journal, so they must exclude each other as well as themselves.
                if (i % 2) sync::mark_dirty(fmt::format("f{}-{}.txt", t, i));
                else sync::update_journal([](sync::Journal& j) { ++j.attempts; });
            }
        });
    for (auto& w : writers) w.join();
    const auto journal = sync::read_journal();
    EXPECT_EQ(journal.dirty_paths.size(), 8u * 12u);
    EXPECT_EQ(journal.attempts, 8u * 13u);
}

// A failure before the request used to leave the phase at "syncing" for good.
TEST_F(SyncTest, AFailureBeforeTheRequestIsRecordedAndAnswered) {
    if (!test::obey_file_permissions()) GTEST_SKIP() << "file permissions cannot be made to bind";
    test::RecordingEmitter emitted;
    workspace::write_contained(workspace, "locked/notes.md", "x");
    sync::mark_dirty("locked/notes.md");
    // The dirty file can no longer be read, so sync_now fails before it has a body to send.
    fs::permissions(workspace / "locked", fs::perms::none);
    const auto e = test::thrown([] { sync::sync_now(); });
    // Access is restored before the first check, so the temporary home can be cleared whatever the
    // outcome.
    fs::permissions(workspace / "locked", fs::perms::owner_all);
    EXPECT_EQ(e.kind(), error::Kind::Io);
    const auto view = sync::status_view();
    EXPECT_EQ(view.phase, sync::SyncPhase::SyncFailed);
    EXPECT_EQ(view.last_error, e.to_string());
    EXPECT_EQ(sync::read_journal().attempts, 1u);
    const auto changes = emitted.payloads("sync-changed");
    // The emitter was already recording when the path was marked, so a count of two also shows
    // that marking emits no sync-changed. The indexing below needs both entries.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0]["phase"], "syncing");
    EXPECT_EQ(changes[1]["phase"], "sync_failed");
}
