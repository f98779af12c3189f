// Backing the project folder up to the website copy, and settling a conflict with it.
#include "authored/eng_authored.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "service/platform.hpp"
#include "sys/fs.hpp"
#include "sys/http.hpp"
#include "sys/time.hpp"

#include <fmt/chrono.h>

#include <array>
#include <chrono>
#include <ctime>
#include <system_error>

namespace quorin::eng_authored {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

// Sends the local project files to the website and keeps track of whether both sides agree. A sync
// first looks at the folder, then finds the revision and fingerprint it builds on, from the outbox
// or, on the first run, from the website, and sends the files with that revision. If the website
// has moved on, fingerprints decide between accepting, trying again and recording a conflict. A
// recorded conflict stops further syncs until eng_authored_resolve_files settles it, by sending
// the local files or by swapping in the website copy and keeping a backup.
constexpr std::array<const char*, 6> STATE_TEXTS = {"accepted", "pending", "conflict", "blocked", "missing", "interrupted"};
constexpr auto PUT_TIMEOUT = std::chrono::seconds{60};
// The first send and one more at a newer revision; if the website moves yet again, the sync ends
// as pending.
constexpr int MAX_TRIES = 2;

// The outbox is left as it was, so the next sync starts from the same base.
FilesSyncStatus interrupted(const AuthoredOutbox& outbox, const std::string& failure) {
    return status(SyncState::Interrupted, outbox, fmt::format("{} ({})", PENDING_TEXT, failure));
}

PutOutcome put_interrupted(std::string text) { return PutOutcome{PutOutcome::Kind::Interrupted, 0, {}, nullptr, std::move(text)}; }

// The outcome of a 409 or 422: the current website copy when the answer carries it.
PutOutcome refused_put(const std::string& body) {
    json::Value answer;
    try {
        answer = json::parse_free(body);
    } catch (const json::ReadError&) {
    }
    const auto* revision = at(answer, {"current", "revision"});
    const auto* files = at(answer, {"current", "files"});
    // Both parts are needed: the files to compare with and the revision to send against. With only
    // one of them the answer is a plain rejection.
    if (revision && revision->is_number_unsigned() && files && files->is_array())
        return PutOutcome{PutOutcome::Kind::WebsiteCopy, revision->get<std::uint64_t>(), std::nullopt, *files, {}};
    const auto* error = at(answer, {"error"});
    return PutOutcome{PutOutcome::Kind::Rejected, 0, std::nullopt, nullptr,
                      error && error->is_string() ? error->get<std::string>() : "Quorin did not accept the files."};
}

// A website copy with no files is the starter nobody has saved over yet, as the folder's
// preparation reads it; only files that differ from the starter are a change made there.
bool untouched_starter(const json::Value& files, const std::string& starter) {
    return files.empty() || entries_fingerprint(json_entries(files)) == starter;
}

// The first sync of a folder without an accepted record: the website decides the base.
struct WebsiteBase {
    std::optional<FilesSyncStatus> answer;  // set when the run ends here
    // Holds a base only when answer is empty.
    std::uint64_t revision = 0;
};

// Compares the website copy with the local files and with the starter. Equal to the local files,
// it is recorded as accepted without a send. If it is still the starter, its revision is returned
// as the base and the sync goes on. Anything else is a change made on the website, and becomes a
// conflict so that it is not overwritten.
WebsiteBase base_from_website(const std::string& id, const AuthoredOutbox& outbox, const std::string& local_fingerprint,
                              const std::string& starter) {
    json::Value view;
    try {
        view = eng_authored_view(id);
    } catch (const AppError& e) {
        // A sign-in failure goes to the caller, since repeating the sync would not help; other
        // failures become an interrupted status.
        if (e.kind() == Kind::Auth) throw;
        return {interrupted(outbox, e.to_string())};
    }
    const auto revision = revision_at(view);
    const auto* files = at(view, {"workspace", "files"});
    if (!revision || !files || !files->is_array())
        return {interrupted(
            outbox,
            AppError{Kind::Platform, "save files: the website copy is not available while the task is closed"}.to_string())};
    const auto website = entries_fingerprint(json_entries(*files));
    if (website == local_fingerprint) {
        // The platform already holds these files.
        const auto saved = update_outbox(id, [&](AuthoredOutbox& o) {
            o.accepted = AcceptedFiles{*revision, std::nullopt, local_fingerprint, eng::now_iso()};
        });
        return {status(SyncState::Accepted, saved)};
    }
    if (untouched_starter(*files, starter)) return {std::nullopt, *revision};
    const auto saved =
        update_outbox(id, [&](AuthoredOutbox& o) { o.conflict = FilesConflict{*revision, eng::now_iso()}; });
    return {status(SyncState::Conflict, saved)};
}

// The result of the local checks. With an early end the files and fingerprint may be empty, so
// read answer first.
struct Local {
    std::optional<FilesSyncStatus> answer;  // set when the run ends here
    std::vector<FileEntry> files;
    std::string fingerprint;
};

Local ended(FilesSyncStatus answer) {
    Local local;
    local.answer = std::move(answer);
    return local;
}

// Steps shared by the status and the sync: nothing is sent or written.
Local look_at_local(const std::string& id, const AuthoredOutbox& outbox) {
    // Tested before the folder is touched: while a conflict is open, the state of the files does
    // not matter.
    if (outbox.conflict) return ended(status(SyncState::Conflict, outbox));
    if (!folder_present(id)) return ended(status(SyncState::Missing, outbox));
    Local local;
    try {
        local.files = collect_files(id);
    } catch (const AppError& e) {
        // Files that cannot be collected, such as one that is not text, block the sync and show
        // their reason as the detail.
        return ended(status(SyncState::Blocked, outbox, e.to_string()));
    }
    local.fingerprint = entries_fingerprint(local.files);
    // Equal fingerprints mean no edit since the last accepted state, so neither status nor sync
    // needs the network.
    if (outbox.accepted && outbox.accepted->local_fingerprint == local.fingerprint)
        local.answer = status(SyncState::Accepted, outbox);
    return local;
}

FilesSyncStatus sync(const std::string& id) {
    const auto outbox = load_outbox(id);
    auto local = look_at_local(id, outbox);
    if (local.answer) return std::move(*local.answer);

    const auto record = eng::require_local(id);
    const auto starter = starter_fingerprint(record.starter_files);
    std::uint64_t base_revision = 0;
    std::string base_fingerprint;
    // With an accepted record the website is not asked first; if the revision is out of date, the
    // answer to the send says so.
    if (outbox.accepted) {
        base_revision = outbox.accepted->revision;
        base_fingerprint = outbox.accepted->local_fingerprint;
    } else {
        auto base = base_from_website(id, outbox, local.fingerprint, starter);
        if (base.answer) return std::move(*base.answer);
        base_revision = base.revision;
        base_fingerprint = starter;
    }

    const auto files = file_list(local.files);
    // Example: the base is 4 and the website is at 6 with unchanged files. The first send is
    // refused with copy 6, the second goes out with base 6. If that one meets revision 7, again
    // with unchanged files, the loop ends and the status is pending.
    for (int tries = 0; tries < MAX_TRIES; ++tries) {
        auto outcome = put_files(id, base_revision, files);
        switch (outcome.kind) {
        case PutOutcome::Kind::Accepted: {
            const auto saved = update_outbox(id, [&](AuthoredOutbox& o) {
                // The fingerprint belongs to the files read at the start, so an edit made during
                // the send shows as pending at the next look.
                o.accepted = AcceptedFiles{outcome.revision, outcome.files_sha256, local.fingerprint, eng::now_iso()};
            });
            return status(SyncState::Accepted, saved);
        }
        case PutOutcome::Kind::Rejected: return status(SyncState::Blocked, outbox, outcome.text);
        case PutOutcome::Kind::Interrupted: return interrupted(outbox, outcome.text);
        case PutOutcome::Kind::WebsiteCopy: {
            const auto current = entries_fingerprint(json_entries(outcome.files));
            // The website already holds these files, for example because an earlier send arrived
            // but its answer was lost.
            if (current == local.fingerprint) {
                const auto saved = update_outbox(id, [&](AuthoredOutbox& o) {
                    o.accepted = AcceptedFiles{outcome.revision, std::nullopt, local.fingerprint, eng::now_iso()};
                });
                return status(SyncState::Accepted, saved);
            }
            // Only the revision moved on, not the files: try again at the new one.
            const bool unchanged =
                current == base_fingerprint || (!outbox.accepted && untouched_starter(outcome.files, starter));
            // At the same revision a second send would be the same request again, so that case
            // falls through to a conflict.
            if (unchanged && outcome.revision != base_revision) {
                base_revision = outcome.revision;
                continue;
            }
            const auto saved = update_outbox(
                id, [&](AuthoredOutbox& o) { o.conflict = FilesConflict{outcome.revision, eng::now_iso()}; });
            return status(SyncState::Conflict, saved);
        }
        }
    }
    return status(SyncState::Pending, outbox, std::string{PENDING_TEXT});
}

// In UTC, so the name does not depend on the machine's time zone, and with the time running from
// year to second, so backups sort by age.
std::string backup_name(sys::time::SystemTime now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    return fmt::format("{}-before-website-copy-{:%Y%m%d-%H%M%S}", ROOT, utc);
}

// Replaces the folder with the website copy and keeps the old folder as a backup beside it. The
// conflict is cleared last, so a failure on the way leaves it open and the choice can be made
// again.
FilesSyncStatus use_website(const std::string& id, std::uint64_t conflict_revision) {
    // Fetched again, since the website may have moved on after the conflict was recorded.
    const auto view = eng_authored_view(id);
    const auto* files = at(view, {"workspace", "files"});
    if (!files || !files->is_array())
        throw AppError{Kind::Platform, "load work sample: the website copy is not available"};
    // The strict reader, because these files are written to disk. It also refuses an empty copy,
    // so the project is not swapped for an empty folder.
    const auto entries = file_entries(*files);
    // Falls back to the conflict's revision when the view carries none.
    const auto revision = revision_at(view).value_or(conflict_revision);
    const auto* sha = at(view, {"workspace", "filesSha256"});
    const auto files_sha256 = sha && sha->is_string() ? std::optional{sha->get<std::string>()} : std::nullopt;

    // The folder is replaced only while no preparation or other resolution is at work on it.
    const auto preparing = eng::lock_preparation(id);
    const auto project = eng::local_project_dir(eng::require_local(id));
    const auto parent = project.parent_path();
    if (parent.empty() || parent == project) throw AppError{Kind::PathEscape};
    const auto backup = parent / backup_name(sys::time::now());
    const auto staging = parent / fmt::format(".{}.website", ROOT);
    // The new files are complete on disk before the project folder is moved, so a failed write
    // does not touch it.
    write_tree(staging, entries);
    swap_in(staging, project, backup);
    // Read after the swap, when the project folder holds the website files.
    const auto fingerprint = written_fingerprint(id, entries);
    auto saved = update_outbox(id, [&](AuthoredOutbox& o) {
        o.conflict.reset();
        o.accepted = AcceptedFiles{revision, files_sha256, fingerprint, eng::now_iso()};
    });
    auto answer = status(SyncState::Accepted, saved);
    answer.backup_dir = sys::fs::display_path(backup);
    return answer;
}

}  // namespace

