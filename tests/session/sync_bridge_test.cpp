// Sync now and conflict resolution through quorin-devbridge on a begun session.
#include "session_bridge.hpp"

#include "support/event_stream.hpp"
#include "support/gate.hpp"
#include "sys/fs.hpp"

#include <future>

using namespace quorin;
namespace sim = quorin::fake::sim_fixtures;
using Json = nlohmann::json;
using fake::Reply;

namespace {

// Fixture for syncing. Its helpers edit files through the bridge, as an editor would, and read the
// journal from disk to see what a sync has recorded.
class SyncBridge : public test::SessionBridge {
protected:
    // Looks up the current revision first, so a test's edit is not refused as stale. A test that
    // wants a stale save calls write_file itself.
    Json write(const std::string& path, const std::string& content) {
        const auto rev = revision(path);
        return ok("write_file", {{"req", {{"path", path}, {"content", content}, {"rev", rev}}}});
    }
    // A path that is not listed counts as revision 0, which is what write sends to create a new
    // file.
    std::uint64_t revision(const std::string& path) {
        for (const auto& entry : ok("list_files"))
            if (entry["path"] == path) return entry["rev"].get<std::uint64_t>();
        return 0;
    }
    Json journal() const { return Json::parse(sys::fs::read_file(workspace() / ".quorin/sync-journal.json")); }
    // Serves the session with `files` as the state's workspace snapshot.
    void serve_snapshot(const Json& files) {
        // Replaces the session answer, so calling it after begin changes what a later take_remote
        // fetches. The files are copied into the handler, which outlives this call.
        platform.on("GET", session_path(), [files](const fake::RecordedRequest&, const std::smatch&) {
            auto session = sim::full_session(sim::SESSION_ID, 7);
            session["gate"]["consentAccepted"] = true;
            session["state"]["workspace"] = {{"files", files}};
            return Reply{200, session.dump(), "application/json", {}};
        });
    }
    // Makes the next sync meet a conflict at `revision`, then lets the platform answer itself again.
    void conflict_at(std::uint64_t revision) {
        // The order matters. A sync with nothing unsaved sends no request, so the edit is needed
        // to reach the 409. The route is removed at the end, and later saves meet the fake's own
        // revision. It leaves src/checkout.py edited and the conflict pending.
        platform.on("PATCH", session_path("/state"), Reply::json(409, {{"conflict", {{"revision", revision}}}}));
        write("src/checkout.py", "conflicting\n");
        EXPECT_EQ(ok("sync_now")["phase"], "conflict");
        platform.off("PATCH", session_path("/state"));
    }
};

}  // namespace

