#include "session/sync.hpp"

#include <mutex>

namespace quorin::sync {

namespace {
std::mutex g_mutex;
Phase g_phase = Phase::Synced;  // guarded by g_mutex
}  // namespace

const char* phase_text(Phase phase) {
    switch (phase) {
    case Phase::SavedLocal: return "saved_local";
    case Phase::Syncing: return "syncing";
    case Phase::Synced: return "synced";
    case Phase::SyncFailed: return "sync_failed";
    case Phase::Conflict: return "conflict";
    }
    return "synced";
}

Phase phase() {
    std::lock_guard lock{g_mutex};
    return g_phase;
}

Journal read_journal() { return Journal{}; }

}  // namespace quorin::sync
