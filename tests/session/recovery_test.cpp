/*
 * Checks how a saved session is taken up again, using workspaces written by hand, by the session
 * calls in this process and by child processes that stand for whole runs of the program. Under a
 * temporary home folder, active.json names a session, and that session's .quorin folder holds its
 * record, revision counters, journal and lock. Hand-made layouts go to assess(), whose outcome is
 * compared as JSON. The start-up tests run one child after another on the same folder, and this
 * order matters because a later child sees just what an earlier one left on disk.
 */
#include "session/recovery.hpp"

#include "app/startup.hpp"
#include "child_process.hpp"
#include "core/error.hpp"
#include "session/session.hpp"
#include "session/sync.hpp"
#include "session_support.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorin;
namespace fs = std::filesystem;

namespace {

using test::ChildRun;

// Builds a complete record, so a test can spoil a single field and know that this field decides
// the result. The owner is a JSON value rather than a string so that a caller can pass nullptr and
// get "owner_id": null in the file.
std::string record_text(const std::string& id, const std::string& status, const nlohmann::json& owner = "user-1") {
    nlohmann::ordered_json r;
    r["owner_id"] = owner;
    r["platform_session_id"] = id;
    r["status"] = status;
    r["title"] = "Checkout";
    r["organization"] = nullptr;
    r["duration_minutes"] = 90;
    r["started_at"] = nullptr;
    r["ends_at"] = nullptr;
    r["consent_accepted"] = true;
    r["consent_policy_version"] = "2024-05";
    r["server_revision"] = 9;
    r["saved_at"] = "2024-06-03T09:00:00+00:00";
    return r.dump(2);
}

// Creates missing parent folders, so a test can write into a session folder that does not exist
// yet. The stream is a temporary and closes at the end of the statement, which puts the text on
// disk before the next call reads it. An existing file is replaced, not extended.
void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream{path, std::ios::binary} << text;
}

// The JSON value is converted to std::string on return, so an outcome whose kind is absent or not
// text throws here instead of comparing unequal.
std::string kind_of(const recovery::RecoveryOutcome& outcome) { return to_json(outcome)["kind"]; }

// Signs in as user-1, the default owner in record_text, so a laid-out record belongs to the
// current user unless a test says otherwise. The members are public because the case table's
// lambdas reach them through a RecoveryTest&, which protected access would refuse from the derived
// test class.
class RecoveryTest : public ::testing::Test {
public:
    // The members are constructed before SetUp runs, so the temporary home already stands when the
    // app data folder is looked up.
    void SetUp() override {
        test::sign_in_as("user-1");
        session::init(test::app_data());
        sessions = test::app_data() / "sessions";
    }
    // A workspace as a run that began session `id` leaves it.
    void lay_out(const std::string& id, const std::string& status) {
        // The id is spliced between two raw strings: "s1" gives {"session_id":"s1"}. It is not
        // escaped, so it must hold no quotes or backslashes.
        put(sessions / "active.json", R"({"session_id":")" + id + R"("})");
        put(sessions / id / ".quorin/session.json", record_text(id, status));
        // Whether this file exists separates a provisioned workspace from one that was merely
        // joined; the case that removes it gets workspace_missing instead of a resume.
        put(sessions / id / ".quorin/revs.json", R"({"BRIEF.md":0,"a.txt":3})");
    }
    test::TempHome home;
    // Neither SetUp nor session::init creates this folder, and the persist test depends on its
    // absence at the start.
    fs::path sessions;
};

// What a fresh run of the program reports right after start-up.
nlohmann::json started() {
    // Signing in comes before setup because recovery compares the record's owner with the current
    // user; signed out, the outcome would be "none".
    test::sign_in_as("user-1");
    startup::setup(startup::resolve_folders(), {});
    nlohmann::json out;
    // The three views are stored as JSON text inside the JSON answer, so a reader has to parse
    // twice, which is what parsed() is for.
    out["recovery"] = json::dump(to_json(recovery::recovery_status()));
    out["session"] = json::dump(to_json(session::session_status()));
    out["sync"] = json::dump(to_json(sync::status_view()));
    return out;
}