TEST_F(SyncBridge, AcceptedFailedAndInConflict) {
    begin();
    // Opened before the idle sync, so an event raised by that sync or by the edit would come ahead
    // of the "syncing" and "synced" pair expected below.
    test::EventStream stream{bridge->port()};
    platform.clear_log();
    const auto idle = ok("sync_now");
    EXPECT_EQ(idle["phase"], "synced");
    // With nothing edited, a sync reports "synced" without contacting the platform.
    EXPECT_TRUE(sent("PATCH", session_path("/state")).empty());

    write("notes.md", "first");
    const auto synced = ok("sync_now");
    EXPECT_EQ(synced["phase"], "synced");
    EXPECT_EQ(synced["dirty_paths"], Json::array());
    // The save went out on base revision 1 and the platform answered with 2, which becomes the
    // base of the next save.
    EXPECT_EQ(synced["server_revision"], 2);
    EXPECT_TRUE(synced["last_synced_at"].is_string());
    const auto body = Json::parse(sent("PATCH", session_path("/state")).at(0).body);
    EXPECT_EQ(body["baseRevision"], 1);
    // A sync sends the whole workspace, not just the edited path: one file was edited and four are
    // sent.
    EXPECT_EQ(body["workspace"]["files"]["notes.md"], "first");
    EXPECT_EQ(body["workspace"]["files"].size(), 4u);  // every file, the brief left out
    // The two keys are baseRevision and workspace; a plain sync sends no notes.
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(ok("get_events").back()["payload"], (Json{{"files", 4}, {"revision", 2}}));
    const auto changes = stream.wait_for("sync-changed", 2);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0]["phase"], "syncing");
    EXPECT_EQ(changes[1], synced);

    // Two failures, then a success.
    platform.on("PATCH", session_path("/state"), Reply::json(500, {{"error", "state store down"}}));
    write("notes.md", "second");
    // A failure keeps the path unsynced so the next sync tries it again, and the attempts in the
    // journal go from 1 to 2. The success below sets them back to 0.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto view = ok("sync_now");
        EXPECT_EQ(view["phase"], "sync_failed");
        EXPECT_EQ(view["last_error"], "platform error: save state: state store down");
        EXPECT_EQ(view["dirty_paths"], Json::array({"notes.md"}));
        EXPECT_EQ(journal()["attempts"], attempt);
    }
    platform.off("PATCH", session_path("/state"));
    const auto recovered = ok("sync_now");
    EXPECT_EQ(recovered["phase"], "synced");
    EXPECT_EQ(recovered["last_error"], nullptr);
    EXPECT_EQ(journal()["attempts"], 0);
    // The failed saves did not move the revision, so the success goes from 2 to 3.
    EXPECT_EQ(journal()["last_synced_rev"], 3);

    // Another writer moved the state on.
    platform.on("PATCH", session_path("/state"), Reply::json(409, {{"conflict", {{"revision", 9}}}}));
    write("notes.md", "third");
    const auto conflict = ok("sync_now");
    EXPECT_EQ(conflict, (Json{{"phase", "conflict"},
                              {"dirty_paths", {"notes.md"}},
                              {"last_error", "another session changed this assignment (server revision 9); your local work is untouched"},
                              {"server_revision", 9},
                              {"conflict_server_rev", 9},
                              {"last_synced_at", recovered["last_synced_at"]}}));
    EXPECT_EQ(ok("get_events").back()["kind"], "sync_conflict");
    EXPECT_EQ(ok("get_events").back()["payload"], (Json{{"server_revision", 9}}));
    // While the conflict waits nothing is sent, whatever is edited.
    platform.clear_log();
    write("notes.md", "fourth");
    EXPECT_EQ(ok("sync_now")["phase"], "conflict");
    EXPECT_TRUE(sent("PATCH", session_path("/state")).empty());
}

// An accepted sync used to drop a path saved while its request was on the way.
TEST_F(SyncBridge, ASaveDuringTheRequestStaysUnsynced) {
    begin();
    write("a.txt", "one");
    write("b.txt", "one");
    test::Gate gate;
    // The gate holds the reply back until the test opens it, so edits can be made while the
    // request is under way.
    platform.on("PATCH", session_path("/state"), [&](const fake::RecordedRequest&, const std::smatch&) {
        gate.pass();
        return Reply::json(200, {{"revision", 2}});
    });
    auto syncing = std::async(std::launch::async, [&] { return bridge->call("sync_now"); });
    // Once the handler has been reached the request has been sent, so the edits below cannot be
    // part of it. Without this wait they might slip into the request.
    ASSERT_TRUE(gate.wait_arrived());
    write("b.txt", "two");
    write("c.txt", "new");
    gate.open();
    const auto view = Json::parse(syncing.get().body);
    // a.txt was sent and not touched again, so it is cleared. b.txt was sent as "one" but now
    // holds "two", and c.txt was not sent at all, so both stay unsynced and the phase is
    // "saved_local".
    EXPECT_EQ(view["dirty_paths"], Json::array({"b.txt", "c.txt"}));
    EXPECT_EQ(view["phase"], "saved_local");
    EXPECT_EQ(ok("sync_status"), view);
}

