/*
 * Plain value types for engineering attempts, from invitation and upload through the working view
 * to the released report. They hold data by value and have no behaviour of their own; conversion
 * goes through the three templates at the end. EngUpload and EngReceipt recur in the platform's
 * answers, the attempt view and the results handed on, so a change to either reaches all of them.
 * A std::optional member marks a value that may be absent, while a plain string or number left
 * unset is empty or zero and looks the same as one given that way. Times are kept as strings.
 */
#pragma once

#include "core/json.hpp"
#include "eng/eng_package.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The records of the engineering tasks that pass between the platform, the local
// state folder and the interface. Members follow the wire keys in their order; each
// record is read with the strict reader (`read_json`, `from_json`) and written with
// every key in that order (`to_json`).
namespace quorin::eng {

// --- uploads and receipts -----------------------------------------------------------

struct EngUploadFile {
    std::string path;
    // Numbers and flags carry initialisers throughout, because a default-initialised record would
    // otherwise hold indeterminate values in them.
    std::uint64_t size = 0;
};

// The name, size and hash are optional, so an upload can be described before they are known. The
// two rejection members are independent optionals: test each one before use instead of inferring
// it from the other.
struct EngUpload {
    std::string id;
    std::string status;
    std::optional<std::string> original_filename;
    std::optional<std::uint64_t> byte_size;
    std::optional<std::string> sha256;
    std::vector<EngUploadFile> file_list;
    std::optional<std::string> rejection_code;
    std::optional<std::string> rejection_detail;
    std::string created_at;
};

// The two flags are independent of each other, and both start false, so code that builds a receipt
// by hand must set them explicitly.
struct EngReceipt {
    std::string attempt_id;
    std::string submission_id;
    std::string archive_sha256;
    std::uint64_t archive_bytes = 0;
    std::string submitted_at;
    bool late = false;
    std::string processing;
    bool already_submitted = false;
};

// The upload start's answer: where to put the package.
struct InitiateUpload {
    std::string upload_id;
    std::string signed_url;
};

// The upload check's answer.
struct FinalizeEnvelope {
    EngUpload upload;
};

// The submission's answer.
struct ReceiptEnvelope {
    EngReceipt receipt;
};

// What the package upload hands the interface.
struct EngUploadOutcome {
    EngUpload upload;
    // Kept beside upload.sha256, which is optional. Comparing the two directly is well defined: an
    // empty optional is unequal to every string, so a missing platform hash never counts as equal.
    std::string local_sha256;
    std::uint64_t local_bytes = 0;
    std::uint64_t file_count = 0;
    // Starts false, so an outcome that was never compared does not claim a match.
    bool matches_local = false;
};

// --- the local record of one attempt ----------------------------------------------

struct LocalPackage {
    std::string sha256;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    std::string created_at;
    // Unset upload members let the record describe a package that exists on this computer without
    // an upload.
    std::optional<std::string> upload_id;
    std::optional<std::string> upload_status;
    std::optional<std::string> server_sha256;
};

// There is one slot for the package, not a history: assigning last_package replaces what was known
// of the earlier one, its upload id included.
struct EngLocalState {
    std::string attempt_id;
    std::string project_dir;
    std::string starter_root;
    std::string starter_sha256;
    std::string materialized_at;
    std::vector<eng_package::StarterFile> starter_files;
    std::optional<LocalPackage> last_package;
    std::optional<EngReceipt> receipt;
};

// --- task list, codes and invitations ---------------------------------------------

struct EngAttemptSummary {
    std::string id;
    // Unlike the other strings here this one has a non-empty default, so a summary built without a
    // kind says "standard" and not "".
    std::string kind = "standard";
    std::string status;
    std::string role_title;
    std::string organization_name;
    std::uint32_t allowed_minutes = 0;
    std::optional<std::string> started_at;
    std::optional<std::string> due_at;
    std::optional<std::string> submitted_at;
    std::string created_at;
    bool report_released = false;
};

struct EngInvitationSummary {
    std::string id;
    std::string role_title;
    std::string organization_name;
    std::uint32_t allowed_minutes = 0;
    std::string expires_at;
};

struct EngTaskList {
    std::vector<EngAttemptSummary> attempts;
    std::vector<EngInvitationSummary> invitations;
    // A default-built list reports a verified inbox; code that learns otherwise has to set this to
    // false itself.
    bool inbox_verified = true;
};

struct EngRedeemOutcome {
    std::string attempt_id;
    std::string invitation_id;
    std::string kind;
    bool already_redeemed = false;
};

struct AcceptResponse {
    std::string attempt_id;
};

// --- the scenario ------------------------------------------------------------------

struct EngResource {
    std::string path;
    std::string description;
};

// One command text per system family. The scenario uses this type twice, for tests and for setup,
// so both choices can share one selection by system.
struct EngCommands {
    std::string windows;
    std::string unix;
};

struct EngEnvironment {
    std::string label;
    std::string status;
    std::string note;
};

struct EngTeammate {
    std::string id;
    std::string name;
    std::string title;
    std::optional<std::string> ask_about;
};

struct EngHandoffPrompt {
    std::string field;
    std::string label;
    std::string help;
};

struct EngScenario {
    std::string title;
    std::string summary;
    std::vector<std::string> candidate_brief;
    std::vector<std::string> initial_requirements;
    std::vector<EngResource> resources;
    EngCommands test_commands;
    EngCommands setup_commands;
    // Zero is also the default, so the record alone cannot tell "no minutes given" from "zero
    // minutes".
    std::uint32_t update_after_minutes = 0;
    std::string kickoff_from;
    std::vector<std::string> stack;
    std::uint32_t target_minutes = 0;
    std::uint32_t submission_grace_minutes = 0;
    std::vector<std::string> prerequisites;
    std::vector<EngEnvironment> supported_environments;
    std::vector<std::string> ai_policy;
    std::vector<std::string> packaging;
    std::vector<std::string> accommodations;
    std::vector<std::string> known_issues;
    std::vector<EngTeammate> teammates;
    std::vector<EngHandoffPrompt> handoff_prompts;
    std::string starter_root;
};

// --- the attempt view --------------------------------------------------------------

struct EngAttemptState {
    std::string id;
    std::string status;
    // Steps of the attempt are optional times instead of flags, so one member says both whether a
    // time is known and what it is.
    std::optional<std::string> consented_at;
    std::optional<std::string> preflight_passed_at;
    std::optional<std::string> preflight_runtime;
    std::optional<std::string> started_at;
    std::optional<std::string> due_at;
    std::uint32_t extension_minutes = 0;
    std::uint32_t allowed_minutes = 0;
    std::optional<std::string> submitted_at;
    std::optional<std::string> update_released_at;
    std::optional<std::string> update_acknowledged_at;
    std::string window;
};

struct EngRoleSnapshot {
    std::string title;
    std::string company_context;
    std::string organization_name;
};

struct EngUpdate {
    std::string title;
    std::string body;
    std::string from;
};

struct EngMessage {
    std::string id;
    // Signed, unlike the draft revision, so comparing or mixing the two needs an explicit
    // conversion.
    std::int64_t seq = 0;
    std::string sender;
    std::optional<std::string> teammate_id;
    std::string body;
    std::optional<std::string> client_msg_id;
    std::string created_at;
};

// The text travels with its revision. A successful save answers with DraftOk, which has the number
// alone, so the caller must keep the text it sent; DraftConflict brings both.
struct EngDraft {
    std::string body;
    std::uint64_t revision = 0;
};

// Everything is owned by value, so copying a view copies its messages, drafts and uploads; pass it
// by reference or move it.
struct EngView {
    // Arrives together with attempt.due_at, so the time left can be worked out from one clock.
    // With 11:45 here and a due time of 12:00, 15 minutes remain even if the local clock is five
    // minutes fast.
    std::string server_now;
    EngAttemptState attempt;
    EngRoleSnapshot role;
    EngScenario scenario;
    std::optional<EngUpdate> update;
    std::vector<EngMessage> messages;
    // At most one draft per key, iterated in key order and not in order of arrival. Look up with
    // find: operator[] would insert an empty draft at revision 0 for a key that is missing.
    std::map<std::string, EngDraft> drafts;
    std::vector<EngUpload> uploads;
    std::optional<EngReceipt> receipt;
};

struct ViewEnvelope {
    EngView view;
};

// What the attempt commands hand the interface: the view and what this computer knows.
struct EngAttemptDetail {
    EngView view;
    // Unset when there is no local record, so test it before reading. It has its own optional
    // receipt, separate from view.receipt, and nothing in the types keeps the two equal.
    std::optional<EngLocalState> local;
    std::string planned_project_dir;
    // A detail left at its default says "macos" on every system, so code running elsewhere has to
    // overwrite it.
    std::string os = "macos";
};

struct AckEnvelope {
    std::optional<std::string> acknowledged_at;
};

struct MessagesEnvelope {
    std::vector<EngMessage> messages;
};

// --- drafts on the platform --------------------------------------------------------

struct DraftOk {
    std::uint64_t revision = 0;
};

struct DraftConflict {
    EngDraft current;
};

// The result of a draft save: stored as a new revision, or refused with the
// platform's current copy.
struct EngDraftSave {
    enum class Kind { Saved, Conflict };
    // The default is the success case, so the conflict path must set the kind explicitly or a
    // refused save would read as stored.
    Kind kind = Kind::Saved;
    std::string body;  // Conflict only
    // The new revision after a save, or that of the platform's copy after a conflict. A DraftOk of
    // 4 means Saved, 4 and an empty body; a DraftConflict whose copy is at 5 means Conflict, 5 and
    // that copy's text.
    std::uint64_t revision = 0;
};

// --- the report --------------------------------------------------------------------

struct EngCitation {
    struct File {
        std::string path;
        // Either end of the range may be missing, so a citation can name a whole file or just one
        // line number.
        std::optional<std::uint32_t> line_start;
        std::optional<std::uint32_t> line_end;
    };
    struct Message {
        std::string message_id;
    };
    struct Handoff {
        std::string field;
    };
    struct PublicCheck {
        std::string id;
        std::string title;
        std::string outcome;
    };
    // Carries the outcome alone, with no id or title as PublicCheck has, so a citation cannot say
    // which hidden check it refers to.
    struct HiddenCheck {
        std::string outcome;
    };
    // A kind this program does not know: only the kind "other" reaches the interface.
    struct Other {};

