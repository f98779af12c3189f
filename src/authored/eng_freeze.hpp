#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "eng/eng_package.hpp"
#include "eng/eng_records.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The frozen submission of one attempt: the archive of its project as it stood when it
// was frozen, with the record "intent.json" beside it in the attempt's submission
// folder, and its delivery to the platform.
namespace quorin::eng_freeze {

// One file with its size and hash.
struct FrozenFile {
    std::string path;
    std::uint64_t bytes = 0;
    std::string sha256;

    bool operator==(const FrozenFile&) const = default;
};

// Delivery state; "accepted" is the only one that counts as delivered.
enum class FrozenState { Frozen, Interrupted, Rejected, Accepted };

const char* state_text(FrozenState state);

struct FrozenSubmission {
    std::string client_submission_id;
    std::string attempt_id;
    std::string frozen_at;
    std::string archive_sha256;
    std::uint64_t archive_bytes = 0;
    std::string root;
    std::vector<FrozenFile> files;
    std::map<std::string, std::string> handoff;
    std::string ai_use;
    FrozenState state = FrozenState::Frozen;
    std::uint32_t send_attempts = 0;
    std::optional<std::string> last_attempt_at;
    std::optional<std::string> last_error;
    std::optional<json::Value> receipt;
    std::optional<bool> receipt_matches;
};

inline constexpr const char* RECORD_FILE = "intent.json";
inline constexpr const char* ARCHIVE_FILE = "archive.zip";
inline constexpr const char* DAMAGED = "the submission record on this computer is damaged";

json::Ordered to_json(const FrozenFile& file);
// All fifteen keys in their order, absent optional values as null.
json::Ordered to_json(const FrozenSubmission& record);

FrozenFile read_file_record(const json::Object& object);
// Reads the record's text; throws json::ReadError when it is not a readable record.
FrozenSubmission parse(std::string_view text);

// Reads "intent.json" in `folder`. None when it does not exist; AppError Io for any other
// read failure (invalid UTF-8 included); AppError Integrity DAMAGED when it is unreadable.
std::optional<FrozenSubmission> load(const std::filesystem::path& folder);

// Writes the record durably as "intent.json" in `folder` (created when missing): pretty,
// all fifteen keys, no line break after the closing brace. Throws AppError Io.
void save(const std::filesystem::path& folder, const FrozenSubmission& record);

// --- handoff answers ------------------------------------------------------------

inline constexpr std::size_t MAX_HANDOFF_ANSWERS = 50;
inline constexpr std::size_t MAX_HANDOFF_ANSWER_CHARS = 8'000;
inline constexpr std::size_t MAX_AI_USE_CHARS = 4'000;

// At most 50 answers of at most 8,000 characters each and an AI-use text of at most
// 4,000 characters; else Execution "the handoff answers are longer than the task allows".
void check_handoff(const std::map<std::string, std::string>& handoff, std::string_view ai_use);

// --- one submission of an attempt at a time -------------------------------------

// Held by whoever freezes and delivers an attempt's submission, from begin through
// deliver. Nobody waits for it: taking a guard that is held fails at once with Execution
// "a submission of this task is already under way". Move-only.
class SubmissionGuard {
public:
    explicit SubmissionGuard(std::string attempt_id);
    ~SubmissionGuard();
    SubmissionGuard(SubmissionGuard&& other) noexcept;
    SubmissionGuard& operator=(SubmissionGuard&&) = delete;
    SubmissionGuard(const SubmissionGuard&) = delete;
    SubmissionGuard& operator=(const SubmissionGuard&) = delete;

