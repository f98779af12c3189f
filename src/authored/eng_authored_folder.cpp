// The local project folder of an authored attempt, made once from the website.
#include "authored/eng_authored.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "sys/fs.hpp"

#include <system_error>

namespace quorin::eng_authored {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

// Creates the local project folder once and reports on its state. Preparation requires consent,
// checks the files from the website, writes them to a staging folder and renames that into place,
// and only then saves the local record. An attempt is therefore ready only when both record and
// folder exist. When the files came from the website's saved copy, the outbox also notes that
// revision as accepted, which gives the first sync its base.
constexpr const char* FOLDER_IN_THE_WAY = "a project folder for this task already exists; it was left untouched";

// With the error code, a missing or unreadable path gives false instead of an exception.
bool is_folder(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

// The stored record when its folder is in place.
std::optional<eng::EngLocalState> ready_record(const std::string& id) {
    auto stored = eng::load_local(id);
    // A record alone is not enough: if its folder was deleted, the empty result lets preparation
    // build it again.
    if (stored && is_folder(eng::local_project_dir(*stored))) return stored;
    return std::nullopt;
}

// Refuses anything at the project folder's place but an empty folder (links followed):
// the candidate's files there are never touched.
void check_way_clear(const stdfs::path& project) {
    std::error_code ec;
    const auto status = stdfs::status(project, ec);
    // An absent path may also be reported through ec, and that one error means the way is clear.
    // Any other error leaves unknown what is there, so it refuses.
    if (ec && ec != std::errc::no_such_file_or_directory) throw AppError{Kind::Io, FOLDER_IN_THE_WAY};
    if (!stdfs::exists(status)) return;
    stdfs::directory_iterator listing{project, ec};
    // An iterator equal to the default one has nothing to list. A single entry, hidden or not, is
    // enough to refuse.
    if (ec || listing != stdfs::directory_iterator{}) throw AppError{Kind::Io, FOLDER_IN_THE_WAY};
}

eng_package::StarterFile starter_file(const FileEntry& entry) {
    return eng_package::StarterFile{entry.path, eng_package::sha256_hex(entry.content), entry.content.size()};
}

}  // namespace

eng::EngLocalState eng_authored_prepare(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    // A prepared attempt returns here without calling the website, so preparing twice is harmless
    // to the candidate's edits.
    if (auto ready = ready_record(id)) return std::move(*ready);

    const auto view = eng_authored_view(id);
    const auto* consented = at(view, {"attempt", "consentedAt"});
    // A missing consentedAt and a null one both mean no consent, and stop the run before anything
    // is written.
    if (!consented || consented->is_null())
        throw AppError{Kind::Execution, "accept the task terms before preparing the project"};
    const auto* starter_list = at(view, {"task", "starterFiles"});
    if (!starter_list || !starter_list->is_array())
        throw AppError{Kind::Platform, "load work sample: the starter files are missing"};
    // Read even when the website copy will be written, since the record below keeps the starter as
    // the baseline for later syncs.
    const auto starter = file_entries(*starter_list);
    const auto* website_list = at(view, {"workspace", "files"});
    // An empty website list means nobody has saved there yet, so the starter is used. It must not
    // reach file_entries, which refuses empty lists.
    const bool from_website = website_list && website_list->is_array() && !website_list->empty();
    const auto website = from_website ? file_entries(*website_list) : std::vector<FileEntry>{};
    const auto revision = revision_at(view);

    // Two preparations would share the staging folder: one waits for the other, then
    // finds the folder in place.
    const auto preparing = eng::lock_preparation(id);
    if (auto ready = ready_record(id)) return std::move(*ready);
    const auto project = eng::planned_project_dir(id, ROOT);
    const auto parent = project.parent_path();
    // The parent of a root path is the root itself. Staging needs a real parent folder to stand
    // in, beside the project.
    if (parent.empty() || parent == project) throw AppError{Kind::PathEscape};
    check_way_clear(project);
    const auto& written = from_website ? website : starter;
    // A sibling of the project folder, so that the final rename normally stays within one file
    // system and needs no copying.
    const auto staging = parent / fmt::format(".{}.partial", ROOT);
    try {
        write_tree(staging, written);
    } catch (const AppError&) {
        std::error_code ignored;
        // A failed cleanup is ignored so that the caller sees the write error that caused it.
        stdfs::remove_all(staging, ignored);
        throw;
    }
    // Only an empty folder can still be there; a folder that filled up meanwhile stays.
    std::error_code ec;
    // Links are not followed here, so a dangling link also counts as there. The remove below
    // deletes a directory only if it is empty.
    const bool there = stdfs::exists(stdfs::symlink_status(project, ec));
    if (there) stdfs::remove(project, ec);
    // When nothing was there, ec may still hold "not found" from the check above; the rename
    // overwrites it. When the remove failed, the rename is skipped and ec carries that failure to
    // the next line.
    if (!there || !ec) stdfs::rename(staging, project, ec);
    if (ec) throw AppError{Kind::Io, ec.message()};

    std::vector<eng_package::StarterFile> files;
    files.reserve(starter.size());
    for (const auto& entry : starter) files.push_back(starter_file(entry));
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    eng::EngLocalState record;
    record.attempt_id = id;
    record.project_dir = sys::fs::display_path(project);
    record.starter_root = ROOT;
    // The digest works on its own copy, so files is still whole when it is moved into the record
    // below.
    record.starter_sha256 = starter_digest(files);
    record.materialized_at = eng::now_iso();
    record.starter_files = std::move(files);
    // Must come after the rename, so that no record points to a folder that was never made, and
    // before written_fingerprint, which looks the record up.
    eng::save_local(record);

    // After writing the starter, nothing is noted as accepted; the first sync then asks the
    // website for its base.
    if (from_website && revision) {
        const auto fingerprint = written_fingerprint(id, written);
        update_outbox(id, [&](AuthoredOutbox& outbox) {
            outbox.accepted = AcceptedFiles{*revision, std::nullopt, fingerprint, eng::now_iso()};
            outbox.conflict.reset();
        });
    }
    return record;
}

// Only reports and creates nothing. No record gives "not_created", a record without its folder
// "missing", and both together "ready"; the record itself is handed out only when ready.
AuthoredLocal eng_authored_local(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    AuthoredLocal out;
    out.folder_state = "not_created";
    if (auto stored = eng::load_local(id)) {
        const bool ready = is_folder(eng::local_project_dir(*stored));
        out.folder_state = ready ? "ready" : "missing";
        if (ready) out.local = std::move(stored);
    }
    out.planned_project_dir = sys::fs::display_path(eng::planned_project_dir(id, ROOT));
    out.last_accepted = load_outbox(id).accepted;
    return out;
}

bool folder_present(const std::string& attempt_id) {
    return is_folder(eng::local_project_dir(eng::require_local(attempt_id)));
}

json::Ordered to_json(const AuthoredLocal& l) {
    json::Ordered j;
    // Absent values are written as null, so the keys are there in every state.
    j["local"] = l.local ? eng::to_json(*l.local) : json::Ordered(nullptr);
    j["plannedProjectDir"] = l.planned_project_dir;
    j["folderState"] = l.folder_state;
    j["lastAccepted"] = l.last_accepted ? to_json(*l.last_accepted) : json::Ordered(nullptr);
    return j;
}

}  // namespace quorin::eng_authored
