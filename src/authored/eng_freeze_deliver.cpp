// Sending a frozen submission to the platform and recording what came back.
#include "authored/eng_freeze.hpp"

#include "core/error.hpp"
#include "eng/eng.hpp"
#include "service/platform.hpp"
#include "sys/fs.hpp"
#include "sys/http.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quorin::eng_freeze {

namespace {

namespace stdfs = std::filesystem;
using error::AppError;
using error::Kind;

constexpr auto SUBMIT_TIMEOUT = std::chrono::seconds{300};

// An interrupted outcome leaves the record open to another deliver, with the same archive and
// client submission id. A rejected one closes it, and begin then freezes the project anew.
SendOutcome interrupted(std::string text) { return SendOutcome{SendOutcome::Kind::Interrupted, nullptr, std::move(text)}; }
SendOutcome rejected(std::string text) { return SendOutcome{SendOutcome::Kind::Rejected, nullptr, std::move(text)}; }

// Statuses after which the same body may be sent again: 503 and 429 keep the submission open,
// while 409 or 422 count as a refusal.
bool is_retryable(long status) {
    return status == 408 || status == 425 || status == 429 || (status >= 500 && status <= 599);
}

}  // namespace

// Built from the archive on disk rather than from the project folder, so edits made after the
// freeze do not reach the platform.
json::Value payload(const stdfs::path& folder, const FrozenSubmission& record) {
    std::string archive;
    try {
        archive = sys::fs::read_file(folder / ARCHIVE_FILE);
    } catch (const stdfs::filesystem_error& e) {
        throw AppError{Kind::Integrity,
                       fmt::format("the frozen submission archive is missing from this computer ({})", e.code().message())};
    }
    // The size is compared first, and the hash is computed just when it agrees.
    if (archive.size() != record.archive_bytes || eng_package::sha256_hex(archive) != record.archive_sha256)
        throw AppError{Kind::Integrity,
                       "the frozen submission archive on this computer changed after it was frozen, so it was not sent"};
    const auto entries = archive_entries(archive, record.root);
    // The hash proves the archive's bytes; this proves that the stored file list describes them.
    // Equality includes the order, so from here on record.files is known to be sorted by path.
    if (manifest_of(entries) != record.files)
        throw AppError{Kind::Integrity, "the frozen submission archive does not match its manifest, so it was not sent"};

    // A free value: its members are kept, and written, in byte order of their keys.
    json::Value body = json::Value::object();
    body["ai_use"] = record.ai_use;
    body["client_archive"] = {{"bytes", archive.size()}, {"sha256", record.archive_sha256}};
    body["client_files"] = json::Value::array();
    for (const auto& f : record.files)
        body["client_files"].push_back({{"bytes", f.bytes}, {"path", f.path}, {"sha256", f.sha256}});
    body["client_submission_id"] = record.client_submission_id;
    // These entries keep the archive's order, while "client_files" follows the sorted manifest.
    // The two lists are to be matched by path, not by position.
    body["files"] = json::Value::array();
    for (const auto& e : entries) body["files"].push_back({{"content", e.text}, {"path", e.path}});
    body["handoff"] = json::Value::object();
    for (const auto& [key, text] : record.handoff) body["handoff"][key] = text;
    return body;
}

SendOutcome send_submit(const std::string& attempt_id, const json::Value& body) {
    const platform::Platform client;
    auto request = client.authed(platform::Method::Post, eng::attempt_path(attempt_id, "/authored/submit"));
    request.body = json::dump(body);
    request.headers.push_back({"Content-Type", "application/json"});
    request.timeout = SUBMIT_TIMEOUT;
    // Filled as soon as the headers arrive, so the handler below knows the status even when send
    // throws and `response` was never assigned.
    std::optional<long> status;
    request.on_headers = [&status](const sys::http::Response& head) {
        status = head.status;
        return true;
    };
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        // Without a status it is unknown whether the platform took the submission, so it stays
        // open.
        if (e.stage() == sys::http::Stage::BeforeHeaders || !status) return interrupted(eng::reach(e).to_string());
        // A success whose body broke off has no receipt to store, so it cannot count as accepted;
        // sending again uses the same client submission id.
        if (*status >= 200 && *status <= 299) return interrupted(fmt::format("the reply was cut off ({})", e.what()));
        // A refusal whose body broke off is judged by its status alone.
        response.status = *status;
    }
    if (response.ok()) {
        json::Value answer;
        try {
            answer = json::parse_free(response.body);
        } catch (const json::ReadError&) {
            return interrupted(fmt::format("the reply was cut off ({})", sys::http::DECODE_ERROR));
        }
        // Acceptance needs a receipt object, not just a success status.
        if (!answer.is_object() || !answer.contains("receipt") || !answer["receipt"].is_object())
            return interrupted("Quorin answered without a receipt");
        return SendOutcome{SendOutcome::Kind::Accepted, answer["receipt"], {}};
    }
    // Auth errors leave the function, and deliver saves the record as interrupted before passing
    // them on. Other AppErrors from the check become an interrupted outcome.
    if (response.status == 401) {
        try {
            client.check(std::move(response), "submit");
        } catch (const AppError& e) {
            if (e.kind() == Kind::Auth) throw;
            return interrupted(e.to_string());
        }
    }
    if (is_retryable(response.status)) return interrupted(error_detail(response.body, response.status));
    // Everything else, a redirect included (none is followed), is the platform's refusal.
    return rejected(error_detail(response.body, response.status));
}

