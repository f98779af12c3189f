/*
 * Turns the record of a frozen submission into JSON and back, checks the size of handoff answers
 * and keeps two submissions of one attempt from running at once. save writes what to_json builds
 * and load reads it through parse, so the key names in those two functions must stay in step. Both
 * directions share one table for the state's text. SubmissionGuard enters its attempt id in a
 * shared set and takes it out again when destroyed; load and save do not look at that set, while
 * begin and deliver ask for a guard as an argument.
 */
#include "authored/eng_freeze.hpp"

#include "core/durable_file.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"
#include "sys/fs.hpp"
#include "sys/utf8.hpp"

#include <array>
#include <mutex>
#include <set>
#include <system_error>

namespace quorin::eng_freeze {

namespace {

using error::AppError;
using error::Kind;

// Indexed by the value of FrozenState, so the order must be that of the enum: Interrupted is 1 and
// reads "interrupted". These texts are stored on disk, and changing one makes existing records
// unreadable.
constexpr std::array<const char*, 4> STATE_TEXTS = {"frozen", "interrupted", "rejected", "accepted"};

FrozenState read_state(const json::Object& o) {
    const auto text = o.text("state");
    for (std::size_t i = 0; i < STATE_TEXTS.size(); ++i)
        if (text == STATE_TEXTS[i]) return static_cast<FrozenState>(i);
    // An unknown state makes the whole record unreadable; load reports it as DAMAGED rather than
    // guessing a state that might cause a second send.
    throw json::ReadError{"unknown variant `" + text + "` at state"};
}

std::map<std::string, std::string> read_handoff(const json::Object& o) {
    std::map<std::string, std::string> out;
    const auto handoff = o.object("handoff");
    for (const auto& [key, value] : handoff.value().items()) out.emplace(key, json::as_text(value, "handoff"));
    return out;
}

// Held just for the insert or the erase, not for the length of a submission. The set lives in
// memory, so a restarted process begins with no attempt marked.
std::mutex g_guards_mutex;
std::set<std::string> g_submitting;  // attempts whose submission is under way; guarded by g_guards_mutex

}  // namespace

const char* state_text(FrozenState state) { return STATE_TEXTS[static_cast<std::size_t>(state)]; }

json::Ordered to_json(const FrozenFile& file) {
    json::Ordered j;
    j["path"] = file.path;
    j["bytes"] = file.bytes;
    j["sha256"] = file.sha256;
    return j;
}

json::Ordered to_json(const FrozenSubmission& r) {
    // Started as an explicit array, so a record without files writes [] and not null; the handoff
    // below is started as an object for the same reason.
    json::Ordered files = json::Ordered::array();
    for (const auto& f : r.files) files.push_back(to_json(f));
    json::Ordered handoff = json::Ordered::object();
    for (const auto& [key, value] : r.handoff) handoff[key] = value;
    json::Ordered j;
    j["clientSubmissionId"] = r.client_submission_id;
    j["attemptId"] = r.attempt_id;
    j["frozenAt"] = r.frozen_at;
    j["archiveSha256"] = r.archive_sha256;
    j["archiveBytes"] = r.archive_bytes;
    j["root"] = r.root;
    j["files"] = std::move(files);
    j["handoff"] = std::move(handoff);
    j["aiUse"] = r.ai_use;
    j["state"] = state_text(r.state);
    j["sendAttempts"] = r.send_attempts;
    j["lastAttemptAt"] = json::or_null(r.last_attempt_at);
    j["lastError"] = json::or_null(r.last_error);
    // A free value holds its keys in byte order, and is written in that order.
    j["receipt"] = r.receipt ? json::Ordered(*r.receipt) : json::Ordered(nullptr);
    j["receiptMatches"] = json::or_null(r.receipt_matches);
    return j;
}

FrozenFile read_file_record(const json::Object& o) {
    return FrozenFile{o.text("path"), o.u64("bytes"), o.text("sha256")};
}

FrozenSubmission parse(std::string_view text) {
    const json::Document doc{text};
    const json::Object o{doc.root(), "struct FrozenSubmission", doc};
    FrozenSubmission r;
    r.client_submission_id = o.text("clientSubmissionId");
    r.attempt_id = o.text("attemptId");
    r.frozen_at = o.text("frozenAt");
    r.archive_sha256 = o.text("archiveSha256");
    r.archive_bytes = o.u64("archiveBytes");
    r.root = o.text("root");
    for (const auto& element : o.array("files"))
        r.files.push_back(read_file_record(o.nested(element, "struct FrozenFile")));
    r.handoff = read_handoff(o);
    r.ai_use = o.text("aiUse");
    r.state = read_state(o);
    // A record without a send count is read as one that was never sent.
    r.send_attempts = o.opt_u32("sendAttempts").value_or(0);
    r.last_attempt_at = o.opt_text("lastAttemptAt");
    r.last_error = o.opt_text("lastError");
    if (o.has("receipt")) r.receipt = o.any("receipt");
    r.receipt_matches = o.opt_boolean("receiptMatches");
    return r;
}

std::optional<FrozenSubmission> load(const std::filesystem::path& folder) {
    std::string text;
    try {
        text = sys::fs::read_file(folder / RECORD_FILE);
    } catch (const std::filesystem::filesystem_error& e) {
        // No record is the normal state before the first freeze, and begin takes it as leave to
        // freeze. Any other read failure must not look like that, or a kept submission could be
        // replaced.
        if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw AppError{Kind::Io, e.code().message()};
    }
    // Checked before parsing, so bad bytes are reported as Io and not as a damaged record.
    if (!sys::utf8::is_valid_utf8(text)) throw AppError{Kind::Io, "stream did not contain valid UTF-8"};
    try {
        return parse(text);
    } catch (const json::ReadError&) {
        throw AppError{Kind::Integrity, DAMAGED};
    }
}

void save(const std::filesystem::path& folder, const FrozenSubmission& record) {
    durable_file::write(folder / RECORD_FILE, json::dump_pretty(to_json(record)));
}

void check_handoff(const std::map<std::string, std::string>& handoff, std::string_view ai_use) {
    bool within = handoff.size() <= MAX_HANDOFF_ANSWERS && text::char_count(ai_use) <= MAX_AI_USE_CHARS;
    // Stops at the first answer that is too long. The limits are inclusive: 50 answers of exactly
    // 8,000 characters pass.
    for (auto it = handoff.begin(); within && it != handoff.end(); ++it)
        within = text::char_count(it->second) <= MAX_HANDOFF_ANSWER_CHARS;
    if (!within) throw AppError{Kind::Execution, "the handoff answers are longer than the task allows"};
}

SubmissionGuard::SubmissionGuard(std::string attempt_id) : m_attempt_id{std::move(attempt_id)} {
    std::lock_guard lock{g_guards_mutex};
    // A failed insert means another guard holds the attempt. As this constructor then throws, its
    // destructor does not run and the other guard's entry stays in the set.
    if (!g_submitting.insert(m_attempt_id).second) {
        m_attempt_id.clear();
        throw AppError{Kind::Execution, "a submission of this task is already under way"};
    }
}

SubmissionGuard::~SubmissionGuard() {
    // A guard that was moved from owns nothing; the one it was moved into removes the entry.
    if (m_attempt_id.empty()) return;
    std::lock_guard lock{g_guards_mutex};
    g_submitting.erase(m_attempt_id);
}

SubmissionGuard::SubmissionGuard(SubmissionGuard&& other) noexcept : m_attempt_id{std::move(other.m_attempt_id)} {
    // A moved-from string may still hold text, so it is emptied explicitly. Otherwise the old
    // guard's destructor could free the attempt while the new guard is still in use.
    other.m_attempt_id.clear();
}

}  // namespace quorin::eng_freeze
