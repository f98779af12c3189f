/*
 * Drives start-up in a temporary home and checks how it routes deep links, which leftover
 * temporary files it removes and what signing out does to the simulation session. Links arrive
 * either as the list given to setup or as JSON text given to on_deep_link. Their effect is read in
 * two places: the events the emitter recorded, and the values that the two link modules hold until
 * take is called. Leftovers are planted before setup runs, since that call is what clears them.
 */
#include "app/startup.hpp"

#include "app/assignment_link.hpp"
#include "app/workroom_open_link.hpp"
#include "service/auth.hpp"
#include "session/session.hpp"
#include "support/leftovers.hpp"
#include "support/recording.hpp"
#include "support/temp_home.hpp"
#include "sys/fs.hpp"

#include <gtest/gtest.h>

using namespace quorin;

namespace {

constexpr const char* ID = "8d0f3c1e-5a7b-4c2d-9e6f-1a2b3c4d5e6f";

class DeepLinkRouting : public ::testing::Test {
protected:
    // Both members below are built before this body runs, so setup already resolves its folders
    // with the temporary home in place and its events already reach the emitter.
    DeepLinkRouting() { startup::setup(startup::resolve_folders(), {}); }

    test::TempHome home;
    test::RecordingEmitter emitter;
};

}  // namespace

TEST_F(DeepLinkRouting, StartUpLinksReachAssignmentAndWorkroomOnly) {
    // A second setup in the same process, this time with links; the one in the fixture had none.
    startup::setup(startup::resolve_folders(),
                   {std::string{"quorin://assignment/"} + ID, "quorin://workroom/open?code=w1",
                    "quorin://auth/callback?code=c&state=s", "quorin://elsewhere/x"});
    EXPECT_EQ(assignment_link::take(), std::optional<std::string>{ID});
    EXPECT_EQ(workroom_open_link::take(), std::optional<std::string>{"w1"});
    // The return link is dropped at start-up: no "auth-error" and nothing else.
    EXPECT_TRUE(emitter.payloads("auth-error").empty());
    // One event each for the assignment and the workroom link, so the unknown address leaves no
    // trace either.
    EXPECT_EQ(emitter.events().size(), 2u);
}

TEST_F(DeepLinkRouting, RunningLinksGoThroughTheWholeChainInOrder) {
    startup::on_deep_link(std::string{R"(["quorin://workroom/open?code=w2","quorin://assignment/)"} + ID +
                          R"(","quorin://auth/callback?code=c&state=s","quorin://other"])");
    const auto events = emitter.events();
    // Four links give three events, in the order of the list: the workroom link comes first in it
    // and is reported first.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "workroom-open-link");
    EXPECT_EQ(events[1].name, "assignment-link");
    // Nothing is pending, so the well-formed return link is ignored; the other one is not.
    EXPECT_EQ(events[2].name, "auth-error");
    EXPECT_EQ(events[2].payload["message"], "unexpected auth callback URL");
}

TEST_F(DeepLinkRouting, ABatchWithOneBadEntryIsIgnoredWhole) {
    const std::string good = std::string{"\"quorin://assignment/"} + ID + "\"";
    // Three of these carry a good link next to, or inside, something wrong: text that is no URL, a
    // number, an object where a list belongs. The good link must not get through, so the whole
    // batch has to be checked before the first link is routed.
    const std::string payloads[] = {
        "[" + good + ",\"not a url\"]",
        "[" + good + ",5]",
        "{\"url\":" + good + "}",
        "not json",
    };
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload);
        startup::on_deep_link(payload);
        EXPECT_TRUE(emitter.events().empty());
        EXPECT_EQ(assignment_link::take(), std::nullopt);
    }
}

// 220 kills during draft and record writes left 120 temporary files that no start removed.
TEST(StartUp, ClearsOnlyTheLeftoversOfInterruptedWrites) {
    test::TempHome home;
    const auto app = *sys::fs::app_data_dir();
    const auto meta = app / "sessions/sess-1/.quorin";
    // Two name patterns occur here: twelve lower-case hex digits before ".json.tmp", and "write-"
    // with sixteen such digits before ".tmp" inside the .quorin folder.
    const std::filesystem::path gone[] = {
        app / "settings.0123456789ab.json.tmp",
        app / "eng" / (std::string{ID} + ".drafts.a1b2c3d4e5f6.json.tmp"),
        app / "eng" / (std::string{ID} + ".0123456789ab.json.tmp"),
        app / "sessions/active.ffffffffffff.json.tmp",
        app / "eng" / (std::string{ID} + ".submission/archive.0123456789ab.json.tmp"),
        app / "projects/links.0123456789ab.json.tmp",
        app / "collections/link-1/uploaded.0123456789ab.json.tmp",
        app / "reports/report_folders.0123456789ab.json.tmp",
        meta / "revs.00aa11bb22cc.json.tmp",
        meta / "session.00aa11bb22cc.json.tmp",
        meta / "write-0123456789abcdef.tmp",
    };
    // Near misses: no digits at all, upper-case digits, fifteen digits instead of sixteen, another
    // ending, or a matching name in a folder that is not cleared.
    const std::filesystem::path kept[] = {
        app / "eng" / (std::string{ID} + ".json"),
        app / "eng/notes.json.tmp",
        app / "eng/notes.0123456789AB.json.tmp",
        meta / "revs.json",
        meta / "write-0123456789ABCDEF.tmp",
        meta / "write-0123456789abcde.tmp",
        app / "sessions/sess-1/src/write-0123456789abcdef.tmp",
        // The candidate's own files and folders the writers do not use are never looked at.
        app / "eng" / (std::string{ID} + ".submission/archive.zip"),
        app / "sessions/sess-1/src/a.0123456789ab.json.tmp",
        app / "eng-workspaces/task/c.0123456789ab.json.tmp",
        app / "eng/a/b/d.0123456789ab.json.tmp",
        app / "projects/links.0123456789ab.json.bak",
        app / "reports/report_folders.json",
    };
    for (const auto& path : gone) test::plant(path);
    for (const auto& path : kept) test::plant(path);
    // Written after this process started: another running copy's write in progress.
    const auto fresh = app / "eng/fresh.0123456789ab.json.tmp";
    test::plant(fresh, std::chrono::seconds{-5});

    startup::setup(startup::resolve_folders(), {});
    for (const auto& path : gone) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    // Its name fits the pattern of the removed files, so only its time can have kept it.
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

TEST(StartUp, SigningOutDetachesTheSimulationSession) {
    test::TempHome home;
    startup::setup(startup::resolve_folders(), {});
    session::with_state([](session::SessionState& s) {
        s.status = session::SessionStatus::Active;
        s.platform_session_id = "sim-demo-0001";
    });
    auth::auth_sign_out();
    // The session state is still there after signing out; only the platform's id in it is gone.
    EXPECT_FALSE(session::session_snapshot()->platform_session_id.has_value());
}
