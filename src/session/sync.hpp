#pragma once

#include <string>
#include <vector>

namespace quorin::sync {

enum class Phase { SavedLocal, Syncing, Synced, SyncFailed, Conflict };

const char* phase_text(Phase phase);

// The current sync phase (the process-wide cell, read under its lock).
Phase phase();

struct Journal {
    std::vector<std::string> dirty_paths;
};

// The sync journal of the current workspace; empty when there is none or it cannot be read.
Journal read_journal();

}  // namespace quorin::sync