    const std::string& attempt_id() const { return m_attempt_id; }

private:
    std::string m_attempt_id;  // empty once moved from
};

// --- freezing --------------------------------------------------------------------

// Execution "{path} is not a text file. ...": a project file that is not UTF-8 text.
error::AppError not_text_file(std::string_view path);

// One file of a frozen archive: its path below the root folder and its text.
struct ArchiveEntry {
    std::string path;
    std::string text;
};

// The caller's check of a new freeze, given the project folder, its plan and the bytes
// of the archive just built; it throws an AppError to stop the freeze before anything
// is written. An empty check lets every archive through.
using Check = std::function<void(const std::filesystem::path& project_dir, const eng_package::PackagePlan& plan,
                                 std::string_view archive)>;

// The one way into freezing. A stored record that is "frozen", "interrupted" or
// "accepted" is answered unchanged (the answers of this call are dropped); otherwise the
// project folder of `local` is packed, checked with `check` and frozen anew, a
// "rejected" record being replaced. Throws AppError; nothing is written before the
// check has passed.
FrozenSubmission begin(const SubmissionGuard& guard, const std::filesystem::path& folder, const std::string& attempt_id,
                       const std::string& root, std::map<std::string, std::string> handoff, std::string ai_use,
                       const eng::EngLocalState& local, const Check& check);

// Writes the archive, reads it back and writes a new record that describes what was
// read back, under a new client submission id. Throws AppError.
FrozenSubmission freeze(const std::filesystem::path& folder, const std::string& attempt_id, const std::string& root,
                        std::string_view archive, std::map<std::string, std::string> handoff, std::string ai_use);

// The files of a frozen archive, in archive order: every file below `root`/, each a
// valid unique path of at most 1 MiB of UTF-8 text (its CRC checked), folder entries
// skipped, at least one file. Throws AppError Integrity, Execution or Io.
std::vector<ArchiveEntry> archive_entries(std::string_view archive, const std::string& root);

// The entries' paths, sizes and hashes, sorted by path byte-wise.
std::vector<FrozenFile> manifest_of(const std::vector<ArchiveEntry>& entries);

// --- delivery --------------------------------------------------------------------

// The submit body of a stored record: the archive in `folder` read again and proved to
// be the one frozen. Keys in byte order at every level. Throws AppError; writes nothing.
json::Value payload(const std::filesystem::path& folder, const FrozenSubmission& record);

// What the platform made of one submit.
struct SendOutcome {
    enum class Kind { Accepted, Interrupted, Rejected };
    Kind kind = Kind::Interrupted;
    json::Value receipt;  // Accepted: the answer's receipt object
    std::string text;     // Interrupted, Rejected: why
};

// POSTs the body to the attempt's authored submit (300 s). Throws AppError only when the
// request cannot carry the candidate's credentials (Auth, also after a refused renewal).
// Blocks on the network.
SendOutcome send_submit(const std::string& attempt_id, const json::Value& body);

// The refusal's string "error" member, else "HTTP {status}".
std::string error_detail(std::string_view body_text, long status);

// Whether the receipt names this record's client submission id and lists exactly its
// files' paths and hashes (in any order; elements without both texts are skipped).
bool receipt_matches(const FrozenSubmission& record, const json::Value& receipt);

// Sends the record stored in `folder` unless it is "accepted" or "rejected": the raised
// send count is saved before the request, the outcome after it. Answers the record as
// saved; an AppError of the request is thrown after the record was saved "interrupted".
// Blocks on the network.
FrozenSubmission deliver(const SubmissionGuard& guard, const std::string& attempt_id,
                         const std::filesystem::path& folder);

// --- the commands ----------------------------------------------------------------

// One frozen submission found on this computer.
struct LocalReceipt {
    std::string attempt_id;
    std::string client_submission_id;
    std::optional<std::string> submission_id;
    std::string archive_sha256;
    std::optional<std::string> submitted_at;
    FrozenState state = FrozenState::Frozen;
    std::optional<bool> receipt_matches;
};

json::Ordered to_json(const LocalReceipt& receipt);

// The attempt's stored record, or none (eng_authored_frozen).
std::optional<FrozenSubmission> eng_authored_frozen(std::string_view attempt_id);

// Freezes the project unless a record is kept, and delivers the record (eng_authored_submit).
FrozenSubmission eng_authored_submit(std::string_view attempt_id, std::map<std::string, std::string> handoff,
                                     std::string ai_use);

// Every frozen submission in the state folder whose attempt still has a local record,
// in the order the folder lists them (eng_authored_local_receipts).
std::vector<LocalReceipt> eng_authored_local_receipts();

}  // namespace quorin::eng_freeze