// Two renames: the project moves to the backup, then staging takes its place. If the first fails,
// nothing has changed; if the second fails, the backup is moved back. All three paths should be on
// one file system, as a rename does not cross between them.
void swap_in(const stdfs::path& staging, const stdfs::path& project, const stdfs::path& backup) {
    std::error_code ec;
    stdfs::rename(project, backup, ec);
    if (ec) throw AppError{Kind::Io, ec.message()};
    stdfs::rename(staging, project, ec);
    if (ec) {
        // Kept apart from ec, so that the error reported is the one from the failed swap and not
        // from the attempt to undo it.
        std::error_code ignored;
        stdfs::rename(backup, project, ignored);
        throw AppError{Kind::Io, ec.message()};
    }
}

// The enum value is the index, so STATE_TEXTS must keep the order of SyncState and grow with it.
const char* state_text(SyncState state) { return STATE_TEXTS[static_cast<std::size_t>(state)]; }

// Copies what the outbox holds at that point, so after an update callers pass the outbox it
// returned, not the one loaded earlier. The server revision is set only while a conflict is open.
FilesSyncStatus status(SyncState state, const AuthoredOutbox& outbox, std::optional<std::string> detail) {
    FilesSyncStatus s;
    s.state = state;
    s.accepted = outbox.accepted;
    if (outbox.conflict) s.server_revision = outbox.conflict->server_revision;
    s.detail = std::move(detail);
    s.checked_at = eng::now_iso();
    return s;
}

