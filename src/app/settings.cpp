/*
 * Reports where the client keeps its data and how much space that takes, and empties the cached
 * collections on request. The storage report is built from rows that each resolve a folder and
 * size it with measure, plus a count of submissions not yet accepted. Clearing sizes the folder
 * with the same measure before deleting its entries one by one. Reporting tolerates folders that
 * cannot be read, while deleting stops with an Io error at the first entry that fails.
 */
#include "app/settings.hpp"

#include "authored/eng_freeze.hpp"
#include "core/build_info.hpp"
#include "core/config.hpp"
#include "core/error.hpp"
#include "eng/eng.hpp"
#include "projects/collect.hpp"
#include "projects/projects.hpp"
#include "session/session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <system_error>

namespace quorin::settings {

namespace stdfs = std::filesystem;

namespace {

// A row is produced in any case: without a folder it has no path and zero sizes, and with a folder
// that does not exist yet it shows the path with zero sizes.
StorageItem row(const char* id, const char* label, const std::optional<stdfs::path>& folder, bool removable) {
    StorageItem item{id, label, std::nullopt, 0, 0, removable};
    if (!folder) return item;
    item.path = collect::display_path(*folder);
    std::error_code ec;
    if (stdfs::is_directory(*folder, ec)) {
        const auto m = measure(*folder);
        item.bytes = m.bytes;
        item.files = m.files;
    }
    return item;
}

// Every "*.submission" entry of the state folder that is not an accepted record.
std::uint64_t count_unsent(const std::optional<stdfs::path>& state_dir) {
    if (!state_dir) return 0;
    std::error_code ec;
    stdfs::directory_iterator it{*state_dir, ec};
    if (ec) return 0;
    std::uint64_t count = 0;
    for (; it != stdfs::directory_iterator{}; it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() != ".submission") continue;
        std::error_code type_ec;
        // A submission that is not a folder holds no record to load, so it counts as unsent. So
        // does one whose type cannot be read, since the call then answers false.
        if (!it->is_directory(type_ec)) {
            ++count;
            continue;
        }
        try {
            // Doubt counts as unsent: no record, a state other than Accepted and a record that
            // fails to load each add one.
            const auto record = eng_freeze::load(it->path());
            if (!record || record->state != eng_freeze::FrozenState::Accepted) ++count;
        } catch (const error::AppError&) {
            ++count;
        }
    }
    return count;
}

[[noreturn]] void fail_io(const std::error_code& ec) { throw error::AppError{error::Kind::Io, ec.message()}; }

}  // namespace

json::Ordered to_json(const AppInfo& info) {
    json::Ordered j;
    j["serverUrl"] = info.server_url;
    j["appVersion"] = info.app_version;
    j["dataFolder"] = json::or_null(info.data_folder);
    return j;
}

json::Ordered to_json(const StorageItem& item) {
    json::Ordered j;
    j["id"] = item.id;
    j["label"] = item.label;
    j["path"] = json::or_null(item.path);
    j["bytes"] = item.bytes;
    j["files"] = item.files;
    j["removable"] = item.removable;
    return j;
}

json::Ordered to_json(const StorageReport& report) {
    json::Ordered items = json::Ordered::array();
    for (const auto& item : report.items) items.push_back(to_json(item));
    json::Ordered j;
    j["items"] = std::move(items);
    j["unsentSubmissions"] = report.unsent_submissions;
    return j;
}

AppInfo settings_info() {
    AppInfo info{config::platform_base(), build_info::APP_VERSION, std::nullopt};
    if (const auto app_data = session::app_data()) info.data_folder = collect::display_path(*app_data);
    return info;
}

StorageReport settings_storage() {
    const auto app_data = session::app_data();
    // Checked before the rows are built, because they dereference app_data to form their paths.
    if (!app_data) throw error::AppError{error::Kind::NoSession};
    const auto state_dir = eng::state_dir();
    StorageReport report;
    report.items = {
        row("task_folders", "Engineering task folders", eng::workspaces(), false),
        row("simulation_workspaces", "Simulation workspaces", *app_data / "sessions", false),
        row("task_records", "Task records, drafts and frozen submissions", state_dir, false),
        row("cached_collections", "Cached collections", *app_data / "collections", true),
        row("project_links", "Connected folder list", *app_data / "projects", false),
    };
    report.unsent_submissions = count_unsent(state_dir);
    return report;
}

std::uint64_t settings_clear_collections() {
    const auto dir = projects::collections_dir();
    // The folder itself is not followed through a link: what it points to is not ours.
    std::error_code ec;
    // symlink_status looks at the entry itself, so an absent folder, a link or a plain file ends
    // here with 0 and nothing deleted.
    if (!stdfs::is_directory(stdfs::symlink_status(dir, ec))) return 0;
    // Measured now, since after the deletion there is nothing left to size.
    const auto freed = measure(dir).bytes;

    stdfs::directory_iterator it{dir, ec};
    if (ec) fail_io(ec);
    // Listed first, deleted after: deleting while listing may skip entries.
    std::vector<stdfs::path> entries;
    for (; it != stdfs::directory_iterator{}; it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        // The type is read without following links, so a link to a folder takes the link branch
        // and its target is left alone.
        const auto status = stdfs::symlink_status(entry, ec);
        if (ec) fail_io(ec);
        if (stdfs::is_directory(status)) {
            // remove_all does not follow links either; it deletes those inside the tree as links.
            stdfs::remove_all(entry, ec);
        } else if (stdfs::is_symlink(status)) {
            if (::unlink(entry.c_str()) != 0 && ::rmdir(entry.c_str()) != 0)
                ec = std::error_code{errno, std::generic_category()};
        } else {
            stdfs::remove(entry, ec);
        }
        // Shared by the three branches: whichever removal set `ec` ends the loop here, and the
        // entries after it stay.
        if (ec) fail_io(ec);
    }
    return freed;
}

Measure measure(const stdfs::path& root) {
    Measure total;
    std::uint64_t examined = 0;
    std::vector<stdfs::path> pending{root};
    // Folders wait in a list instead of being entered by recursion, so a deep tree cannot exhaust
    // the call stack.
    while (!pending.empty()) {
        const auto folder = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        stdfs::directory_iterator it{folder, ec};
        // A folder that cannot be opened adds nothing, and the remaining ones are still measured.
        if (ec) continue;
        for (; it != stdfs::directory_iterator{}; it.increment(ec)) {
            if (ec) break;
            // Links and folders use up the limit too, not only the files that are counted. Entry
            // 200,001 ends the measuring, and the totals so far are returned.
            if (++examined > MEASURE_LIMIT) return total;
            struct ::stat st {};
            // lstat describes the link, not its target, which is how links are recognised and
            // passed over; this also keeps a looping link from being followed.
            if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
            if (S_ISDIR(st.st_mode)) {
                pending.push_back(it->path());
            } else {
                total.bytes += static_cast<std::uint64_t>(st.st_size);
                ++total.files;
            }
        }
    }
    return total;
}

}  // namespace quorin::settings
