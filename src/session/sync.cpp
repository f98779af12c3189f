#include "session/sync.hpp"

#include "core/error.hpp"
#include "session/session.hpp"
#include "session/workspace.hpp"
#include "sys/events.hpp"
#include "sys/fs.hpp"
#include "sys/utf8.hpp"

#include <algorithm>
#include <mutex>

namespace quorin::sync {

namespace {

std::mutex g_phase_mutex;
SyncPhase g_phase = SyncPhase::Synced;  // guarded by g_phase_mutex

// Serialises every change of the journal file, so that two overlapping changes never
// drop each other's paths. Readers need none: the file is replaced by a rename.
std::mutex g_journal_mutex;

Journal read_journal_at(const std::filesystem::path& path) {
    const auto text = sys::fs::try_read_file(path);
    if (!text || !sys::utf8::is_valid_utf8(*text)) return Journal{};
    try {
        return Journal::parse(*text);
    } catch (const json::ReadError&) {
        return Journal{};
    }
}

void write_journal_at(const std::filesystem::path& path, const Journal& journal) {
    try {
        sys::fs::write_durable(path, json::dump_pretty(to_json(journal)), sys::fs::Flush::No);
    } catch (const std::filesystem::filesystem_error& e) {
        throw error::AppError{error::Kind::Io, e.what()};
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

Journal read_journal() {
    try {
        return read_journal_at(journal_path());
    } catch (const error::AppError&) {
        return Journal{};
    }
}

void write_journal(const Journal& journal) {
    const auto path = journal_path();
    std::lock_guard lock{g_journal_mutex};
    write_journal_at(path, journal);
}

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

void mark_dirty(const std::string& path) {
    try {
        const auto file = journal_path();
        std::lock_guard lock{g_journal_mutex};
        auto journal = read_journal_at(file);
        auto& paths = journal.dirty_paths;
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
        std::stable_sort(paths.begin(), paths.end());
        write_journal_at(file, journal);
    } catch (const error::AppError&) {
        // The phase still tells the interface that work is unsynced.
    }
    std::lock_guard lock{g_phase_mutex};
    if (g_phase != SyncPhase::Conflict) g_phase = SyncPhase::SavedLocal;
}

void reset_for_new_workspace() {
    try {
        write_journal(Journal{});
    } catch (const error::AppError&) {
    }
    set_phase(SyncPhase::Synced);
}

void write_scoped(const std::filesystem::path& workspace, std::string_view path, std::string_view bytes) {
    workspace::write_contained(workspace, path, bytes);
}

}  // namespace quorin::sync