json::Ordered to_json(const FilesSyncStatus& s) {
    json::Ordered j;
    j["state"] = state_text(s.state);
    j["accepted"] = s.accepted ? to_json(*s.accepted) : json::Ordered(nullptr);
    j["serverRevision"] = json::or_null(s.server_revision);
    j["detail"] = json::or_null(s.detail);
    j["backupDir"] = json::or_null(s.backup_dir);
    j["checkedAt"] = s.checked_at;
    return j;
}

// Sends the whole file list with the revision it builds on and sorts the answer into an outcome,
// without touching the outbox. Network failures and most refused answers come back as interrupted;
// a sign-in failure or a success without a revision throws.
PutOutcome put_files(const std::string& attempt_id, std::uint64_t base_revision, const json::Ordered& files) {
    const platform::Platform client;
    auto request = client.authed(platform::Method::Put, eng::attempt_path(attempt_id, "/authored/files"));
    json::Ordered body;
    body["baseRevision"] = base_revision;
    body["files"] = files;
    request.body = json::dump(body);
    request.headers.push_back({"Content-Type", "application/json"});
    request.timeout = PUT_TIMEOUT;
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        return put_interrupted(eng::reach(e).to_string());
    }
    // Handled before the general check, because the body of these answers may carry the current
    // website copy, which the sync needs.
    if (response.status == 409 || response.status == 422) return refused_put(response.body);
    try {
        response = client.check(std::move(response), "save files");
    } catch (const AppError& e) {
        if (e.kind() == Kind::Auth) throw;
        return put_interrupted(e.to_string());
    }
    json::Value answer;
    try {
        answer = json::parse_free(response.body);
    } catch (const json::ReadError&) {
    }
    const auto* revision = at(answer, {"revision"});
    // Without the new revision the next send would have no base, so the files are not recorded as
    // accepted. A body that is not JSON ends here as well.
    if (!revision || !revision->is_number_unsigned())
        throw AppError{Kind::Platform, "save files: unexpected response (no revision)"};
    const auto* sha = at(answer, {"filesSha256"});
    return PutOutcome{PutOutcome::Kind::Accepted, revision->get<std::uint64_t>(),
                      sha && sha->is_string() ? std::optional{sha->get<std::string>()} : std::nullopt, nullptr, {}};
}

