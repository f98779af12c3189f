/*
 * Registers the profile, passport and report commands in the command table, each as a name, a mode
 * and a lambda. A lambda reads its named arguments, calls into passport, profile_overview,
 * connections or reports, and turns the result into JSON, with null standing for no record or for
 * an action that has nothing to tell. The lambdas capture nothing, so no state is shared through
 * them. They catch nothing either: an error from reading an argument or from the call leaves the
 * lambda as it was thrown.
 */
#include "passport/passport_commands.hpp"

#include "passport/connections.hpp"
#include "passport/passport.hpp"
#include "passport/profile_overview.hpp"
#include "passport/reports.hpp"
#include "service/platform_records.hpp"

#include <fmt/format.h>

namespace quorin::passport_commands {

namespace {

using commands::Answer;
using commands::Args;
using commands::Mode;

// A record found by its own namespace's writer, or null.
template <typename Record>
json::Ordered optional_record(const std::optional<Record>& record) {
    // The unqualified to_json is looked up in the namespace of Record, which lets one template
    // serve records of both platform and reports. Both branches must have the same type, hence the
    // explicit json::Ordered around nullptr.
    return record ? to_json(*record) : json::Ordered(nullptr);
}

// The earlier turns of a question, each read as a turn.
std::vector<reports::AskTurn> read_history(const json::Value& value) {
    // Checked before the loop, because ranging over a JSON object would visit its values as if
    // they were turns and null would pass for an empty history.
    if (!value.is_array()) throw json::ReadError{fmt::format("invalid type: {}, expected a sequence", json::describe(value))};
    std::vector<reports::AskTurn> turns;
    // A turn that cannot be read throws and fails the whole command; no shortened history is
    // passed on.
    for (const auto& turn : value) turns.push_back(reports::read_turn(turn));
    return turns;
}

}  // namespace

// The command names and the camelCase argument keys are what callers use, so renaming one here
// breaks them even though everything still compiles.
void add(commands::Table& table) {
    table.add("get_profile", Mode::Async, [](const Args&) -> Answer { return optional_record(passport::get_profile()); });
    // Each argument is read in its own statement because C++ leaves the order of evaluation inside
    // a call open. This way the argument that is reported first when several are bad is fixed:
    // displayName, then headline, then role.
    table.add("update_profile", Mode::Async, [](const Args& a) -> Answer {
        const auto display_name = a.string("displayName");
        const auto headline = a.string("headline");
        const auto role = a.string("role");
        return platform::to_json(passport::update_profile(display_name, headline, role));
    });
    table.add("get_passport", Mode::Async, [](const Args&) -> Answer { return optional_record(passport::get_passport()); });
    table.add("remove_project", Mode::Async,
              [](const Args& a) -> Answer { return json::Ordered(passport::remove_project(a.string("repo"))); });
    table.add("open_profile_web", Mode::Sync, [](const Args&) -> Answer {
        passport::open_profile_web();
        return json::Ordered(nullptr);
    });
    table.add("open_inbox_web", Mode::Inline, [](const Args&) -> Answer {
        passport::open_inbox_web();
        return json::Ordered(nullptr);
    });
    table.add("profile_overview", Mode::Async,
              [](const Args&) -> Answer { return profile_overview::to_json(profile_overview::profile_overview()); });
    table.add("add_project", Mode::Async, [](const Args& a) -> Answer {
        const auto repository = a.string("repository");
        const auto contribution = a.string("contribution");
        // The login stays an optional all the way to add_project, so a missing login is not turned
        // into an empty one.
        const auto login = a.opt_string("githubLogin");
        return json::Ordered(passport::add_project(repository, contribution, login));
    });
    table.add("github_app_status", Mode::Async,
              [](const Args&) -> Answer { return connections::to_json(connections::github_app_status()); });
    table.add("report_project", Mode::Async,
              [](const Args& a) -> Answer { return json::Ordered(reports::report_project(a.string("projectId"))); });
    table.add("report_ask", Mode::Async, [](const Args& a) -> Answer {
        const auto project_id = a.string("projectId");
        const auto question = a.string("question");
        // read_history runs while the arguments are read, so a malformed history fails before
        // report_ask is called.
        const auto history = a.record("history", read_history);
        return json::Ordered(reports::report_ask(project_id, question, history));
    });
    // Six strings in a row go to report_add_note, and the compiler cannot notice two that are
    // swapped; keep this order equal to its parameters.
    table.add("report_add_note", Mode::Async, [](const Args& a) -> Answer {
        const auto project_id = a.string("projectId");
        const auto repo = a.string("repo");
        const auto finding_id = a.string("findingId");
        const auto kind = a.string("kind");
        const auto reason = a.string("reason");
        const auto proposed = a.string("proposed");
        return json::Ordered(reports::report_add_note(project_id, repo, finding_id, kind, reason, proposed));
    });
    table.add("report_withdraw_note", Mode::Async,
              [](const Args& a) -> Answer { return json::Ordered(reports::report_withdraw_note(a.string("noteId"))); });
    table.add("report_compare", Mode::Async, [](const Args& a) -> Answer {
        const auto project_id = a.string("projectId");
        const auto other_id = a.string("otherId");
        return json::Ordered(reports::report_compare(project_id, other_id));
    });
    // The folder reads and the editor and page openers answer at once; the pick waits
    // for the candidate, so it runs on its own.
    table.add("report_local_folder", Mode::Sync,
              [](const Args& a) -> Answer { return optional_record(reports::local_folder(a.string("projectId"))); });
    table.add("report_pick_folder", Mode::Async,
              [](const Args& a) -> Answer { return optional_record(reports::report_pick_folder(a.string("projectId"))); });
    // The answer is the folder that still applies afterwards, not a confirmation: a project
    // connected on this computer keeps showing its connected folder.
    table.add("report_forget_folder", Mode::Sync, [](const Args& a) -> Answer {
        return optional_record(reports::report_forget_folder(a.string("projectId")));
    });
    table.add("report_check_local", Mode::Sync, [](const Args& a) -> Answer {
        const auto project_id = a.string("projectId");
        const auto path = a.string("path");
        const auto start_line = a.u64("startLine");
        const auto end_line = a.u64("endLine");
        const auto cited = a.string("citedSha256");
        // Decides how much can be compared: with a blob id the whole file is checked as well as
        // the cited lines, without one only the lines are.
        const auto blob = a.opt_string("fileBlobSha");
        return reports::to_json(reports::report_check_local(project_id, path, start_line, end_line, cited, blob));
    });
    table.add("report_open_in_editor", Mode::Sync, [](const Args& a) -> Answer {
        const auto project_id = a.string("projectId");
        const auto editor = a.string("editor");
        const auto path = a.string("path");
        const auto line = a.u64("line");
        reports::report_open_in_editor(project_id, editor, path, line);
        return json::Ordered(nullptr);
    });
    table.add("report_open_web", Mode::Sync, [](const Args& a) -> Answer {
        const auto target = a.string("target");
        // Optional because the profile preview page needs no id; report_open_web refuses the
        // project and attempt pages without one.
        const auto id = a.opt_string("id");
        reports::report_open_web(target, id);
        return json::Ordered(nullptr);
    });
}

}  // namespace quorin::passport_commands
