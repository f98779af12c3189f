// The authored submit and the list of submissions kept on this computer.
#include "authored/eng_freeze.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "sys/fs.hpp"

#include <system_error>

namespace quorin::eng_freeze {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

// The length of this suffix is also used to cut the attempt id out of a file name, so the two stay
// in step.
constexpr std::string_view SUBMISSION_SUFFIX = ".submission";

// None covers four cases alike: no receipt yet, a receipt that is not an object, a missing key and
// a value that is not text. The entry is still listed, with that one field empty.
std::optional<std::string> receipt_text(const FrozenSubmission& record, const char* key) {
    if (!record.receipt || !record.receipt->is_object()) return std::nullopt;
    const auto it = record.receipt->find(key);
    if (it == record.receipt->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The receipt of one entry of the state folder, or none when it is no submission of
// an attempt that this computer still knows.
std::optional<LocalReceipt> receipt_of(const stdfs::directory_entry& entry) {
    const auto name = sys::fs::display_path(entry.path().filename());
    // The size test comes first because the subtraction in the comparison would wrap for a shorter
    // name. "abc.submission" has 14 characters, so its last 11 are compared from position 3. A
    // bare ".submission" is refused too, since it would leave an empty id.
    if (name.size() <= SUBMISSION_SUFFIX.size() ||
        name.compare(name.size() - SUBMISSION_SUFFIX.size(), SUBMISSION_SUFFIX.size(), SUBMISSION_SUFFIX) != 0)
        return std::nullopt;
    try {
        const auto id = eng::valid_attempt_id(std::string_view{name}.substr(0, name.size() - SUBMISSION_SUFFIX.size()));
        if (!eng::load_local(id)) return std::nullopt;
        const auto record = load(entry.path());
        if (!record) return std::nullopt;
        return LocalReceipt{id,
                            record->client_submission_id,
                            receipt_text(*record, "submissionId"),
                            record->archive_sha256,
                            receipt_text(*record, "submittedAt"),
                            record->state,
                            record->receipt_matches};
    } catch (const AppError&) {
        // An entry that fails with an AppError drops out alone, so one bad submission does not
        // hide the others. Exceptions of other types still leave the function.
        return std::nullopt;
    }
}

}  // namespace

json::Ordered to_json(const LocalReceipt& r) {
    json::Ordered j;
    j["attemptId"] = r.attempt_id;
    j["clientSubmissionId"] = r.client_submission_id;
    j["submissionId"] = json::or_null(r.submission_id);
    j["archiveSha256"] = r.archive_sha256;
    j["submittedAt"] = json::or_null(r.submitted_at);
    j["state"] = state_text(r.state);
    j["receiptMatches"] = json::or_null(r.receipt_matches);
    return j;
}

// The id is checked before it becomes part of a path, and the checked form is the one used.
std::optional<FrozenSubmission> eng_authored_frozen(std::string_view attempt_id) {
    const auto id = eng::valid_attempt_id(attempt_id);
    return load(eng::state_file(id, "submission"));
}

// The id and the handoff are checked before the guard is taken, so a refused call never holds it.
// The guard then lives until the return, covering both begin and deliver.
FrozenSubmission eng_authored_submit(std::string_view attempt_id, std::map<std::string, std::string> handoff,
                                     std::string ai_use) {
    const auto id = eng::valid_attempt_id(attempt_id);
    check_handoff(handoff, ai_use);
    const auto folder = eng::state_file(id, "submission");
    // Taken before anything is read, so a second submit touches nothing.
    const SubmissionGuard guard{id};
    const auto local = eng::require_local(id);
    // The handoff and the AI statement are moved away here, so nothing after this line may read
    // them.
    begin(guard, folder, id, local.starter_root, std::move(handoff), std::move(ai_use), local, nullptr);
    return deliver(guard, id, folder);
}

// A state folder that does not exist yet means an empty list, while any other failure to open or
// walk it throws Io. Entries come in the order the file system gives them, which is not sorted.
std::vector<LocalReceipt> eng_authored_local_receipts() {
    const auto dir = eng::state_dir();
    if (!dir) throw AppError{Kind::NoSession};
    std::vector<LocalReceipt> out;
    std::error_code ec;
    stdfs::directory_iterator it{*dir, ec};
    if (ec == std::errc::no_such_file_or_directory) return out;
    if (ec) throw AppError{Kind::Io, ec.message()};
    while (it != stdfs::directory_iterator{}) {
        if (auto receipt = receipt_of(*it)) out.push_back(std::move(*receipt));
        // A failed increment leaves the iterator at its end, so the error has to be tested inside
        // the loop. Otherwise a listing cut short would pass for a complete one.
        it.increment(ec);
        if (ec) throw AppError{Kind::Io, ec.message()};
    }
    return out;
}

}  // namespace quorin::eng_freeze