// A body that is not JSON, is no object or has no string "error" falls through to the status, as
// with a cut-off refusal: 503 without a body gives "HTTP 503".
std::string error_detail(std::string_view body_text, long status) {
    try {
        const auto body = json::parse_free(body_text);
        if (body.is_object()) {
            const auto it = body.find("error");
            if (it != body.end() && it->is_string()) return it->get<std::string>();
        }
    } catch (const json::ReadError&) {
    }
    return fmt::format("HTTP {}", status);
}

bool receipt_matches(const FrozenSubmission& record, const json::Value& receipt) {
    if (!receipt.is_object()) return false;
    const auto id = receipt.find("clientSubmissionId");
    const bool identity = id != receipt.end() && id->is_string() && id->get<std::string>() == record.client_submission_id;
    const auto files = receipt.find("files");
    if (files == receipt.end() || !files->is_array()) return false;
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& f : *files) {
        // Malformed elements are passed over, but a well-formed extra or repeated one stays in the
        // list and makes the comparison fail.
        if (!f.is_object()) continue;
        const auto path = f.find("path");
        const auto sha256 = f.find("sha256");
        if (path == f.end() || sha256 == f.end() || !path->is_string() || !sha256->is_string()) continue;
        listed.emplace_back(path->get<std::string>(), sha256->get<std::string>());
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::pair<std::string, std::string>> frozen;
    for (const auto& f : record.files) frozen.emplace_back(f.path, f.sha256);
    // The receipt's list is sorted here, while the frozen one relies on the order manifest_of gave
    // it. An unsorted record.files would never match.
    return identity && listed == frozen;
}

FrozenSubmission deliver(const SubmissionGuard& guard, const std::string& attempt_id, const stdfs::path& folder) {
    // A guard for another attempt would not keep a second submission out of this folder. A
    // moved-from guard has an empty id and fails here too.
    if (guard.attempt_id() != attempt_id) throw std::logic_error{"the submission guard is for another attempt"};
    auto stored = load(folder);
    if (!stored) throw AppError{Kind::NotFound, "the frozen submission"};
    auto record = std::move(*stored);
    // Both states are final for this record, so calling deliver again sends nothing.
    if (record.state == FrozenState::Rejected || record.state == FrozenState::Accepted) return record;
    // Built before the count is raised: if the archive is missing or changed, this throws and the
    // stored record stays as it was.
    const auto body = payload(folder, record);

    // Counted on disk before the request leaves, so a send cut short still shows.
    ++record.send_attempts;
    record.last_attempt_at = eng::now_iso();
    // The state on disk is still "frozen" or "interrupted" while the request runs, so a process
    // that dies here leaves a record that can be sent again.
    save(folder, record);

    SendOutcome outcome;
    try {
        outcome = send_submit(attempt_id, body);
    } catch (const AppError& e) {
        // Saved before the error goes on, so the record shows why the send failed even if the
        // caller drops the exception.
        record.state = FrozenState::Interrupted;
        record.last_error = e.to_string();
        save(folder, record);
        throw;
    }
    switch (outcome.kind) {
    case SendOutcome::Kind::Accepted:
        record.state = FrozenState::Accepted;
        record.last_error.reset();
        // Compared before the receipt is moved away on the next line. A mismatch is recorded but
        // does not undo the accepted state.
        record.receipt_matches = receipt_matches(record, outcome.receipt);
        record.receipt = std::move(outcome.receipt);
        break;
    case SendOutcome::Kind::Rejected:
        record.state = FrozenState::Rejected;
        record.last_error = std::move(outcome.text);
        break;
    case SendOutcome::Kind::Interrupted:
        record.state = FrozenState::Interrupted;
        record.last_error = std::move(outcome.text);
        break;
    }
    save(folder, record);
    return record;
}

}  // namespace quorin::eng_freeze
