/*
 * Keeps a JSON journal of draft answers per attempt on this computer, keyed by field name. A
 * change runs as load, edit in memory, save, all under one process-wide mutex, so two commands
 * cannot lose each other's entries. The record shapes fix the JSON keys that both the file and the
 * command answers use. eng_draft_store writes an entry, mark_accepted later ties it to a platform
 * revision, and eng_drafts_local hands back the whole journal.
 */
#include "eng/eng_drafts.hpp"

#include "core/durable_file.hpp"
#include "core/error.hpp"
#include "core/record_shape.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"
#include "sys/fs.hpp"

#include <algorithm>

namespace quorin::record_shape {

template <>
struct Shape<eng_drafts::LocalDraft> {
    static constexpr std::string_view name = "LocalDraft";
    static constexpr auto fields = std::tuple{
        required("body", &eng_drafts::LocalDraft::body),
        required("baseRevision", &eng_drafts::LocalDraft::base_revision),
        required("savedAt", &eng_drafts::LocalDraft::saved_at),
        defaulted("accepted", &eng_drafts::LocalDraft::accepted),
    };
};

template <>
struct Shape<eng_drafts::DraftJournal> {
    static constexpr std::string_view name = "DraftJournal";
    static constexpr auto fields = std::tuple{defaulted("fields", &eng_drafts::DraftJournal::fields)};
};

}  // namespace quorin::record_shape

namespace quorin::eng_drafts {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

constexpr std::string_view FIELDS[] = {"risks", "ai_use", "testing", "message", "next_steps", "what_changed"};
constexpr std::size_t MAX_BODY_CHARS = 8'000;

std::mutex g_journal_lock;  // guards no data: serialises every journal read and write

}  // namespace

bool is_draft_field(std::string_view field) { return std::find(std::begin(FIELDS), std::end(FIELDS), field) != std::end(FIELDS); }

// The name is checked first, so an unknown field with an overlong body is reported as unknown. A
// body of exactly 8,000 characters passes and one of 8,001 is refused.
void check_draft(std::string_view field, std::string_view body) {
    if (!is_draft_field(field)) throw AppError{Kind::Execution, "unknown draft field"};
    if (text::char_count(body) > MAX_BODY_CHARS) throw AppError{Kind::Execution, "keep each answer under 8,000 characters"};
}

// The lock lasts as long as the returned object, so callers must keep it in a named variable. The
// mutex is not recursive: code that holds it may call load and save, but not mark_accepted,
// eng_draft_store or eng_drafts_local, which lock again.
std::unique_lock<std::mutex> lock_journal() { return std::unique_lock{g_journal_lock}; }

DraftJournal load(const std::string& attempt_id) {
    const auto path = eng::state_file(attempt_id, "drafts.json");
    std::string text;
    try {
        text = sys::fs::read_file(path);
    } catch (const stdfs::filesystem_error& e) {
        // No file yet is the normal first state. Other read errors are thrown, since answering
        // empty would let the next save replace drafts that are still there.
        if (e.code() == std::errc::no_such_file_or_directory) return {};
        throw AppError{Kind::Io, e.code().message()};
    }
    if (!text::is_valid_utf8(text)) throw AppError{Kind::Io, "stream did not contain valid UTF-8"};
    try {
        return record_shape::read_document<DraftJournal>(text, "DraftJournal");
    } catch (const json::ReadError&) {
        // Kept for the candidate to recover by hand, since the next save would replace it.
        eng::set_aside(path);
        return {};
    }
}

void save(const std::string& attempt_id, const DraftJournal& journal) {
    durable_file::write(eng::state_file(attempt_id, "drafts.json"), json::dump_pretty(to_json(journal)));
}

void mark_accepted(const std::string& attempt_id, const std::string& field, const std::string& body,
                   std::uint64_t revision) {
    const auto lock = lock_journal();
    auto journal = load(attempt_id);
    const auto it = journal.fields.find(field);
    if (it == journal.fields.end()) return;
    // The revision moves even when the text has changed since: with "abc" stored at base 3 and
    // "ab" confirmed as revision 4, the entry keeps "abc", gets base 4 and leaves accepted as it
    // was.
    it->second.base_revision = revision;
    if (it->second.body == body) it->second.accepted = true;
    save(attempt_id, journal);
}

LocalDraft eng_draft_store(std::string_view attempt_id, const std::string& field, const std::string& body,
                           std::uint64_t base_revision, bool accepted) {
    const auto id = eng::valid_attempt_id(attempt_id);
    check_draft(field, body);
    const auto lock = lock_journal();
    auto journal = load(id);
    LocalDraft entry{body, base_revision, eng::now_iso(), accepted};
    journal.fields.insert_or_assign(field, entry);
    save(id, journal);
    return entry;
}

DraftJournal eng_drafts_local(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    // A plain read needs the lock too, because load can move a damaged file aside.
    const auto lock = lock_journal();
    return load(id);
}

json::Ordered to_json(const LocalDraft& draft) { return record_shape::write_value(draft); }

json::Ordered to_json(const DraftJournal& journal) { return record_shape::write_value(journal); }

}  // namespace quorin::eng_drafts