// Undoes the inner encoding made by started(): answer["recovery"] is a string such as
// {"kind":"none"}, and the result is the object it describes.
nlohmann::json parsed(const nlohmann::json& answer, const char* key) { return nlohmann::json::parse(answer[key].get<std::string>()); }

}  // namespace

TEST_F(RecoveryTest, AssessesThePointerAndTheRecord) {
    // A broken pointer gives "none", while a usable pointer with a missing or unusable record
    // gives workspace_missing with the pointer's id. The outcome is compared as exact text, so
    // field order and extra fields count too.
    const struct {
        const char* name;
        std::function<void(RecoveryTest&)> arrange;
        const char* outcome;
    } cases[] = {
        {"no pointer", [](auto&) {}, R"({"kind":"none"})"},
        {"pointer not JSON", [](auto& t) { put(t.sessions / "active.json", "{\"session_id\":"); }, R"({"kind":"none"})"},
        {"empty session id", [](auto& t) { put(t.sessions / "active.json", R"({"session_id":""})"); }, R"({"kind":"none"})"},
        {"unsafe session id", [](auto& t) { put(t.sessions / "active.json", R"({"session_id":"../eng"})"); },
         R"({"kind":"none"})"},
        {"no record", [](auto& t) { put(t.sessions / "active.json", R"({"session_id":"s1"})"); },
         R"({"kind":"workspace_missing","session_id":"s1"})"},
        {"record not JSON",
         [](auto& t) {
             // The full layout goes down first, so revs.json is present and the spoiled record is
             // the sole reason for the outcome.
             t.lay_out("s1", "active");
             put(t.sessions / "s1/.quorin/session.json", "not json");
         },
         R"({"kind":"workspace_missing","session_id":"s1"})"},
        {"record without saved_at",
         [](auto& t) {
             t.lay_out("s1", "active");
             auto r = nlohmann::json::parse(record_text("s1", "active"));
             // The text is still valid JSON with the other eleven fields intact; one absent field
             // is enough to reject the record.
             r.erase("saved_at");
             put(t.sessions / "s1/.quorin/session.json", r.dump());
         },
         R"({"kind":"workspace_missing","session_id":"s1"})"},
        {"record of another session",
         [](auto& t) {
             t.lay_out("s1", "active");
             // The record sits in s1's folder but names s2. The id in the expected outcome is the
             // pointer's, not the record's.
             put(t.sessions / "s1/.quorin/session.json", record_text("s2", "active"));
         },
         R"({"kind":"workspace_missing","session_id":"s1"})"},
        {"idle record", [](auto& t) { t.lay_out("s1", "idle"); }, R"({"kind":"none"})"},
        {"no owner",
         [](auto& t) {
             t.lay_out("s1", "active");
             // A null owner does parse, so this is a refusal and not a damaged workspace: the
             // outcome is "none" and carries no session id.
             put(t.sessions / "s1/.quorin/session.json", record_text("s1", "active", nullptr));
         },
         R"({"kind":"none"})"},
        {"another owner",
         [](auto& t) {
             t.lay_out("s1", "active");
             put(t.sessions / "s1/.quorin/session.json", record_text("s1", "active", "user-2"));
         },
         R"({"kind":"none"})"},
        {"joined, never provisioned",
         [](auto& t) {
             t.lay_out("s1", "joined");
             // Removing the counters is the one difference from the "joined" case further down,
             // which does resume.
             fs::remove(t.sessions / "s1/.quorin/revs.json");
         },
         R"({"kind":"workspace_missing","session_id":"s1"})"},
        {"active without a journal", [](auto& t) { t.lay_out("s1", "active"); },
         R"({"kind":"resume_active","unsynced_paths":[],"server_revision":9})"},
        {"active with a journal",
         [](auto& t) {
             t.lay_out("s1", "active");
             // The entry 3 is not a string and is dropped, the other two keep their order in the
             // file, and the negative attempts value does not make the journal unreadable.
             put(t.sessions / "s1/.quorin/sync-journal.json", R"({"dirty_paths":["b.txt",3,"a.txt"],"attempts":-1})");
         },
         R"({"kind":"resume_active","unsynced_paths":["b.txt","a.txt"],"server_revision":9})"},
        {"joined", [](auto& t) { t.lay_out("s1", "joined"); }, R"({"kind":"resume_joined"})"},
        {"submitted", [](auto& t) { t.lay_out("s1", "submitted"); }, R"({"kind":"resume_joined"})"},
        {"unknown status", [](auto& t) { t.lay_out("s1", "paused"); }, R"({"kind":"none"})"},
        {"lock left by an ended run, naming a live process",
         [](auto& t) {
             t.lay_out("s1", "active");
             // Process 1 is running, yet the workspace can be resumed: a live pid written in the
             // file does not by itself mean that the lock is held.
             put(t.sessions / "s1/.quorin/lock", R"({"pid":1,"started_at":"2024-06-03T09:00:00+00:00","app_version":"0.2.3"})");
         },
         R"({"kind":"resume_active","unsynced_paths":[],"server_revision":9})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so leftovers must go; a revs.json from an earlier case
        // could otherwise turn a missing workspace into a resumable one.
        fs::remove_all(sessions);
        c.arrange(*this);
        const auto assessment = recovery::assess();
        EXPECT_EQ(json::dump(to_json(assessment.outcome)), c.outcome);
        // The expectation is derived from the outcome text: {"kind":"resume_joined"} contains
        // "resume_" and must come with a record, while "none" and "workspace_missing" must come
        // without one.
        const bool resumes = std::string{c.outcome}.find("resume_") != std::string::npos;
        EXPECT_EQ(assessment.record.has_value(), resumes);
    }
}

// Uses plain TEST because the RecoveryTest fixture would sign a user in. The pointer has to
// survive, so a start while signed out does not throw away the way back to the session.
TEST(RecoverySignedOut, NothingIsTakenUpAndNothingChanges) {
    test::TempHome home;
    session::init(test::app_data());
    const auto sessions = test::app_data() / "sessions";
    put(sessions / "active.json", R"({"session_id":"s1"})");
    put(sessions / "s1/.quorin/session.json", record_text("s1", "active"));
    // With the counters in place, "none" can be put down to the missing sign-in and not to an
    // unprovisioned workspace.
    put(sessions / "s1/.quorin/revs.json", "{}");
    EXPECT_EQ(kind_of(recovery::assess().outcome), "none");
    EXPECT_TRUE(fs::exists(sessions / "active.json"));
}

TEST(RecoverySignedOut, ARecordSavedSignedOutHasNoOwnerAndIsNotTakenUp) {
    test::TempHome home;
    session::init(test::app_data());
    test::join(test::fetched("s1"));
    // Joining writes the record but no counters, so they are added by hand to rule out
    // workspace_missing as the answer.
    put(test::app_data() / "sessions/s1/.quorin/revs.json", "{}");
    const auto record = recovery::SessionRecord::parse(sys::fs::read_file(recovery::session_file("s1")));
    EXPECT_EQ(record.owner_id, std::nullopt);
    EXPECT_EQ(kind_of(recovery::assess().outcome), "none");
}

TEST_F(RecoveryTest, PersistWritesTheRecordThenThePointer) {
    recovery::persist();  // no session id: nothing is written
    EXPECT_FALSE(fs::exists(sessions));
    // The join itself leads to a persist; the test makes no further call before reading both
    // files.
    test::join(test::fetched("sess-1"));
    EXPECT_EQ(sys::fs::read_file(sessions / "active.json"), R"({"session_id":"sess-1"})");
    const auto record = recovery::SessionRecord::parse(sys::fs::read_file(sessions / "sess-1/.quorin/session.json"));
    EXPECT_EQ(record.owner_id, "user-1");
    EXPECT_EQ(record.status, "joined");
    EXPECT_EQ(record.duration_minutes, 90u);
    EXPECT_EQ(record.server_revision, 4u);
    EXPECT_EQ(record.consent_policy_version, "2024-05");
    // Twelve is also the number of fields record_text writes, so a field added to the record fails
    // here and points to the helper that needs it as well.
    EXPECT_EQ(to_json(record).size(), 12u);
}

// Shows why the record is written before the pointer. In the other order, the failed write would
// leave active.json naming sess-2, a session with no readable record.
TEST_F(RecoveryTest, AFailedRecordWriteLeavesThePointerAsItWas) {
    test::join(test::fetched("sess-1"));
    // The second session's record cannot replace what stands in its place.
    fs::create_directories(sessions / "sess-2/.quorin/session.json/blocker");
    // A directory with something in it cannot be replaced by a file, so this write fails. The
    // failure does not leave join as an exception, or the test would end here.
    test::join(test::fetched("sess-2"));
    EXPECT_EQ(sys::fs::read_file(sessions / "active.json"), R"({"session_id":"sess-1"})");
    EXPECT_TRUE(fs::is_directory(sessions / "sess-2/.quorin/session.json/blocker"));
}

// One thread keeps reading while four others switch the session and persist it. A file replaced in
// one step parses at any moment, whereas one rewritten in place would now and then be caught half
// full.
TEST_F(RecoveryTest, ReadersNeverSeeATornRecordOrPointer) {
    const auto first = test::fetched("sess-a");
    const auto second = test::fetched("sess-b");
    test::join(first);
    recovery::persist();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader{[&] {
        while (!done) {
            for (const auto* name : {"active.json", "sess-a/.quorin/session.json"}) {
                const auto text = sys::fs::try_read_file(sessions / name);
                // A file that is absent at this moment is not counted as torn; the count is for
                // files that exist but do not parse.
                if (!text) continue;
                try {
                    (void)json::parse(*text);
                } catch (const json::ReadError&) {
                    ++torn;
                }
            }
        }
    }};
    std::vector<std::thread> writers;
    // Four writers with fifty rounds each make 200 calls to persist() competing for the same
    // pointer.
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                // Neighbouring writers want different sessions: in round 0 writer 0 takes sess-a
                // and writer 1 takes sess-b, and in round 1 they swap.
                const auto& s = (w + i) % 2 ? second : first;
                session::with_state([&](session::SessionState& st) {
                    st.adopt_platform_session(s.session.id, "title " + std::to_string(i), "org", s);
                });
                // Adopting and persisting are two steps, so another writer may change the session
                // in between. Whoever adopts last still persists afterwards, which is why the
                // files can be compared with the final state below.
                recovery::persist();
            }
        });
    for (auto& w : writers) w.join();
    // Set after the writers have finished, so reading overlaps with their whole run; the reader's
    // loop has no other way to end.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    // The pointer names the session of the record written last, which is the current one.
    const auto pointed = recovery::ActivePointer::parse(sys::fs::read_file(sessions / "active.json")).session_id;
    EXPECT_EQ(pointed, session::platform_session_id());
    EXPECT_EQ(recovery::SessionRecord::parse(sys::fs::read_file(recovery::session_file(pointed))).platform_session_id,
              pointed);
    // A leftover temporary file would mean a replacement that was not completed or cleaned up. The
    // whole path is searched, so the home folder's own name must not contain ".tmp" either.
    for (const auto& e : fs::recursive_directory_iterator{sessions})
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(RecoveryTest, PathHelpersRefuseAnUnsafeId) {
    // The ids cover a climb out of the folder, a nested path, an empty name and the parent folder
    // itself. The two path helpers must refuse them as well as acquire_lock, since callers build
    // file names from their results.
    for (const char* id : {"../x", "a/b", "", ".."}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(recovery::session_file(id), error::AppError);
        EXPECT_THROW(recovery::lock_path(id), error::AppError);
        EXPECT_THROW(recovery::acquire_lock(id), error::AppError);
    }
    EXPECT_EQ(recovery::lock_path("sess-1"), sessions / "sess-1/.quorin/lock");
}