TEST_F(SyncBridge, KeepLocalSendsOverTheConflictAndMeetsAServerThatMovedAgain) {
    begin();
    // The strategy is misspelt too, yet the message is about the missing conflict: that is checked
    // before the strategy. Once a conflict exists, the same word is rejected as unknown.
    EXPECT_EQ(message("resolve_sync_conflict", {{"strategy", "Keep_local"}}),
              "execution error: there is no pending sync conflict to resolve");
    conflict_at(9);
    // The strategy must match exactly; case and spaces are not forgiven, and an empty one is
    // refused as well.
    for (const char* wrong : {"Keep_local", " keep_local", ""}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(message("resolve_sync_conflict", {{"strategy", wrong}}),
                  std::string{"execution error: unknown conflict strategy: "} + wrong + " (expected keep_local or take_remote)");
    }
    // The fake platform is at revision 1, not 9: the server moved again.
    platform.clear_log();
    // keep_local sends on the revision named by the conflict, here 9. The fake stands at 1 and
    // refuses, so the conflict stays open but now names 1, and nothing is retried without a new
    // choice.
    const auto again = ok("resolve_sync_conflict", {{"strategy", "keep_local"}});
    EXPECT_EQ(Json::parse(sent("PATCH", session_path("/state")).at(0).body)["baseRevision"], 9);
    EXPECT_EQ(again["phase"], "conflict");
    EXPECT_EQ(again["conflict_server_rev"], 1);
    EXPECT_EQ(again["server_revision"], 1);
    EXPECT_EQ(again["last_error"],
              "the server changed again while resolving (revision 1); choose again — nothing was overwritten");

    // Opened after the refused attempt, so the events counted below belong to the second one.
    test::EventStream stream{bridge->port()};
    // This attempt goes out on revision 1, which matches the fake, and the save makes it 2. The
    // event records 1 as the revision that was overridden.
    const auto resolved = ok("resolve_sync_conflict", {{"strategy", "keep_local"}});
    EXPECT_EQ(resolved["phase"], "synced");
    EXPECT_EQ(resolved["server_revision"], 2);
    EXPECT_EQ(resolved["conflict_server_rev"], nullptr);
    EXPECT_EQ(resolved["dirty_paths"], Json::array());
    EXPECT_EQ(journal()["last_synced_rev"], 2);
    EXPECT_EQ(ok("get_events").back()["payload"], (Json{{"overrode_server_rev", 1}, {"revision", 2}, {"strategy", "keep_local"}}));
    EXPECT_EQ(stream.wait_for("sync-changed", 2).size(), 2u);
}

// A save made while "keep_local" was on its way was marked synced though not sent.
TEST_F(SyncBridge, ASaveDuringKeepLocalStaysUnsynced) {
    begin();
    write("a.txt", "one");
    conflict_at(9);
    test::Gate gate;
    platform.on("PATCH", session_path("/state"), [&](const fake::RecordedRequest&, const std::smatch&) {
        gate.pass();
        return Reply::json(200, {{"revision", 10}});
    });
    auto resolving = std::async(std::launch::async, [&] {
        return bridge->call("resolve_sync_conflict", {{"strategy", "keep_local"}});
    });
    // Waits until the request is in flight, so that "two" is written after "one" was sent.
    ASSERT_TRUE(gate.wait_arrived());
    write("a.txt", "two");
    gate.open();
    const auto view = Json::parse(resolving.get().body);
    platform.off("PATCH", session_path("/state"));
    // src/checkout.py, edited by conflict_at, was sent unchanged and is cleared; a.txt changed
    // during the request and stays. The conflict is settled all the same, with 10 as the new
    // server revision.
    EXPECT_EQ(view["dirty_paths"], Json::array({"a.txt"}));
    EXPECT_EQ(view["phase"], "saved_local");
    EXPECT_EQ(view["conflict_server_rev"], nullptr);
    EXPECT_EQ(view["server_revision"], 10);
    EXPECT_EQ(ok("sync_status"), view);
}