    // A default-built citation holds File with an empty path, since File is the first alternative;
    // reordering the list changes that default and every index. A std::visit visitor must accept
    // all six types, Other included.
    std::variant<File, Message, Handoff, PublicCheck, HiddenCheck, Other> value;
};

struct EngReportDimension {
    std::string label;
    std::string level;
    std::string rationale;
};

struct EngReportCriterion {
    std::string id;
    std::string label;
    std::string requirement;
    std::string state;
    std::string state_key;
    std::optional<std::string> observed;
    std::string rationale;
    std::string not_covered;
};

struct EngReportFinding {
    std::string id;
    std::string dimension;
    std::string kind;
    std::string basis;
    std::string statement;
    std::vector<EngCitation> citations;
};

struct EngPublicCheck {
    std::string id;
    std::string title;
    std::string outcome;
};

// Counts only. Total may be zero, so guard any division; 7 of 9 and 0 of 0 are both representable.
struct EngHiddenChecks {
    std::uint32_t passed = 0;
    std::uint32_t total = 0;
};

struct EngImprovement {
    // A plain string: nothing here guarantees a criterion with this id in the same report, so a
    // lookup must allow for a miss.
    std::string criterion_id;
    std::string label;
    std::string observation;
    std::string why_it_matters;
    std::string next_step;
    std::optional<std::string> recheck;
    std::string limit;
};

struct EngReportVersion {
    std::uint32_t version = 0;
    std::optional<std::string> released_at;
    std::optional<std::string> change_reason;
    // Set per entry; the type does not itself hold a list to exactly one current version.
    bool current = false;
};

struct EngReportResponse {
    std::string id;
    std::uint32_t report_version = 0;
    std::string target_kind;
    std::string target_id;
    std::string kind;
    std::string body;
    std::string status;
    std::optional<std::string> resolution;
    std::string created_at;
    std::optional<std::string> resolved_at;
};

struct EngReport {
    std::uint32_t version = 0;
    std::optional<std::string> released_at;
    std::string rubric_version;
    std::optional<std::string> change_reason;
    std::string summary;
    std::vector<EngReportDimension> dimensions;
    std::vector<EngReportCriterion> criteria;
    std::vector<std::string> strengths;
    std::vector<std::string> gaps;
    std::vector<std::string> limitations;
    std::vector<EngReportFinding> findings;
    std::vector<EngPublicCheck> public_checks;
    // Unset differs from a count of 0 of 0: the first says there are no figures at all.
    std::optional<EngHiddenChecks> hidden_checks;
    std::vector<std::string> not_assessed;
    std::vector<EngImprovement> improvements;
    std::vector<EngReportVersion> versions;
    std::vector<EngReportResponse> responses;
};

// An absent report is an ordinary value here, so callers must test for it before showing anything.
struct ReportEnvelope {
    std::optional<EngReport> report;
};

// --- reading and writing -----------------------------------------------------------

// Reads a whole document (strict JSON, nothing but white space after it) as record R.
// Throws json::ReadError.
template <typename R>
R read_json(std::string_view text);

// Reads an already parsed value as record R. Throws json::ReadError.
template <typename R>
R from_json(const json::Value& value);

// Every key of the record, in its order.
template <typename R>
json::Ordered to_json(const R& record);

}  // namespace quorin::eng
