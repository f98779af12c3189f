/*
 * Fills the command table that connects the interface's calls to the functions in projects. Each
 * handler reads its arguments from Args by key, calls the projects function with the command's own
 * name, and wraps the result as ordered JSON, ready JSON text, raw bytes or null. Commands on
 * stored links run as Sync; folder reading, the dialog, uploads and platform calls run as Async.
 * No state is kept here, and no exception is caught, so errors from projects pass on to whoever
 * runs the handler.
 */
#include "projects/projects_commands.hpp"

#include "projects/projects.hpp"

namespace quorin::projects_commands {

namespace {

using commands::Answer;
using commands::Args;
using commands::Mode;

json::Ordered view_json(const projects::ProjectLinkView& view) { return projects::to_json(view); }

// A command without a result still answers with a JSON value: null, not an empty object.
Answer none() { return json::Ordered(nullptr); }

}  // namespace

// The handlers capture nothing, so they stay valid after this call however long the table keeps
// them.
void add(commands::Table& table) {
    table.add("projects_links", Mode::Sync, [](const Args&) -> Answer {
        // Made an array up front so that having no links answers [] instead of null.
        json::Ordered out = json::Ordered::array();
        for (const auto& v : projects::projects_links()) out.push_back(view_json(v));
        return out;
    });
    table.add("projects_connect", Mode::Sync, [](const Args& a) -> Answer {
        // Reading into locals fixes the order: folder is read before name. C++ leaves the
        // evaluation order of call arguments open, so with two bad arguments the reported one
        // could otherwise vary.
        const auto folder = a.string("folder");
        const auto name = a.string("name");
        return view_json(projects::projects_connect(folder, name));
    });
    table.add("projects_rename", Mode::Sync, [](const Args& a) -> Answer {
        const auto link_id = a.string("linkId");
        const auto name = a.string("name");
        return view_json(projects::projects_rename(link_id, name));
    });
    table.add("projects_set_exclusions", Mode::Sync, [](const Args& a) -> Answer {
        const auto link_id = a.string("linkId");
        const auto exclusions = a.strings("exclusions");
        return view_json(projects::projects_set_exclusions(link_id, exclusions));
    });
    table.add("projects_unlink", Mode::Sync, [](const Args& a) -> Answer {
        projects::projects_unlink(a.string("linkId"));
        return none();
    });
    table.add("projects_clear_pending", Mode::Sync, [](const Args& a) -> Answer {
        projects::projects_clear_pending(a.string("linkId"));
        return none();
    });
    // A link without a baseline answers null, not an error.
    table.add("projects_baseline", Mode::Sync,
              [](const Args& a) -> Answer { return json::Ordered(projects::projects_baseline(a.string("linkId"))); });
    table.add("projects_save_check", Mode::Sync, [](const Args& a) -> Answer {
        const auto link_id = a.string("linkId");
        // read_check turns the JSON into a CheckRecord and throws a ReadError naming a bad field,
        // before the store is opened.
        const auto check = a.record("check", projects::read_check);
        projects::projects_save_check(link_id, check);
        return none();
    });
    table.add("projects_open_folder", Mode::Sync, [](const Args& a) -> Answer {
        const auto link_id = a.string("linkId");
        const auto with = a.string("with");
        projects::projects_open_folder(link_id, with);
        return none();
    });
    table.add("projects_open_web", Mode::Sync, [](const Args& a) -> Answer {
        const auto target = a.string("target");
        // A missing projectId is passed on as no value; projects_open_web decides from the target
        // whether it matters.
        const auto project_id = a.opt_string("projectId");
        projects::projects_open_web(target, project_id);
        return none();
    });

    // The folder work and the dialog wait on a worker of their own, never on the serial one.
    table.add("projects_pick_folder", Mode::Async,
              [](const Args&) -> Answer { return json::Ordered(json::or_null(projects::projects_pick_folder())); });
    // The listing is JSON text already. Wrapped as json::Ordered it would become one quoted
    // string, so it goes out as JsonText.
    table.add("collect_list", Mode::Async,
              [](const Args& a) -> Answer { return commands::JsonText{projects::collect_list(a.string("linkId"))}; });
    table.add("collect_read", Mode::Async, [](const Args& a) -> Answer {
        const auto link_id = a.string("linkId");
        const auto path = a.string("path");
        // File bytes need not be valid UTF-8, which a JSON string requires, so they are answered
        // raw.
        return commands::Raw{projects::collect_read(link_id, path)};
    });
    table.add("collect_read_many", Mode::Async, [](const Args& a) -> Answer {
        const auto link_id = a.string("linkId");
        const auto paths = a.strings("paths");
        // The entries are binary and back to back: a 3-byte file takes 1 + 4 + 3 = 8 bytes, an
        // entry with no content takes 5.
        return commands::Raw{projects::collect_read_many(link_id, paths)};
    });
    table.add("collect_git", Mode::Async, [](const Args& a) -> Answer {
        const auto link_id = a.string("linkId");
        const auto selected = a.strings("selected");
        const auto attribute_paths = a.strings("attributePaths");
        return json::Ordered(projects::collect_git(link_id, selected, attribute_paths));
    });
    table.add("projects_upload", Mode::Async, [](const Args& a) -> Answer {
        const auto link_id = a.string("linkId");
        const auto name = a.string("name");
        const auto manifest = a.string("manifest");
        const auto intent = a.string("intent");
        const auto content_hash = a.opt_string("contentHash");
        // No limit is passed, so UPLOAD_TIMEOUT (180 seconds) applies. A refusal by the server
        // comes back as an outcome with ok false, not as an exception.
        return projects::to_json(projects::projects_upload(link_id, name, manifest, intent, content_hash));
    });

    table.add("projects_server_list", Mode::Async,
              [](const Args&) -> Answer { return json::Ordered(projects::projects_server_list()); });
    table.add("projects_imports", Mode::Async,
              [](const Args&) -> Answer { return json::Ordered(projects::projects_imports()); });
    table.add("projects_import_action", Mode::Async, [](const Args& a) -> Answer {
        const auto job_id = a.string("jobId");
        const auto action = a.string("action");
        return projects::projects_import_action(job_id, action);
    });
    table.add("projects_context", Mode::Async,
              [](const Args& a) -> Answer { return json::Ordered(projects::projects_context(a.string("projectId"))); });
    table.add("projects_save_contribution", Mode::Async, [](const Args& a) -> Answer {
        const auto project_id = a.string("projectId");
        const auto expected_version = a.u64("expectedVersion");
        // The contribution is handed over as plain JSON; its shape is not checked on the way.
        const auto contribution = a.value("contribution");
        return projects::projects_save_contribution(project_id, expected_version, contribution);
    });
    table.add("projects_report_versions", Mode::Async, [](const Args& a) -> Answer {
        return json::Ordered(projects::projects_report_versions(a.string("projectId")));
    });
}

}  // namespace quorin::projects_commands
