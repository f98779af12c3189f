/*
 * Gathers a support report from the session snapshot, the sync state, the error ring and the
 * workspace folder, and turns it into JSON. diagnostics() fills one value part by part, so an
 * absent session or workspace leaves defaults behind instead of stopping the report. The file
 * count comes from walk_files, which seeds the set of open folders and hands over to the recursive
 * walk; the event count comes from going through one log line by line.
 */
#include "app/diagnostics.hpp"

#include "core/build_info.hpp"
#include "core/config.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "session/session.hpp"
#include "session/sync.hpp"
#include "sys/fs.hpp"
#include "sys/url.hpp"
#include "sys/utf8.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorin::diagnostics {

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Counts below `folder`; `open` holds the folders on the way down to it, so that a link
// leading back up the tree ends there. A folder reached twice by other ways (a link
// beside it) counts twice, as it always did.
std::optional<std::uint64_t> walk(const std::filesystem::path& folder, std::set<FolderId>& open) {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    stdfs::directory_iterator it{folder, ec};
    if (ec) return std::nullopt;
    std::uint64_t count = 0;
    for (; it != stdfs::directory_iterator{}; it.increment(ec)) {
        if (ec) return std::nullopt;
        const auto& path = it->path();
        struct ::stat st {};
        // stat rather than lstat: a link is judged by what it points to, so a link to a folder is
        // entered like a folder.
        if (::stat(path.c_str(), &st) != 0) {
            // A link whose target is missing (or loops on itself) is still an entry.
            if (errno == ENOENT || errno == ELOOP) {
                ++count;
                continue;
            }
            return std::nullopt;
        }
        if (!S_ISDIR(st.st_mode)) {
            ++count;
            continue;
        }
        // Tested after the folder check, so a plain file called ".quorin" is still counted.
        if (path.filename() == ".quorin") continue;
        const FolderId id{st.st_dev, st.st_ino};
        // Device and inode name a folder whatever path led to it. A pair already in the set
        // belongs to a folder further up this branch, and entering it again would recurse without
        // end.
        if (!open.insert(id).second) continue;
        const auto inner = walk(path, open);
        // Taken out on the way back, so the set holds the current branch only; otherwise a second
        // link to the same folder would be skipped.
        open.erase(id);
        // One unreadable folder further down gives up the whole total.
        if (!inner) return std::nullopt;
        count += *inner;
    }
    return count;
}

std::string host_of(const std::string& base) {
    const auto url = sys::url::parse(base);
    if (!url || !url->host || url->host->empty()) return "[unparseable]";
    return *url->host;
}

}  // namespace

nlohmann::ordered_json to_json(const Diagnostics& r) {
    nlohmann::ordered_json session;
    session["status"] = r.session.status;
    session["has_platform_session"] = r.session.has_platform_session;
    session["server_revision"] = r.session.server_revision;
    session["sync_phase"] = r.session.sync_phase;
    session["unsynced_files"] = r.session.unsynced_files;
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const auto& note : r.recent_errors) notes.push_back(to_json(note));
    nlohmann::ordered_json j;
    j["app_version"] = r.app_version;
    j["os"] = r.os;
    j["arch"] = r.arch;
    j["platform_host"] = r.platform_host;
    j["session"] = std::move(session);
    j["file_count"] = r.file_count;
    j["event_count"] = r.event_count;
    j["recent_errors"] = std::move(notes);
    return j;
}

Diagnostics diagnostics() {
    Diagnostics r;
    r.platform_host = host_of(config::platform_base());
    if (const auto snapshot = session::session_snapshot()) {
        r.session.status = session::status_text(snapshot->status);
        r.session.has_platform_session = snapshot->platform_session_id.has_value();
        r.session.server_revision = snapshot->server_revision;
    } else {
        // The other session fields keep their defaults of false and 0; only the status needs a
        // word of its own.
        r.session.status = "unknown";
    }
    r.session.sync_phase = sync::phase_text(sync::phase());
    r.session.unsynced_files = sync::read_journal().dirty_paths.size();
    std::optional<std::filesystem::path> workspace;
    try {
        workspace = session::workspace_dir();
    } catch (const error::AppError&) {
        // No workspace: both counts stay 0.
    }
    if (workspace) {
        r.file_count = walk_files(*workspace).value_or(0);
        r.event_count = count_events(*workspace / ".quorin" / "events.jsonl");
    }
    r.app_version = build_info::APP_VERSION;
    r.os = build_info::OS;
    r.arch = build_info::ARCH;
    r.recent_errors = errors();
    return r;
}

std::optional<std::uint64_t> walk_files(const std::filesystem::path& folder) {
    std::set<FolderId> open;
    struct ::stat st {};
    // The root goes in first, so a link below it that leads back to it is not entered.
    if (::stat(folder.c_str(), &st) == 0) open.insert({st.st_dev, st.st_ino});
    return walk(folder, open);
}

std::uint64_t count_events(const std::filesystem::path& log) {
    const auto text = sys::fs::try_read_file(log);
    if (!text || !sys::utf8::is_valid_utf8(*text)) return 0;
    std::uint64_t count = 0;
    std::string_view rest{*text};
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // With no newline left, `end` is npos and substr takes the remainder, so an unterminated
        // last line counts too: the lines "a", "" and "b" give 2.
        if (!text::trim(rest.substr(0, end)).empty()) ++count;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return count;
}

}  // namespace quorin::diagnostics