TEST_F(SyncBridge, TakeRemoteRestoresTheServersFiles) {
    begin();
    // A BRIEF.md below the top level is an ordinary file, so the restore removes it, while the
    // top-level brief stays.
    write("docs/BRIEF.md", "a brief of my own");
    write("scratch/tmp.txt", "t");
    conflict_at(9);
    // Read before the restore, to play the part of an editor that loaded the old text.
    const auto stale = revision("README.md");
    // The number 5 is not text. Its file is still restored, but empty, and counts among the three
    // files in the event.
    serve_snapshot({{"README.md", "remote readme\n"}, {"src/new.py", "print(1)\n"}, {"data/count.txt", 5}});
    const auto view = ok("resolve_sync_conflict", {{"strategy", "take_remote"}});
    EXPECT_EQ(view["phase"], "synced");
    EXPECT_EQ(view["server_revision"], 9);
    EXPECT_EQ(view["dirty_paths"], Json::array());

    EXPECT_EQ(sys::fs::read_file(workspace() / "README.md"), "remote readme\n");
    EXPECT_EQ(sys::fs::read_file(workspace() / "data/count.txt"), "");
    // Files that the snapshot lacks are deleted, and so are the folders left empty by that.
    for (const char* gone : {"src/checkout.py", "tests/test_checkout.py", "docs/BRIEF.md", "scratch/tmp.txt", "tests", "docs", "scratch"})
        EXPECT_FALSE(std::filesystem::exists(workspace() / gone)) << gone;
    // The brief and the metadata folder are not in the snapshot either, but the restore leaves
    // them alone.
    EXPECT_TRUE(std::filesystem::exists(workspace() / "BRIEF.md"));
    EXPECT_TRUE(std::filesystem::exists(workspace() / ".quorin/session.json"));
    EXPECT_EQ(ok("get_events").back()["payload"], (Json{{"files", 3}, {"revision", 9}, {"strategy", "take_remote"}}));

    // An editor tab still on the old text cannot save over the restored file.
    EXPECT_EQ(revision("README.md"), stale + 1);
    EXPECT_EQ(failed("write_file", {{"req", {{"path", "README.md"}, {"content", "old tab"}, {"rev", stale}}}})["code"],
              "revision_conflict");
    // The same holds for a path the restore deleted: a save on an old revision is refused instead
    // of bringing the file back.
    EXPECT_EQ(failed("write_file", {{"req", {{"path", "src/checkout.py"}, {"content", "old tab"}, {"rev", 1}}}})["code"],
              "revision_conflict");
}

TEST_F(SyncBridge, TakeRemoteWithoutAUsableSnapshotChangesNothing) {
    begin();
    conflict_at(9);
    const auto before = sys::fs::read_file(workspace() / "src/checkout.py");
    // A snapshot with no files is treated as none at all. Restoring it would otherwise delete the
    // whole workspace.
    serve_snapshot(Json::object());
    EXPECT_EQ(message("resolve_sync_conflict", {{"strategy", "take_remote"}}),
              "execution error: the server has no file snapshot to restore; your local work is unchanged — use "
              "“Keep my version” to push it");
    // One path leading out of the workspace rejects the entire snapshot, so even the harmless
    // README.md is not written.
    serve_snapshot({{"README.md", "fine"}, {"../outside.txt", "escape"}});
    EXPECT_EQ(failed("resolve_sync_conflict", {{"strategy", "take_remote"}})["code"], "path_escape");
    EXPECT_NE(sys::fs::read_file(workspace() / "README.md"), "fine");
    EXPECT_EQ(sys::fs::read_file(workspace() / "src/checkout.py"), before);
    // The conflict is still pending after both refusals, so keep_local can still be chosen.
    EXPECT_EQ(ok("sync_status")["phase"], "conflict");
}