// --- the workspace lock -----------------------------------------------------------

TEST_F(RecoveryTest, TheSameProcessIsNeverBlockedByItsOwnLock) {
    // Nothing has been laid out for sess-1, so taking the lock has to create the session's folder
    // too.
    recovery::acquire_lock("sess-1");
    const auto first = recovery::read_lock(recovery::lock_path("sess-1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(first->app_version, "0.2.3");
    EXPECT_NO_THROW(recovery::acquire_lock("sess-1"));
    EXPECT_EQ(recovery::read_lock(recovery::lock_path("sess-1"))->pid, static_cast<std::uint32_t>(::getpid()));
    // The workspace is laid out around the lock already held. The outcome must be a resume, not
    // "locked" with this process's own pid.
    lay_out("sess-1", "active");
    EXPECT_EQ(kind_of(recovery::assess().outcome), "resume_active");
}

TEST_F(RecoveryTest, ALiveHolderBlocksUntilItIsKilled) {
    lay_out("sess-1", "active");
    // The holder has to be a separate process, because a process is not blocked by its own lock.
    // Stay keeps it alive, and the lock with it, until the test kills it.
    ChildRun holder{[] {
                        recovery::acquire_lock("sess-1");
                        return nlohmann::json::object();
                    },
                    ChildRun::After::Stay};
    const auto holder_pid = static_cast<std::uint32_t>(holder.pid());
    const auto e = test::thrown([] { recovery::acquire_lock("sess-1"); });
    EXPECT_EQ(e.kind(), error::Kind::SessionLocked);
    EXPECT_EQ(e.process_id(), holder_pid);
    EXPECT_EQ(e.to_string(), "this assignment is already open in another Quorin window on this computer (process " +
                                 std::to_string(holder_pid) + "); close it there first");
    // assess() must come to the same pid as the failed acquire, so the interface can name the
    // holder without trying to take the lock.
    EXPECT_EQ(json::dump(to_json(recovery::assess().outcome)), R"({"kind":"locked","pid":)" + std::to_string(holder_pid) + "}");
    // Releasing a lock this process does not hold leaves the holder's file alone.
    recovery::release_lock("sess-1");
    EXPECT_EQ(recovery::read_lock(recovery::lock_path("sess-1"))->pid, holder_pid);

    // A hard kill leaves the holder no chance to release anything, so the lock has to become free
    // through the end of the process alone.
    holder.kill_hard();
    EXPECT_EQ(kind_of(recovery::assess().outcome), "resume_active");
    recovery::acquire_lock("sess-1");
    EXPECT_EQ(recovery::read_lock(recovery::lock_path("sess-1"))->pid, static_cast<std::uint32_t>(::getpid()));
}

TEST_F(RecoveryTest, ALockNamingAnEndedOrReusedProcessDoesNotBlock) {
    // The child reports its own pid and exits, which gives a number that did belong to a process
    // but no longer does.
    const ChildRun gone{[] { return nlohmann::json{{"pid", ::getpid()}}; }, ChildRun::After::Exit};
    const auto ended = gone.answer()["pid"].get<pid_t>();
    // The first pid has ended, while process 1 and this test's parent are running. The live ones
    // stand for a number the system has given to another program since.
    for (const pid_t pid : {ended, static_cast<pid_t>(1), ::getppid()}) {
        SCOPED_TRACE(pid);
        put(recovery::lock_path("sess-1"),
            R"({"pid":)" + std::to_string(pid) + R"(,"started_at":"2024-06-03T09:00:00+00:00","app_version":"0.2.3"})");
        EXPECT_NO_THROW(recovery::acquire_lock("sess-1"));
        EXPECT_EQ(recovery::read_lock(recovery::lock_path("sess-1"))->pid, static_cast<std::uint32_t>(::getpid()));
        // Releasing a lock that this process holds removes the file, so the next pid starts from a
        // clean folder.
        recovery::release_lock("sess-1");
        EXPECT_FALSE(fs::exists(recovery::lock_path("sess-1")));
    }
}

TEST_F(RecoveryTest, AnUnreadableLockFileIsTakenOver) {
    // The text is cut off after the key, as an interrupted write might leave it. read_lock answers
    // nullopt instead of throwing, and acquire_lock treats the lock as free.
    put(recovery::lock_path("sess-1"), "{\"pid\":");
    EXPECT_EQ(recovery::read_lock(recovery::lock_path("sess-1")), std::nullopt);
    recovery::acquire_lock("sess-1");
    EXPECT_EQ(recovery::read_lock(recovery::lock_path("sess-1"))->pid, static_cast<std::uint32_t>(::getpid()));
}

// --- start-up ---------------------------------------------------------------------

TEST(RecoveryStartup, AnAdoptedAndMaterialisedSessionSurvivesRestarts) {
    // Shared by the four runs below; what a run knows about the previous one comes from this
    // folder.
    test::TempHome home;
    ChildRun first{[] {
                       started();
                       test::begin(test::fetched("sess-1"));
                       // Marks the path as unsynced, which the second run must report in
                       // unsynced_paths. Bumping the revision is separate and does not show up
                       // there.
                       sync::mark_dirty("src/checkout.py");
                       session::bump_rev("src/checkout.py");
                       session::bump_rev("src/checkout.py");
                       return nlohmann::json::object();
                   },
                   ChildRun::After::Exit};

    // Stays alive so that it still holds the lock while the third run starts.
    ChildRun second{started, ChildRun::After::Stay};
    EXPECT_EQ(parsed(second.answer(), "recovery"),
              nlohmann::json::parse(R"({"kind":"resume_active","unsynced_paths":["src/checkout.py"],"server_revision":4})"));
    const auto info = parsed(second.answer(), "session");
    EXPECT_EQ(info["status"], "active");
    EXPECT_EQ(info["platform_session_id"], "sess-1");
    EXPECT_EQ(info["title"], "Checkout latency");
    // The unsynced path from the first run's journal decides this phase; the session is resumed,
    // but its edit has yet to be sent.
    EXPECT_EQ(parsed(second.answer(), "sync")["phase"], "saved_local");
    const auto lock = recovery::LockFile::parse(sys::fs::read_file(test::app_data() / "sessions/sess-1/.quorin/lock"));
    // The lock now names the second run, so resuming at start-up took it over from the first,
    // which has ended.
    EXPECT_EQ(lock.pid, static_cast<std::uint32_t>(second.pid()));

    // A second copy of the program on the same folder is told who holds the workspace.
    ChildRun third{started, ChildRun::After::Exit};
    EXPECT_EQ(parsed(third.answer(), "recovery"), nlohmann::json::parse(R"({"kind":"locked","pid":)" +
                                                                        std::to_string(second.pid()) + "}"));
    // A run that finds the workspace locked adopts nothing: it shows the holder and stays without
    // a session.
    EXPECT_EQ(parsed(third.answer(), "session")["status"], "idle");

    // A crash frees the workspace.
    second.kill_hard();
    ChildRun fourth{[] {
                        auto out = started();
                        out["rev"] = session::current_rev("src/checkout.py");
                        out["workspace"] = session::workspace_dir().string();
                        return out;
                    },
                    ChildRun::After::Exit};
    EXPECT_EQ(parsed(fourth.answer(), "recovery")["kind"], "resume_active");
    // Materialisation's 1, then the two saves.
    EXPECT_EQ(fourth.answer()["rev"], 3);
    EXPECT_EQ(fourth.answer()["workspace"], (test::app_data() / "sessions/sess-1").string());
}

TEST(RecoveryStartup, AConflictInTheJournalComesBackAsTheConflictPhase) {
    test::TempHome home;
    ChildRun first{[] {
                       started();
                       test::begin(test::fetched("sess-1"));
                       sync::Journal journal;
                       journal.dirty_paths = {"a.txt"};
                       // The journal holds both an unsynced path and a conflict. The conflict must
                       // win, since the path alone would come back as "saved_local".
                       journal.conflict_server_rev = 12;
                       sync::write_journal(journal);
                       return nlohmann::json::object();
                   },
                   ChildRun::After::Exit};
    ChildRun second{started, ChildRun::After::Exit};
    EXPECT_EQ(parsed(second.answer(), "sync")["phase"], "conflict");
    EXPECT_EQ(parsed(second.answer(), "sync")["conflict_server_rev"], 12);
}

TEST(RecoveryStartup, ASubmittedSessionIsRestoredAsSubmitted) {
    test::TempHome home;
    ChildRun first{[] {
                       started();
                       test::begin(test::fetched("sess-1"));
                       // The counter stands at 1 after the start, so two bumps make it 3, the
                       // value the next run must read back.
                       session::bump_rev("src/checkout.py");
                       session::bump_rev("src/checkout.py");
                       session::mark_submitted();
                       return nlohmann::json::object();
                   },
                   ChildRun::After::Exit};
    ChildRun second{[] {
                        auto out = started();
                        out["rev"] = session::current_rev("src/checkout.py");
                        return out;
                    },
                    ChildRun::After::Exit};
    // The recovery kind is shared with joined sessions; the status below is what tells a submitted
    // one apart.
    EXPECT_EQ(parsed(second.answer(), "recovery")["kind"], "resume_joined");
    EXPECT_EQ(parsed(second.answer(), "session")["status"], "submitted");
    EXPECT_EQ(second.answer()["rev"], 3);
    // No lock file remains after both runs, so restoring a submitted session does not leave its
    // workspace claimed.
    EXPECT_FALSE(fs::exists(test::app_data() / "sessions/sess-1/.quorin/lock"));
}

TEST(RecoveryStartup, AJoinedSessionWithoutAWorkspaceIsMissing) {
    test::TempHome home;
    ChildRun first{[] {
                       started();
                       // Joins without beginning, so a record and a pointer exist but no counters,
                       // and the next run has nothing to reopen.
                       test::join(test::fetched("sess-1"));
                       return nlohmann::json::object();
                   },
                   ChildRun::After::Exit};
    ChildRun second{started, ChildRun::After::Exit};
    EXPECT_EQ(parsed(second.answer(), "recovery"),
              nlohmann::json::parse(R"({"kind":"workspace_missing","session_id":"sess-1"})"));
    EXPECT_EQ(parsed(second.answer(), "session")["status"], "idle");
}

TEST(RecoveryStartup, AnActiveSessionWhoseLockCannotBeWrittenIsNotTakenUp) {
    test::TempHome home;
    ChildRun first{[] {
                       started();
                       test::begin(test::fetched("sess-1"));
                       return nlohmann::json::object();
                   },
                   ChildRun::After::Exit};
    const auto meta = test::app_data() / "sessions/sess-1/.quorin";
    fs::remove(meta / "lock");
    // A folder that is not empty takes the place of the lock file, so the file can be neither
    // opened for writing nor replaced. Without its lock the session must not become active, even
    // though the rest of the workspace is intact.
    fs::create_directories(meta / "lock/blocker");
    ChildRun second{started, ChildRun::After::Exit};
    EXPECT_EQ(parsed(second.answer(), "recovery")["kind"], "none");
    EXPECT_EQ(parsed(second.answer(), "session")["status"], "idle");
}

TEST(RecoveryStartup, DetachForgetsTheSessionForTheNextRun) {
    test::TempHome home;
    ChildRun first{[] {
                       started();
                       test::begin(test::fetched("sess-1"));
                       session::detach();
                       // Read inside the same run after the detach, to show that the recovery
                       // status is cleared at once and not just at the next start.
                       return nlohmann::json{{"recovery", json::dump(to_json(recovery::recovery_status()))}};
                   },
                   ChildRun::After::Exit};
    EXPECT_EQ(parsed(first.answer(), "recovery")["kind"], "none");
    ChildRun second{started, ChildRun::After::Exit};
    EXPECT_EQ(parsed(second.answer(), "recovery")["kind"], "none");
    // Detaching drops the way to the session, not its contents: the record stays in its folder.
    EXPECT_TRUE(fs::exists(test::app_data() / "sessions/sess-1/.quorin/session.json"));
}
