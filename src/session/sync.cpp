/*
 * Sends the workspace files to the platform as session state and tracks which saves it has not yet
 * received. That tracking is split between a phase in memory and a journal file on disk, each
 * guarded by its own mutex. mark_dirty adds a path to the journal, sync_now sends the whole file
 * set on the known server revision, and a success drops the paths whose revision counters did not
 * move meanwhile. When the platform reports a conflict, sync_now stops sending until
 * resolve_sync_conflict either pushes the local files or restores the platform's. Each change of
 * state is followed by a "sync-changed" event where the interface needs the new view.
 */
#include "session/sync.hpp"

#include "core/error.hpp"
#include "service/platform.hpp"
#include "session/events.hpp"
#include "session/session.hpp"
#include "session/workspace.hpp"
#include "sys/events.hpp"
#include "sys/folder.hpp"
#include "sys/fs.hpp"
#include "sys/time.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace quorin::sync {

namespace {

std::mutex g_phase_mutex;
// Starts at Synced in every process, whereas the journal stays on disk. sync_now therefore also
// looks at the journal's conflict_server_rev and does not rely on the phase alone.
SyncPhase g_phase = SyncPhase::Synced;  // guarded by g_phase_mutex

// Serialises every change of the journal file, so that two overlapping changes never
// drop each other's paths. Readers need none: the file is replaced by a rename.
std::mutex g_journal_mutex;

// A missing file, invalid UTF-8 and unreadable JSON all yield an empty journal. The next
// update_journal then builds on that and replaces the damaged file.
Journal read_journal_at(const std::filesystem::path& path) {
    const auto text = sys::fs::try_read_file(path);
    if (!text || !sys::utf8::is_valid_utf8(*text)) return Journal{};
    try {
        return Journal::parse(*text);
    } catch (const json::ReadError&) {
        return Journal{};
    }
}

// Filesystem errors are turned into AppError, the only type update_journal and
// reset_for_new_workspace swallow.
void write_journal_at(const std::filesystem::path& path, const Journal& journal) {
    try {
        sys::fs::write_durable(path, json::dump_pretty(to_json(journal)), sys::fs::Flush::No);
    } catch (const std::filesystem::filesystem_error& e) {
        throw error::AppError{error::Kind::Io, e.what()};
    }
}

// Moves the phase from `from` to `to`; any other phase stays as it is.
void replace_phase(SyncPhase from, SyncPhase to) {
    // Test and change happen under one lock. If a save moves Syncing to SavedLocal during a send,
    // the later step from Syncing to Synced finds another phase and does nothing, so the new save
    // is not shown as synced.
    std::lock_guard lock{g_phase_mutex};
    if (g_phase == from) g_phase = to;
}

void record_quietly(const std::string& kind, const json::Value& payload) {
    try {
        events::record(kind, payload);
    } catch (const std::exception&) {
        // The activity log is a record; the sync's answer does not depend on it.
    }
}

// A path whose counter cannot be read gives nullopt. Two such answers compare equal in
// saved_since, so a path without a counter before and after the send counts as sent.
std::optional<std::uint64_t> revision_of(const std::string& path) {
    try {
        return session::current_rev(path);
    } catch (const error::AppError&) {
        return std::nullopt;
    }
}

// The revision counters of the dirty paths, taken just before the files are read.
SentRevisions revisions_before_send(const Journal& journal) {
    SentRevisions sent;
    for (const auto& path : journal.dirty_paths) sent[path] = revision_of(path);
    return sent;
}

// The dirty paths saved again, or first, since `sent` was taken: the request did not
// carry what they hold now.
std::vector<std::string> saved_since(const std::vector<std::string>& dirty, const SentRevisions& sent) {
    // With a at 3 and b at 1 when sent, and a, b and c dirty now at 4, 1 and 1, a stays because
    // its counter moved, c stays because it was not in the map, and b is dropped.
    std::vector<std::string> remaining;
    for (const auto& path : dirty) {
        const auto it = sent.find(path);
        if (it == sent.end() || it->second != revision_of(path)) remaining.push_back(path);
    }
    return remaining;
}

// Takes in the whole workspace, not just the dirty paths: each patch carries a full file set, and
// the dirty list only records what is still unsent.
submission::FileSet sorted_files(const std::filesystem::path& workspace) {
    submission::FileSet files;
    submission::collect_files(workspace, workspace, files);
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

// A failed attempt: counted, its text kept, and "syncing" becomes "sync_failed".
void record_failure(const error::AppError& failure) {
    const auto text = failure.to_string();
    // The dirty paths are left alone, so the next attempt covers them again; a later success sets
    // the count back to 0.
    update_journal([&](Journal& j) {
        ++j.attempts;
        j.last_error = text;
    });
    replace_phase(SyncPhase::Syncing, SyncPhase::SyncFailed);
}

std::string relative_text(const std::filesystem::path& relative) {
    auto text = sys::fs::display_path(relative);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Works depth first, so a subfolder is emptied before its own removal is tried. Keeping only
// "src/a.cpp" from a tree that also has "src/b.cpp" and "old/c.txt" removes those two files and
// then the empty "old".
void remove_below(const sys::folder::Handle& folder, const std::string& prefix, const std::vector<std::string>& keep,
                  std::vector<std::string>& removed) {
    for (const auto& name : folder.names()) {
        const auto path = prefix.empty() ? relative_text(name) : prefix + "/" + relative_text(name);
        if (folder.stat(name).kind == sys::folder::Kind::Folder) {
            if (name == ".quorin") continue;
            remove_below(folder.folder(name), path, keep, removed);
            // Called for every visited subfolder, including one that still holds kept files, so
            // the walk relies on this call leaving a folder with contents in place.
            folder.remove_empty_folder(name);
            continue;
        }
        // Paths are compared whole and exactly as written, so `keep` must use root-relative paths
        // with "/" separators.
        if (path == "BRIEF.md" || std::find(keep.begin(), keep.end(), path) != keep.end()) continue;
        folder.remove_file(name);
        // Added only after the deletion has succeeded, so when a later entry throws, the list
        // still names just the files that are gone.
        removed.push_back(path);
    }
}

}  // namespace

const char* phase_text(SyncPhase phase) {
    switch (phase) {
    case SyncPhase::SavedLocal: return "saved_local";
    case SyncPhase::Syncing: return "syncing";
    case SyncPhase::Synced: return "synced";
    case SyncPhase::SyncFailed: return "sync_failed";
    case SyncPhase::Conflict: return "conflict";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new phase has no text.
    return "synced";
}

SyncPhase phase() {
    std::lock_guard lock{g_phase_mutex};
    return g_phase;
}

void set_phase(SyncPhase phase) {
    std::lock_guard lock{g_phase_mutex};
    g_phase = phase;
}

Journal Journal::parse(std::string_view text) {
    const auto value = json::parse(text);
    const json::Object o{value, "struct SyncJournal"};
    Journal j;
    // These keys may be absent, in which case the member keeps its default.
    if (o.contains("dirty_paths")) j.dirty_paths = o.texts("dirty_paths");
    j.last_synced_rev = o.opt_u64("last_synced_rev");
    if (o.contains("attempts")) j.attempts = o.u32("attempts");
    j.last_error = o.opt_text("last_error");
    j.conflict_server_rev = o.opt_u64("conflict_server_rev");
    j.last_synced_at = o.opt_text("last_synced_at");
    return j;
}

json::Ordered to_json(const Journal& journal) {
    json::Ordered out = json::Ordered::object();
    out["dirty_paths"] = journal.dirty_paths;
    out["last_synced_rev"] = json::or_null(journal.last_synced_rev);
    out["attempts"] = journal.attempts;
    out["last_error"] = json::or_null(journal.last_error);
    out["conflict_server_rev"] = json::or_null(journal.conflict_server_rev);
    out["last_synced_at"] = json::or_null(journal.last_synced_at);
    return out;
}

json::Ordered to_json(const SyncView& view) {
    json::Ordered out = json::Ordered::object();
    out["phase"] = phase_text(view.phase);
    out["dirty_paths"] = view.dirty_paths;
    out["last_error"] = json::or_null(view.last_error);
    out["server_revision"] = view.server_revision;
    out["conflict_server_rev"] = json::or_null(view.conflict_server_rev);
    out["last_synced_at"] = json::or_null(view.last_synced_at);
    return out;
}

std::filesystem::path journal_path() { return session::workspace_dir() / ".quorin" / "sync-journal.json"; }

// Without a workspace, journal_path throws and the caller gets an empty journal, so status_view
// can still ask for one.
Journal read_journal() {
    try {
        return read_journal_at(journal_path());
    } catch (const error::AppError&) {
        return Journal{};
    }
}

// Replaces the whole file without merging and lets the error out, unlike update_journal.
void write_journal(const Journal& journal) {
    const auto path = journal_path();
    std::lock_guard lock{g_journal_mutex};
    write_journal_at(path, journal);
}

// Combines the journal, the phase in memory and the session's server revision. They are read one
// after another without a common lock, so a change in between can show up in one part and not in
// another.
SyncView status_view() {
    const auto journal = read_journal();
    SyncView view;
    view.phase = phase();
    view.server_revision = session::server_revision();
    view.dirty_paths = journal.dirty_paths;
    view.last_error = journal.last_error;
    view.conflict_server_rev = journal.conflict_server_rev;
    view.last_synced_at = journal.last_synced_at;
    return view;
}

void emit_changed() {
    try {
        sys::events::emit("sync-changed", to_json(status_view()));
    } catch (const std::exception&) {
        // Best effort: the operation that asked for it answers as usual.
    }
}

// The callback runs with g_journal_mutex held, so it must not call update_journal or
// write_journal. It is skipped entirely when there is no workspace, and it may have run even
// though the write then failed; values it captures have to allow for both.
void update_journal(const std::function<void(Journal&)>& change) {
    try {
        const auto file = journal_path();
        std::lock_guard lock{g_journal_mutex};
        auto journal = read_journal_at(file);
        change(journal);
        write_journal_at(file, journal);
    } catch (const error::AppError&) {
        // The journal is a record; the phase and the answer carry on without it.
    }
}

void mark_dirty(const std::string& path) {
    update_journal([&](Journal& journal) {
        auto& paths = journal.dirty_paths;
        // Each path is listed once however often it is saved; sorting keeps the list independent
        // of the order of saves.
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
        std::stable_sort(paths.begin(), paths.end());
    });
    std::lock_guard lock{g_phase_mutex};
    // A save during a conflict is noted in the journal but does not hide the conflict, which still
    // needs a choice.
    if (g_phase != SyncPhase::Conflict) g_phase = SyncPhase::SavedLocal;
}

void reset_for_new_workspace() {
    try {
        // Writes a blank journal instead of editing the old one, so no dirty path or conflict
        // carries over. The phase is reset even if this fails.
        write_journal(Journal{});
    } catch (const error::AppError&) {
    }
    set_phase(SyncPhase::Synced);
}

void write_scoped(const std::filesystem::path& workspace, std::string_view path, std::string_view bytes) {
    workspace::write_contained(workspace, path, bytes);
}

// Gives {"files": {"src/a.cpp": "text"}}, the same shape take_remote looks for in the fetched
// state. A repeated path keeps its last content.
json::Value build_sync_body(const submission::FileSet& files) {
    json::Value contents = json::Value::object();
    for (const auto& [path, content] : files) contents[path] = content;
    json::Value body = json::Value::object();
    body["files"] = std::move(contents);
    return body;
}

void remove_extra_files(const std::filesystem::path& folder, const std::filesystem::path& root,
                        const std::vector<std::string>& keep, std::vector<std::string>& removed) {
    // A purely textual check, made before anything is opened or deleted. The root itself yields
    // ".", which becomes an empty prefix so that the built paths match the entries in `keep`.
    const auto prefix = folder.lexically_relative(root);
    if (prefix.empty() || *prefix.begin() == "..") throw error::AppError{error::Kind::PathEscape};
    try {
        remove_below(sys::folder::Handle::open(folder), prefix == "." ? "" : relative_text(prefix), keep, removed);
    } catch (const std::filesystem::filesystem_error& e) {
        throw error::AppError{error::Kind::Io, fmt::format("could not clean the workspace: {}", e.code().message())};
    }
}

void finish_resolution(const std::string& strategy, json::Value payload, const SentRevisions* sent) {
    // Read from the session, so the caller must have stored the new server revision before
    // calling.
    const auto revision = session::server_revision();
    bool unsynced = false;
    update_journal([&](Journal& journal) {
        // With `sent`, paths saved while the request was under way stay dirty. Without it, the
        // local files have been replaced by the platform's and the whole list is cleared.
        journal.dirty_paths = sent ? saved_since(journal.dirty_paths, *sent) : std::vector<std::string>{};
        unsynced = !journal.dirty_paths.empty();
        journal.last_synced_rev = revision;
        journal.attempts = 0;
        journal.last_error.reset();
        journal.conflict_server_rev.reset();
        journal.last_synced_at = sys::time::rfc3339(sys::time::now());
    });
    replace_phase(SyncPhase::Conflict, unsynced ? SyncPhase::SavedLocal : SyncPhase::Synced);
    payload["strategy"] = strategy;
    record_quietly("sync_conflict_resolved", payload);
    emit_changed();
}

SyncView sync_now() {
    session::require_active();
    const auto journal = read_journal();
    // A conflict waits for the candidate's choice; a send now would only bury it.
    if (phase() == SyncPhase::Conflict || journal.conflict_server_rev) return status_view();
    // After a failed attempt a send goes ahead even with an empty dirty list, so a failure can be
    // retried when the journal names no paths.
    if (journal.dirty_paths.empty() && phase() != SyncPhase::SyncFailed) return status_view();
    set_phase(SyncPhase::Syncing);
    emit_changed();

    std::string id;
    platform::StatePatch patch;
    std::size_t sent = 0;
    SentRevisions sent_revisions;
    try {
        // Taken before the files are read: a save after this point keeps its path unsynced.
        sent_revisions = revisions_before_send(journal);
        const auto workspace = session::workspace_dir();
        const auto files = sorted_files(workspace);
        sent = files.size();
        patch.base_revision = session::server_revision();
        patch.workspace = build_sync_body(files);
        id = session::platform_session_id();
    } catch (...) {
        // A failure while preparing the request is recorded and then thrown to the caller, whereas
        // a failed request below is recorded and returned as a view.
        const auto failure = error::from_current_exception();
        record_failure(failure);
        emit_changed();
        throw failure;
    }

    platform::PatchOutcome outcome;
    try {
        outcome = platform::Platform{}.patch_state(id, patch);
    } catch (...) {
        // The revision and the dirty paths stay as they were, so a later call repeats the send
        // from the same base.
        record_failure(error::from_current_exception());
        emit_changed();
        return status_view();
    }
    session::set_server_revision(outcome.revision);
    if (outcome.kind == platform::PatchOutcome::Kind::Conflict) {
        // The dirty paths are kept and the attempt count does not rise: the platform answered, so
        // this is not a failed attempt.
        update_journal([&](Journal& j) {
            j.conflict_server_rev = outcome.revision;
            j.last_error = fmt::format(
                "another session changed this assignment (server revision {}); your local work is untouched",
                outcome.revision);
        });
        // Set unconditionally, because a save during the send may have moved the phase to
        // SavedLocal and the conflict must still win.
        set_phase(SyncPhase::Conflict);
        json::Value payload = json::Value::object();
        payload["server_revision"] = outcome.revision;
        record_quietly("sync_conflict", payload);
    } else {
        bool unsynced = false;
        update_journal([&](Journal& j) {
            // Filters the list now in the journal, not the copy read at the start, so a path first
            // saved during the send is kept.
            j.dirty_paths = saved_since(j.dirty_paths, sent_revisions);
            unsynced = !j.dirty_paths.empty();
            j.last_synced_rev = outcome.revision;
            j.attempts = 0;
            j.last_error.reset();
            j.conflict_server_rev.reset();
            j.last_synced_at = sys::time::rfc3339(sys::time::now());
        });
        replace_phase(SyncPhase::Syncing, unsynced ? SyncPhase::SavedLocal : SyncPhase::Synced);
        json::Value payload = json::Value::object();
        payload["files"] = sent;
        payload["revision"] = outcome.revision;
        record_quietly("sync_completed", payload);
    }
    emit_changed();
    return status_view();
}

SyncView resolve_sync_conflict(const std::string& strategy) {
    session::require_active();
    if (phase() != SyncPhase::Conflict)
        throw error::AppError{error::Kind::Execution, "there is no pending sync conflict to resolve"};
    const auto pending = read_journal().conflict_server_rev;
    if (!pending) throw error::AppError{error::Kind::Execution, "conflict state without a server revision"};
    const auto conflict = *pending;
    if (strategy == "keep_local") {
        // Counters are taken before the files are read. A save between the two steps then leaves
        // its path dirty, even if the request happened to include it.
        const auto sent = revisions_before_send(read_journal());
        const auto workspace = session::workspace_dir();
        platform::StatePatch patch;
        patch.workspace = build_sync_body(sorted_files(workspace));
        // Based on the revision the conflict reported, so the local files replace only that
        // version. If 9 is pending and the platform has reached 10, the answer is another conflict
        // and 10 becomes the pending revision.
        patch.base_revision = conflict;
        const auto id = session::platform_session_id();
        const auto outcome = platform::Platform{}.patch_state(id, patch);
        session::set_server_revision(outcome.revision);
        if (outcome.kind == platform::PatchOutcome::Kind::Conflict) {
            // The phase is not touched and remains Conflict, so either strategy can be chosen
            // again.
            update_journal([&](Journal& j) {
                j.conflict_server_rev = outcome.revision;
                j.last_error = fmt::format(
                    "the server changed again while resolving (revision {}); choose again — nothing was overwritten",
                    outcome.revision);
            });
        } else {
            json::Value payload = json::Value::object();
            payload["overrode_server_rev"] = conflict;
            payload["revision"] = outcome.revision;
            finish_resolution("keep_local", std::move(payload), &sent);
        }
    } else if (strategy == "take_remote") {
        const auto id = session::platform_session_id();
        const auto session = platform::Platform{}.fetch_session(id);
        const json::Value* snapshot = nullptr;
        if (session.state.workspace.is_object()) {
            const auto it = session.state.workspace.find("files");
            // An empty "files" object counts as no snapshot. Otherwise nothing would be written,
            // the keep list would be empty, and the cleanup below would delete the local files.
            if (it != session.state.workspace.end() && it->is_object() && !it->empty()) snapshot = &*it;
        }
        if (!snapshot)
            throw error::AppError{error::Kind::Execution,
                                  "the server has no file snapshot to restore; your local work is unchanged — use "
                                  "“Keep my version” to push it"};
        // Every path is checked before the first write, so a refused one changes nothing.
        for (const auto& [path, _] : snapshot->items())
            if (!workspace::is_workspace_path(path)) throw error::AppError{error::Kind::PathEscape};
        const auto workspace = session::workspace_dir();
        std::vector<std::string> written;
        for (const auto& [path, content] : snapshot->items()) {
            write_scoped(workspace, path, content.is_string() ? content.get_ref<const std::string&>() : std::string{});
            // One past the editor's revision: a tab still showing the old text cannot
            // save over the restored file without a conflict.
            session::bump_rev(path);
            written.push_back(path);
        }
        std::vector<std::string> removed;
        // Runs after all the writes, so a write that throws leaves the extra local files
        // undeleted.
        remove_extra_files(workspace, workspace, written, removed);
        // Deleted files get a new revision too, so an editor tab opened before the restore is out
        // of date for them as well.
        for (const auto& path : removed) session::bump_rev(path);
        // Uses the revision recorded with the conflict, and must precede finish_resolution, which
        // copies it into the journal.
        session::set_server_revision(conflict);
        json::Value payload = json::Value::object();
        payload["files"] = written.size();
        payload["revision"] = conflict;
        finish_resolution("take_remote", std::move(payload));
    } else {
        // The strategy is compared only after the conflict checks, so an unknown name changes
        // nothing and the conflict stays pending.
        throw error::AppError{error::Kind::Execution,
                              fmt::format("unknown conflict strategy: {} (expected keep_local or take_remote)", strategy)};
    }
    // Needed for a repeated conflict in keep_local, which does not pass through finish_resolution;
    // after a completed resolution it is a second notice.
    emit_changed();
    return status_view();
}

}  // namespace quorin::sync