// Works from the disk alone. Pending means that the files differ from the last accepted ones or
// that none were accepted yet.
FilesSyncStatus eng_authored_files_status(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    const auto outbox = load_outbox(id);
    auto local = look_at_local(id, outbox);
    if (local.answer) return std::move(*local.answer);
    return status(SyncState::Pending, outbox);
}

FilesSyncStatus eng_authored_sync_files(std::string_view attempt_id) { return sync(eng::valid_attempt_id(attempt_id)); }

// Without an open conflict the choice is not looked at and a normal sync runs, so repeating a
// choice after it has taken effect does no harm.
FilesSyncStatus eng_authored_resolve_files(std::string_view attempt_id, std::string_view choice) {
    const auto id = eng::valid_attempt_id(attempt_id);
    const auto outbox = load_outbox(id);
    if (!outbox.conflict) return sync(id);
    const auto conflict_revision = outbox.conflict->server_revision;
    if (choice == "keep_local") {
        // No fingerprint is empty: the sync sends the local files at once, at the
        // conflict's revision.
        update_outbox(id, [&](AuthoredOutbox& o) {
            o.conflict.reset();
            o.accepted = AcceptedFiles{conflict_revision, std::nullopt, "", eng::now_iso()};
        });
        return sync(id);
    }
    if (choice == "use_website") return use_website(id, conflict_revision);
    // The outbox is unchanged at this point, so the conflict stays open for a valid choice.
    throw AppError{Kind::Execution, "unknown choice"};
}

}  // namespace quorin::eng_authored
