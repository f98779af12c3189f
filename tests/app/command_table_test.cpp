/*
 * Checks how commands are scheduled, from two sides. One test dispatches real commands while a
 * fake platform holds 64 requests at a gate, and expects other commands to be answered meanwhile.
 * The other compares the mode of every command in the built table with a written list. The first
 * depends on order: the requests must all have arrived before the other commands are dispatched,
 * and the gate opens only after those have answered.
 */
#include "app/command_table.hpp"

#include "app/startup.hpp"
#include "support/gate.hpp"
#include "support/signed_in_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <memory>

using namespace quorin;
using commands::Reply;

namespace {

// Must stay well above 16, the number of hung requests that once blocked everything. With room for
// only 16 at a time, the wait for arrival 17 in the test's first loop would fail.
constexpr int HELD = 64;
// The route that `workroom_list` requests; the test relies on each such command making one request
// here.
constexpr const char* HELD_ROUTE = "/api/desktop/workrooms";

// A signed-in fixture whose platform accepts workroom requests but does not answer them until the
// gate opens. Other routes are not held.
class StalledPlatform : public test::SignedInTest {
protected:
    // The base class is constructed first, so `platform` already exists when the route is
    // registered. The handler captures the fixture and blocks in the gate before it builds its
    // reply, so a request counts as arrived while its command is still unanswered.
    StalledPlatform() {
        startup::setup(startup::resolve_folders(), {});
        platform.on("GET", HELD_ROUTE, [this](const fake::RecordedRequest&, const std::smatch&) {
            gate.pass();
            return fake::Reply::json(200, {{"workrooms", nlohmann::json::array()}});
        });
    }
    // Opens the gate even when an assertion ended the test early; otherwise handlers would still
    // be waiting in it while the fixture is torn down.
    ~StalledPlatform() override { gate.open(); }

    test::Gate gate;
};

// Turns the callback style of the dispatcher into a future the tests can wait on with a time
// limit. The promise is held by a shared pointer because the callback may run after this function
// has returned, and it must be called at most once, since a second set_value throws.
std::shared_future<Reply> dispatch(commands::Dispatcher& d, const std::string& name) {
    auto promise = std::make_shared<std::promise<Reply>>();
    // Shared, because the tests call get() twice on one answer, for the check and for its failure
    // text; a plain future allows a single get().
    std::shared_future<Reply> answer = promise->get_future().share();
    EXPECT_TRUE(d.dispatch(name, json::Value::object(), [promise](Reply r) { promise->set_value(std::move(r)); }));
    return answer;
}

}  // namespace

