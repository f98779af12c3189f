/*
 * Gathers the workspace's text files, hashes them together with the activity log, hands them to
 * the platform and leaves a receipt on disk. submit drives the sequence: collect_files walks the
 * tree, the sorted set feeds submission_digest, and that same set goes out either inside the
 * submit request or in a state patch sent before it. A package record that parses as JSON selects
 * the first route. The receipt is written before the session is marked submitted, and get_receipt
 * later reads it back through Receipt::parse.
 */
#include "session/submission.hpp"

#include "core/durable_file.hpp"
#include "core/error.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"
#include "session/events.hpp"
#include "session/session.hpp"
#include "session/sync.hpp"
#include "sys/digest.hpp"
#include "sys/folder.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

namespace quorin::submission {

namespace {

// An entry that walk passed over. The reason points at a string literal, so nothing here owns or
// frees it.
struct Left {
    std::string path;
    const char* reason;
};

// Compares the paths as text, without asking the disk. Under root /w, /w/src/a gives "src/a", /w
// itself gives an empty string, and /x gives "../x", which is refused as an escape.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto relative = path.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") throw error::AppError{error::Kind::PathEscape};
    if (relative == ".") return {};
    auto text = sys::fs::display_path(relative);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Walks through open folder handles: every step opens one name relative to its parent
// and refuses a link, so an entry swapped for a link mid-walk is never followed.
void walk(const sys::folder::Handle& folder, const std::string& prefix, FileSet& files, std::vector<Left>& left) {
    using sys::folder::Kind;
    for (const auto& name : folder.names()) {
        // The prefix counts from the root, not from the folder where the walk began: "src" and
        // "a.cpp" give "src/a.cpp". An empty prefix adds no leading slash.
        const auto path = prefix.empty() ? sys::fs::display_path(name) : prefix + "/" + sys::fs::display_path(name);
        const auto stat = folder.stat(name);
        if (stat.kind == Kind::Folder) {
            // The name is tested at every depth, and the skip is silent: the folder does not
            // appear in `left`. "BRIEF.md" below is compared as a full path instead, so
            // "docs/BRIEF.md" is still collected.
            if (name != ".quorin") walk(folder.folder(name), path, files, left);
            continue;
        }
        if (path == "BRIEF.md") continue;
        // A link is never followed: it could lead out of the workspace or round in a loop.
        if (stat.kind == Kind::Link) {
            left.push_back({path, "link"});
            continue;
        }
        if (stat.kind != Kind::File) {
            left.push_back({path, "not_regular_file"});
            continue;
        }
        auto text = folder.read_regular(name, std::numeric_limits<std::size_t>::max());
        // The entry can change between the stat and the read, so an absent result is listed under
        // the same reason as the check above.
        if (!text) {
            left.push_back({path, "not_regular_file"});
            continue;
        }
        // One image or archive must not make the session impossible to sync or submit.
        if (!sys::utf8::is_valid_utf8(*text)) {
            left.push_back({path, "not_utf8"});
            continue;
        }
        files.emplace_back(path, std::move(*text));
    }
}

// Held for the whole of submit, network calls included, so a second caller waits until the first
// has finished or thrown.
std::mutex g_submit_mutex;

// The workspace's package record as any JSON document, none when missing or not JSON.
std::optional<json::Value> read_package(const std::filesystem::path& workspace) {
    const auto text = sys::fs::try_read_file(workspace / ".quorin" / "package.json");
    if (!text) return std::nullopt;
    try {
        return json::parse_free(*text);
    } catch (const json::ReadError&) {
        return std::nullopt;
    }
}

// Never throws on an unexpected shape. A package record of [] therefore still takes the package
// route, with both scenario values empty.
std::string text_member(const json::Value& value, const char* key) {
    if (!value.is_object()) return "";
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

// Entries are appended as the walk proceeds, so after a throw `files` may already hold part of the
// tree. The path check runs before the folder is opened.
void collect_files(const std::filesystem::path& folder, const std::filesystem::path& root, FileSet& files) {
    std::vector<Left> left;
    const auto prefix = relative_text(folder, root);
    try {
        walk(sys::folder::Handle::open(folder), prefix, files, left);
    } catch (const std::filesystem::filesystem_error& e) {
        const auto where = e.path1().lexically_relative(root);
        throw error::AppError{error::Kind::Io,
                              fmt::format("cannot snapshot {}: {}", sys::fs::display_path(where), e.code().message())};
    }
    if (left.empty()) return;
    // All the skipped entries go into one event; a walk that skipped none has returned above and
    // logs nothing.
    json::Value listed = json::Value::array();
    for (const auto& l : left) listed.push_back({{"path", l.path}, {"reason", l.reason}});
    try {
        events::log_system_event("snapshot_files_left_out", {{"files", listed}});
    } catch (const error::AppError&) {
        // The files are still left out; the log is a record, not a condition.
    }
}

platform::FileSnapshot build_file_snapshot(const FileSet& files, const std::string& scenario_id,
                                           const std::string& scenario_version) {
    platform::FileSnapshot snapshot;
    for (const auto& [path, content] : files) {
        // Both maps are filled in the same step under the same key, so for a repeated path the
        // hash always belongs to the content that was kept.
        snapshot.files[path] = content;
        snapshot.manifest[path] = sys::digest::sha256_hex(content);
    }
    snapshot.scenario_id = scenario_id;
    snapshot.scenario_version = scenario_version;
    return snapshot;
}

// Reads what to_json writes, so the key names have to change in both places together or the stored
// receipt no longer makes the round trip.
Receipt Receipt::parse(std::string_view text) {
    const auto value = json::parse(text);
    const json::Object o{value, "struct Receipt"};
    Receipt r;
    r.submission_id = o.text("submission_id");
    r.sha256 = o.text("sha256");
    r.server_receipt_hash = o.opt_text("server_receipt_hash");
    r.title = o.opt_text("title");
    r.submitted_at = o.text("submitted_at");
    r.file_count = o.u64("file_count");
    r.event_count = o.u64("event_count");
    r.already_submitted = o.boolean("already_submitted");
    r.scenario_id = o.opt_text("scenario_id");
    r.scenario_version = o.opt_text("scenario_version");
    r.platform_receipt_id = o.opt_text("platform_receipt_id");
    return r;
}

json::Ordered to_json(const Receipt& r) {
    json::Ordered out = json::Ordered::object();
    out["submission_id"] = r.submission_id;
    out["sha256"] = r.sha256;
    out["server_receipt_hash"] = json::or_null(r.server_receipt_hash);
    out["title"] = json::or_null(r.title);
    out["submitted_at"] = r.submitted_at;
    out["file_count"] = r.file_count;
    out["event_count"] = r.event_count;
    out["already_submitted"] = r.already_submitted;
    out["scenario_id"] = json::or_null(r.scenario_id);
    out["scenario_version"] = json::or_null(r.scenario_version);
    out["platform_receipt_id"] = json::or_null(r.platform_receipt_id);
    return out;
}

std::string submission_digest(const FileSet& files, const std::vector<events::Event>& events) {
    sys::digest::Sha256 digest;
    const auto item = [&](std::string_view bytes) {
        digest.update(bytes);
        // The zero byte marks where an item ends; without it, path "ab" with content "c" would
        // hash like path "a" with content "bc". The explicit length of 1 matters, because a view
        // built from the bare literal would be empty.
        digest.update(std::string_view{"\0", 1});
    };
    // Hashes in the order given and sorts nothing itself. File "a" holding "x", then event 1 of
    // kind "k" with payload {}, feeds a, x, 1, k, {} with a zero byte after each.
    for (const auto& [path, content] : files) {
        item(path);
        item(content);
    }
    for (const auto& event : events) {
        item(std::to_string(event.seq));
        item(event.kind);
        item(json::dump(event.payload));
    }
    return digest.hex_digest();
}

Receipt submit(const json::Value& handoff, bool external_ai_disclosed) {
    // One hand-in at a time: the second meets the Submitted gate instead of a half-written receipt.
    std::lock_guard guard{g_submit_mutex};
    session::require_active();
    const auto workspace = session::workspace_dir();
    const auto id = session::platform_session_id();
    const platform::Platform client;

    FileSet files;
    collect_files(workspace, workspace, files);
    // The digest depends on order, while the walk follows the folder listing. Sorting gives equal
    // file sets equal digests; the comparison is by bytes, so "B.txt" comes before "a.txt".
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Read after collect_files, which may itself log the files it left out. The
    // "session_submitted" event comes later and is in neither the digest nor the event count.
    const auto events = events::get_events();
    const auto digest = submission_digest(files, events);

    json::Value answers = json::Value::object();
    answers["__aiDisclosure"] = {{"used", external_ai_disclosed}};
    answers["handoff"] = handoff;

    platform::SubmitResponse response;
    // A record that is missing or not JSON is no error here; it leads to the state route.
    if (const auto package = read_package(workspace)) {
        const auto snapshot = build_file_snapshot(files, text_member(*package, "scenarioId"),
                                                  text_member(*package, "scenarioVersion"));
        response = client.submit(id, answers, external_ai_disclosed, snapshot);
    } else {
        platform::StatePatch patch;
        patch.base_revision = session::server_revision();
        if (handoff.is_object()) {
            const auto summary = handoff.find("summary");
            if (summary != handoff.end() && summary->is_string()) patch.notes = summary->get<std::string>();
        }
        // On this route the submit request carries no snapshot, so the files must be accepted as
        // session state before submit is called.
        patch.workspace = sync::build_sync_body(files);
        auto outcome = client.patch_state(id, patch);
        if (outcome.kind == platform::PatchOutcome::Kind::Conflict) {
            // Once more on the platform's revision; a second conflict is the candidate's to settle.
            session::set_server_revision(outcome.revision);
            // Only the base changes; the files are those already hashed, not read again. With base
            // 4 and a conflict at 6, the retry uses 6, and a second conflict at 7 throws with 6
            // and 7.
            patch.base_revision = outcome.revision;
            outcome = client.patch_state(id, patch);
            if (outcome.kind == platform::PatchOutcome::Kind::Conflict)
                throw error::AppError::revision_conflict(patch.base_revision, outcome.revision);
        }
        session::set_server_revision(outcome.revision);
        response = client.submit(id, answers, external_ai_disclosed, std::nullopt);
    }

    const auto submitted_at = sys::time::rfc3339(sys::time::now());
    const auto info = session::session_status();
    Receipt receipt;
    receipt.submission_id = response.submission_id;
    receipt.sha256 = digest;
    receipt.server_receipt_hash = response.receipt_hash;
    receipt.title = info.title;
    receipt.submitted_at = submitted_at;
    receipt.file_count = files.size();
    receipt.event_count = events.size();
    receipt.already_submitted = response.already_submitted;
    receipt.scenario_id = info.scenario_id;
    receipt.scenario_version = info.scenario_version;
    receipt.platform_receipt_id = response.submission_id;
    // If this write throws, mark_submitted is not reached and the session keeps its active status,
    // so submit can be called again.
    durable_file::write(workspace / ".quorin" / "receipt.json", json::dump_pretty(to_json(receipt)));

    json::Value payload = json::Value::object();
    payload["sha256"] = digest;
    payload["submission_id"] = response.submission_id;
    try {
        events::log_system_event("session_submitted", payload);
    } catch (const error::AppError&) {
        // The receipt holds the hand-in; the log line is a record of it.
    }
    // Comes last, once the platform has answered and the receipt is on disk.
    session::mark_submitted();
    return receipt;
}

Receipt get_receipt() {
    // The sign-in test precedes any look at the workspace, so a signed-out caller gets Auth
    // whether or not a receipt exists.
    if (!auth::current_user_id()) throw error::AppError{error::Kind::Auth, "Sign in to view your receipt"};
    const auto path = session::workspace_dir() / ".quorin" / "receipt.json";
    std::string text;
    try {
        text = sys::fs::read_file(path);
    } catch (const std::filesystem::filesystem_error& e) {
        throw error::AppError{error::Kind::Io, e.code().message()};
    }
    try {
        return Receipt::parse(text);
    } catch (const json::ReadError& e) {
        // A receipt that does not parse is reported as Io, like one that cannot be read, so
        // callers need not handle json::ReadError.
        throw error::AppError{error::Kind::Io, e.what()};
    }
}

}  // namespace quorin::submission
