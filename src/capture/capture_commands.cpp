/*
 * Connects the command names the interface calls to the capture and bug-report functions. Each
 * handler reads its arguments, calls one function and turns the result into JSON; errors pass
 * through to whoever runs the table.
 */
#include "capture/capture_commands.hpp"

#include "capture/bug_report.hpp"
#include "capture/capture_sessions.hpp"

namespace quorin::capture_commands {

namespace {

using commands::Answer;
using commands::Args;
using commands::Mode;

}  // namespace

void add(commands::Table& table) {
    // The two folder reads only look at the disk and answer at once.
    table.add("capture_list_sessions", Mode::Sync,
              [](const Args&) -> Answer { return capture_sessions::to_json(capture_sessions::capture_list_sessions()); });
    table.add("cli_link_state", Mode::Sync,
              [](const Args&) -> Answer { return capture_sessions::to_json(capture_sessions::cli_link_state()); });
    // Asynchronous, like the two bug-report commands below, because it waits for the platform.
    table.add("capture_session_cards", Mode::Async, [](const Args& a) -> Answer {
        return json::Ordered(capture_sessions::capture_session_cards(a.string("serverSessionId")));
    });
    // The draft is read by read_draft before anything is sent, so a malformed one never reaches
    // the platform.
    table.add("bug_report_submit", Mode::Async, [](const Args& a) -> Answer {
        return bug_report::to_json(bug_report::bug_report_submit(a.record("draft", bug_report::read_draft)));
    });
    table.add("bug_report_list", Mode::Async, [](const Args&) -> Answer {
        // Starting from an array makes an empty list come out as [] and not as null.
        json::Ordered reports = json::Ordered::array();
        for (const auto& report : bug_report::bug_report_list()) reports.push_back(bug_report::to_json(report));
        return reports;
    });
}

}  // namespace quorin::capture_commands