// Once 16 platform requests hung, every other asynchronous command waited behind them.
TEST_F(StalledPlatform, HangingRequestsHoldUpNoOtherCommand) {
    commands::Dispatcher d{commands::build_table()};
    std::vector<std::shared_future<Reply>> held;
    for (int i = 0; i < HELD; ++i) {
        held.push_back(dispatch(d, "workroom_list"));
        // Waiting for each arrival before sending the next request proves that all 64 are held at
        // the same moment when the loop ends, not merely queued inside the dispatcher.
        ASSERT_TRUE(gate.wait_arrived(i + 1));
    }

    // One asynchronous command and two synchronous ones, so both ways of running are tried while
    // the requests hang.
    for (const char* name : {"check_client_version", "settings_info", "session_status"}) {
        SCOPED_TRACE(name);
        const auto answer = dispatch(d, name);
        // A command held behind the others would wait out the gate's 30 s; a busy machine
        // may take a moment.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // An answer alone is not enough: a command that failed quickly would also be ready, so the
        // kind is checked and the body printed on failure.
        EXPECT_EQ(answer.get().kind, Reply::Kind::Ok) << answer.get().body;
    }
    // A wait of zero seconds only polls. A timeout for every held command shows that the three
    // answers above came while all 64 were still pending, and not because the gate had let some
    // through.
    for (const auto& h : held) EXPECT_EQ(h.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    gate.open();
    for (const auto& h : held) {
        // Once released, every held command must still finish, so none was dropped while it
        // waited.
        ASSERT_EQ(h.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(h.get().body, R"({"workrooms":[]})");
    }
}

// read_file ran as an ordinary synchronous command instead of in the dispatcher itself.
TEST(CommandTable, EveryCommandRunsInItsMode) {
    using commands::Mode;
    // The expected mode of each command, written out by hand so that a changed mode in the built
    // table shows up as a failure. A new command needs a row here and a higher count at the end of
    // the test.
    const struct {
        const char* name;
        Mode mode;
    } cases[] = {
        {"settings_info", Mode::Sync},
        {"settings_storage", Mode::Sync},
        {"settings_clear_collections", Mode::Sync},
        {"diagnostics", Mode::Sync},
        {"check_client_version", Mode::Async},
        {"assignment_link_take", Mode::Sync},
        {"workroom_open_link_take", Mode::Sync},
        {"auth_session", Mode::Sync},
        {"auth_sign_out", Mode::Sync},
        {"auth_complete_link", Mode::Sync},
        {"auth_open_signup", Mode::Sync},
        {"auth_sign_in_password", Mode::Async},
        {"auth_sign_in", Mode::Sync},
        {"eng_list_tasks", Mode::Async},
        {"eng_redeem_code", Mode::Async},
        {"eng_accept_invitation", Mode::Async},
        {"eng_open_attempt", Mode::Async},
        {"eng_start", Mode::Async},
        {"eng_record_consent", Mode::Async},
        {"eng_confirm_setup", Mode::Async},
        {"eng_prepare_workspace", Mode::Async},
        {"eng_open_workspace", Mode::Sync},
        {"eng_package_preview", Mode::Inline},
        {"eng_upload_package", Mode::Async},
        {"eng_save_draft", Mode::Async},
        {"eng_acknowledge_update", Mode::Async},
        {"eng_send_message", Mode::Async},
        {"eng_submit", Mode::Async},
        {"eng_get_report", Mode::Async},
        {"workroom_open", Mode::Async},
        {"workroom_list", Mode::Async},
        {"eng_draft_store", Mode::Sync},
        {"eng_drafts_local", Mode::Sync},
        {"eng_authored_view", Mode::Async},
        {"eng_authored_action", Mode::Async},
        {"eng_authored_prepare", Mode::Async},
        {"eng_authored_local", Mode::Sync},
        {"eng_authored_outbox", Mode::Sync},
        {"eng_authored_save_handoff", Mode::Sync},
        {"eng_authored_files_status", Mode::Inline},
        {"eng_authored_sync_files", Mode::Async},
        {"eng_authored_resolve_files", Mode::Async},
        {"eng_authored_report", Mode::Async},
        {"eng_authored_collaboration", Mode::Async},
        {"eng_authored_team", Mode::Async},
        {"eng_authored_terminal", Mode::Async},
        {"eng_authored_run_tests", Mode::Async},
        {"eng_authored_frozen", Mode::Sync},
        {"eng_authored_submit", Mode::Async},
        {"eng_authored_local_receipts", Mode::Inline},
        {"sim_files_list", Mode::Async},
        {"sim_files_read", Mode::Async},
        {"sim_files_write", Mode::Async},
        {"sim_files_record", Mode::Async},
        {"sim_files_manifest", Mode::Async},
        {"sim_files_seal", Mode::Async},
        {"eng_authored_preflight", Mode::Async},
        {"eng_editors", Mode::Sync},
        {"eng_open_in_editor", Mode::Sync},
        {"eng_open_web_attempt", Mode::Sync},
        {"join_session", Mode::Async},
        {"accept_invitation_by_id", Mode::Async},
        {"list_invitations", Mode::Async},
        {"accept_consent", Mode::Async},
        {"begin_session", Mode::Async},
        {"session_status", Mode::Sync},
        {"sync_state", Mode::Async},
        {"recovery_status", Mode::Sync},
        {"list_files", Mode::Sync},
        {"read_file", Mode::Inline},
        {"write_file", Mode::Sync},
        {"sync_status", Mode::Sync},
        {"sync_now", Mode::Async},
        {"resolve_sync_conflict", Mode::Async},
        {"get_events", Mode::Sync},
        {"append_event", Mode::Async},
        {"run_tests", Mode::Async},
        {"workspace_fingerprint", Mode::Sync},
        {"submit", Mode::Async},
        {"get_receipt", Mode::Sync},
        {"list_stakeholders", Mode::Async},
        {"list_messages", Mode::Async},
        {"send_message", Mode::Async},
        {"sample_run_tests", Mode::Async},
        {"sample_checks", Mode::Async},
        {"projects_links", Mode::Sync},
        {"projects_connect", Mode::Sync},
        {"projects_rename", Mode::Sync},
        {"projects_set_exclusions", Mode::Sync},
        {"projects_unlink", Mode::Sync},
        {"projects_clear_pending", Mode::Sync},
        {"projects_baseline", Mode::Sync},
        {"projects_save_check", Mode::Sync},
        {"projects_open_folder", Mode::Sync},
        {"projects_open_web", Mode::Sync},
        {"projects_pick_folder", Mode::Async},
        {"collect_list", Mode::Async},
        {"collect_read", Mode::Async},
        {"collect_read_many", Mode::Async},
        {"collect_git", Mode::Async},
        {"projects_upload", Mode::Async},
        {"projects_server_list", Mode::Async},
        {"projects_imports", Mode::Async},
        {"projects_import_action", Mode::Async},
        {"projects_context", Mode::Async},
        {"projects_save_contribution", Mode::Async},
        {"projects_report_versions", Mode::Async},
        {"profile_overview", Mode::Async},
        {"get_profile", Mode::Async},
        {"update_profile", Mode::Async},
        {"get_passport", Mode::Async},
        {"add_project", Mode::Async},
        {"remove_project", Mode::Async},
        {"open_profile_web", Mode::Sync},
        {"open_inbox_web", Mode::Inline},
        {"github_app_status", Mode::Async},
        {"report_project", Mode::Async},
        {"report_ask", Mode::Async},
        {"report_add_note", Mode::Async},
        {"report_withdraw_note", Mode::Async},
        {"report_compare", Mode::Async},
        {"report_local_folder", Mode::Sync},
        {"report_pick_folder", Mode::Async},
        {"report_forget_folder", Mode::Sync},
        {"report_check_local", Mode::Sync},
        {"report_open_in_editor", Mode::Sync},
        {"report_open_web", Mode::Sync},
        {"bug_report_submit", Mode::Async},
        {"bug_report_list", Mode::Async},
        {"cli_link_state", Mode::Sync},
        {"capture_list_sessions", Mode::Sync},
        {"capture_session_cards", Mode::Async},
    };
    // Commands still to be built may be missing; every one present runs in its mode.
    const auto table = commands::build_table();
    // Goes through the built table and not through the list: a listed command that is absent from
    // the table passes, while a command that has no row fails.
    for (const auto& name : table.names()) {
        SCOPED_TRACE(name);
        // The first row with the name wins, so a second row for the same command would never be
        // compared, though it would still be counted below.
        const auto* c = std::find_if(std::begin(cases), std::end(cases), [&](const auto& k) { return name == k.name; });
        // Must be an ASSERT, because the next check dereferences `c`, which would be the end of
        // the array for an unlisted name.
        ASSERT_NE(c, std::end(cases)) << "a command outside the table";
        EXPECT_EQ(table.find(name)->mode, c->mode);
    }
    // Pins the length of the list, not of the built table. Without it a row could be lost
    // unnoticed as long as its command is not in the table.
    EXPECT_EQ(std::size(cases), 132U);
}
