#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// The local journal of handoff drafts: one file per attempt in the state folder that
// keeps every edit before it is sent.
namespace quorin::eng_drafts {

struct LocalDraft {
    std::string body;
    std::uint64_t base_revision = 0;
    std::string saved_at;
    bool accepted = false;
};

struct DraftJournal {
    std::map<std::string, LocalDraft> fields;
};

// The six draft field names.
bool is_draft_field(std::string_view field);

// Checks a field name and a body: Execution "unknown draft field", or Execution
// "keep each answer under 8,000 characters".
void check_draft(std::string_view field, std::string_view body);

// The journal of a canonical attempt id; empty when there is none. A journal that
// cannot be read as one is moved aside to "<id>.drafts.json.damaged" (".damaged.2" and
// on when that is taken) and reads as empty. The caller holds the journal lock.
DraftJournal load(const std::string& attempt_id);
// Writes the journal of a canonical attempt id durably. The caller holds the lock.
void save(const std::string& attempt_id, const DraftJournal& journal);

// The one lock of every journal read and read-modify-write.
std::unique_lock<std::mutex> lock_journal();

// Records that the platform holds `body` as `revision` of `field`: the entry's base
// revision moves on, and it is marked accepted when its body is that body. A field
// without an entry is left alone. Takes the lock itself.
void mark_accepted(const std::string& attempt_id, const std::string& field, const std::string& body,
                   std::uint64_t revision);

// The command bodies.
LocalDraft eng_draft_store(std::string_view attempt_id, const std::string& field, const std::string& body,
                           std::uint64_t base_revision, bool accepted);
DraftJournal eng_drafts_local(std::string_view attempt_id);

json::Ordered to_json(const LocalDraft& draft);
json::Ordered to_json(const DraftJournal& journal);

}  // namespace quorin::eng_drafts
