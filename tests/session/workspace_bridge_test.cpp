// The editor's file commands through quorin-devbridge on a begun session.
#include "session_bridge.hpp"

using namespace quorin;
using Json = nlohmann::json;

namespace {

// The alias gives the tests below a suite name of their own; all behaviour comes from
// SessionBridge.
class WorkspaceBridge : public test::SessionBridge {};

}  // namespace

TEST_F(WorkspaceBridge, SavesWithRevisionsAndRecordsTheSave) {
    // Before begin there is no session, so even a listing is refused.
    EXPECT_EQ(failed("list_files")["code"], "no_session");
    begin();
    EXPECT_EQ(ok("write_file", {{"req", {{"path", "notes/plan.md"}, {"content", "step 1"}, {"rev", 0}}}}),
              (Json{{"path", "notes/plan.md"}, {"content", "step 1"}, {"rev", 1}}));
    // The same request as a list of its three values.
    EXPECT_EQ(ok("write_file", {{"req", {"notes/plan.md", "step 2", 1}}})["rev"], 2);
    // The save above moved the file to revision 2, so a write based on 1 is refused and told both
    // numbers.
    EXPECT_EQ(failed("write_file", {{"req", {{"path", "notes/plan.md"}, {"content", "stale"}, {"rev", 1}}}}),
              (Json{{"code", "revision_conflict"},
                    {"ref", "QUORIN-E1006"},
                    {"message", "revision conflict: expected rev 1, server rev 2"},
                    {"expected_rev", 1},
                    {"actual_rev", 2}}));
    // The refused write left content and revision alone.
    EXPECT_EQ(ok("read_file", {{"path", "notes/plan.md"}}), (Json{{"path", "notes/plan.md"}, {"content", "step 2"}, {"rev", 2}}));
    for (const char* path : {"../x", "/tmp/x", "a..b", ".quorin/lock"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failed("write_file", {{"req", {{"path", path}, {"content", "x"}, {"rev", 0}}}}),
                  (Json{{"code", "path_escape"}, {"ref", "QUORIN-E1003"}, {"message", "path escapes the workspace"}}));
    }
    // A negative revision is answered with status 400, so the raw call is used to see it.
    EXPECT_EQ(bridge->call("write_file", {{"req", {{"path", "a"}, {"content", "x"}, {"rev", -1}}}}).status, 400);

    const auto sync = ok("sync_status");
    EXPECT_EQ(sync["phase"], "saved_local");
    // Two saves of one path leave one entry, and the refused paths leave none.
    EXPECT_EQ(sync["dirty_paths"], Json::array({"notes/plan.md"}));
    const auto events = ok("get_events");
    // back() needs a list that is not empty, so a short one stops the test here.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.back()["kind"], "file_saved");
    // The newest event is still the second save: neither the conflict nor the refused paths logged
    // one after it.
    EXPECT_EQ(events.back()["payload"]["rev"], 2);
    EXPECT_FALSE(events.back().contains("platform_event_id"));
    // The app's own saves are not forwarded.
    EXPECT_TRUE(sent("POST", session_path("/events")).empty());
}
