/*
 * Previews, uploads and submits the work of an engineering attempt. The upload plans and packs the
 * project folder, asks the platform for a signed address, checks that address against the
 * configured storage, sends the archive there and lets the platform give the verdict on what
 * arrived. Submitting is a separate later call that names the upload id and adds the written
 * answers. Both write their result to the local record last, and a failure there is noted in the
 * diagnostics instead of undoing what the platform already accepted.
 */
#include "eng/eng_handin.hpp"

#include "core/config.hpp"
#include "core/diagnostics_ring.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"
#include "service/platform.hpp"
#include "sys/events.hpp"
#include "sys/http.hpp"
#include "sys/url.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace quorin::eng {

namespace {

using error::AppError;
using error::Kind;

constexpr std::string_view STORAGE_PATH = "/storage/v1/object/upload/sign/eng-submissions/";
constexpr auto STORAGE_TIMEOUT = std::chrono::seconds{180};
constexpr std::array<std::string_view, 5> ANSWER_NAMES = {"ai_use", "next_steps", "risks", "testing", "what_changed"};
constexpr std::size_t MAX_ANSWER_CHARS = 8'000;

// Fills in the scheme's default port, so that an address without a port and one that spells it out
// compare equal: https with no port and https with 443 both give 443.
std::uint16_t effective_port(const sys::url::Url& url) {
    if (url.port) return *url.port;
    return url.scheme == "https" ? 443 : 80;
}

// The signed address as parsed once: the check and the request both use this parse, so
// nothing can be read one way when checked and another way when sent.
std::optional<sys::url::Url> allowed_upload_address(std::string_view signed_url, std::string_view storage_base) {
    auto address = sys::url::parse(signed_url);
    const auto base = sys::url::parse(storage_base);
    // An address that cannot be parsed is refused, and so is every address when the storage base
    // itself cannot be parsed.
    if (!address || !base) return std::nullopt;
    const bool local = address->host == "localhost" || address->host == "127.0.0.1";
    if (address->scheme != "https" && !(address->scheme == "http" && local)) return std::nullopt;
    if (address->scheme != base->scheme || address->host != base->host) return std::nullopt;
    if (effective_port(*address) != effective_port(*base)) return std::nullopt;
    // Credentials in the address would reach storage in a header of their own.
    if (!address->username.empty() || !address->password.empty()) return std::nullopt;
    // rfind with position 0 can match at the very start only, which makes this a prefix test.
    if (address->path.rfind(STORAGE_PATH, 0) != 0) return std::nullopt;
    const auto pairs = sys::url::parse_form(address->query.value_or(""));
    const bool token = std::any_of(pairs.begin(), pairs.end(),
                                   [](const auto& pair) { return pair.first == "token" && !pair.second.empty(); });
    if (!token) return std::nullopt;
    return address;
}


// Progress is a courtesy to the interface: a failed delivery never stops the upload.
void report_phase(const std::string& attempt_id, const char* phase) {
    json::Ordered payload = json::Ordered::object();
    payload["attempt_id"] = attempt_id;
    payload["phase"] = phase;
    try {
        sys::events::emit("eng-upload-progress", payload);
    } catch (const std::exception&) {
    }
}

// The one PUT of the whole archive, answered by what went wrong, if anything: the
// transport's text, or the status outside 200 to 299 (a redirect included, since none
// is followed). Storage's answer body is never read.
std::optional<std::string> put_archive(const sys::url::Url& address, std::string archive,
                                       const config::SupabasePublic& storage) {
    sys::http::Request request;
    request.method = "PUT";
    request.url = address.href();
    request.headers = {{"apikey", storage.anon_key}, {"x-upsert", "false"}, {"Content-Type", "application/zip"}};
    request.body = std::move(archive);
    request.timeout = STORAGE_TIMEOUT;
    request.user_agent = platform::USER_AGENT;
    // Filled by the headers callback as well as by the return value, so a status that arrived
    // before the transfer broke off still decides the outcome.
    std::optional<long> status;
    request.on_headers = [&status](const sys::http::Response& head) {
        status = head.status;
        return false;
    };
    try {
        status = sys::http::send(request).status;
    } catch (const sys::http::Error& e) {
        // With no status the request failed before an answer came, and the transport's text is all
        // there is to report. Otherwise the error is dropped and the status is judged below, which
        // also keeps the dereference there valid.
        if (!status) return std::string{e.what()};
    }
    if (*status >= 200 && *status <= 299) return std::nullopt;
    return fmt::format("storage answered HTTP {}", *status);
}

// What the platform already holds must not be reported as lost because this computer
// could not write it down.
void note_local_failure(std::string_view what) {
    // Reads the exception being handled, so this must be called from inside a catch block, as both
    // callers do.
    const auto e = error::from_current_exception();
    diagnostics::note_error(error::kind_text(e.kind()), fmt::format("{}: {}", what, e.to_string()));
}

}  // namespace

// Builds the plan from the same record, folder and starter map as eng_upload_package, so the
// preview shows what an upload would pack as long as the folder does not change in between.
eng_package::PackagePlan eng_package_preview(std::string_view attempt_id) {
    const auto id = valid_attempt_id(attempt_id);
    const auto record = require_local(id);
    const auto project = local_project_dir(record);
    return eng_package::plan_package(project, record.starter_root, starter_map(record));
}

bool signed_upload_url_allowed(std::string_view signed_url, std::string_view storage_base) {
    return allowed_upload_address(signed_url, storage_base).has_value();
}

EngUploadOutcome eng_upload_package(std::string_view attempt_id) {
    const auto id = valid_attempt_id(attempt_id);
    const auto record = require_local(id);
    const auto project = local_project_dir(record);

    report_phase(id, "packaging");
    const auto plan = eng_package::plan_package(project, record.starter_root, starter_map(record));
    // Throws when the plan lists problems, which is why planning and packing come before the first
    // request: a project that cannot be packed never announces an upload.
    auto archive = eng_package::build_archive(project, plan);
    // The hash and the size are taken now because the archive is moved into the PUT below.
    const auto sha256 = eng_package::sha256_hex(archive);
    const std::uint64_t bytes = archive.size();
    const std::uint64_t file_count = plan.included.size();

    report_phase(id, "uploading");
    json::Ordered start = json::Ordered::object();
    start["byteSize"] = bytes;
    start["fileName"] = fmt::format("{}.zip", record.starter_root);
    const auto initiated = post_json<InitiateUpload>(attempt_path(id, "/uploads"), start, "start upload", 30);
    // The id comes from the platform and becomes part of the finalize path, so it goes through the
    // same validation as an attempt id first.
    const auto upload_id = valid_attempt_id(initiated.upload_id);
    const auto storage = config::supabase();
    const auto address = allowed_upload_address(initiated.signed_url, storage.url);
    if (!address)
        throw AppError{Kind::Integrity,
                       "the upload address from the platform is not this deployment's file storage; nothing was sent"};
    const auto put_failure = put_archive(*address, std::move(archive), storage);

    report_phase(id, "validating");
    // Asked even when the PUT reported a failure, because the archive may have arrived although
    // its answer was lost. A timeout followed by "accepted" counts as a success.
    auto upload = post_json<FinalizeEnvelope>(attempt_path(id, fmt::format("/uploads/{}/finalize", upload_id)),
                                              json::Ordered::object(), "check upload", 60)
                      .upload;
    const bool accepted = upload.status == "accepted";
    // Only a failed PUT without acceptance is an error here. When the PUT went through and the
    // platform turned the package down, the outcome is returned with its status, and matches is
    // false.
    if (put_failure && !accepted)
        throw AppError{Kind::Platform,
                       fmt::format("the upload did not complete ({}). Nothing was submitted; try again", *put_failure)};
    const bool matches = accepted && upload.sha256 && text::equal_ignoring_ascii_case(*upload.sha256, sha256);

    const LocalPackage package{sha256, bytes, file_count, now_iso(), upload.id, upload.status, upload.sha256};
    try {
        // Saved onto the record as it is now, so a receipt stored meanwhile stays.
        if (!update_local(id, [&package](EngLocalState& r) { r.last_package = package; })) {
            auto copy = record;
            copy.last_package = package;
            save_local(copy);
        }
    } catch (...) {
        note_local_failure("the package was uploaded, but this computer could not remember it");
    }
    return EngUploadOutcome{std::move(upload), sha256, bytes, file_count, matches};
}

EngReceipt eng_submit(std::string_view attempt_id, std::string_view upload_id,
                      const std::map<std::string, std::string>& answers) {
    const auto id = valid_attempt_id(attempt_id);
    std::map<std::string, std::string> fields{{"uploadId", valid_attempt_id(upload_id)}};
    for (const auto& [name, text] : answers) {
        // Each name and length is checked before the request, so one bad answer means nothing is
        // sent. Answers that are left out are not an error. As "uploadId" is not an allowed name,
        // an answer cannot collide with that key.
        if (std::find(ANSWER_NAMES.begin(), ANSWER_NAMES.end(), name) == ANSWER_NAMES.end())
            throw AppError{Kind::Execution, fmt::format("unknown handoff field: {}", name)};
        if (text::char_count(text) > MAX_ANSWER_CHARS)
            throw AppError{Kind::Execution, "keep each answer under 8,000 characters"};
        fields.emplace(name, text);
    }
    // One flat object, keys in byte order.
    json::Ordered body = json::Ordered::object();
    // The map supplies the order: with all five answers the keys run ai_use, next_steps, risks,
    // testing, uploadId, what_changed.
    for (const auto& [key, value] : fields) body[key] = value;
    auto receipt = post_json<ReceiptEnvelope>(attempt_path(id, "/submit"), body, "submit", 120).receipt;
    try {
        update_local(id, [&receipt](EngLocalState& r) { r.receipt = receipt; });
    } catch (...) {
        note_local_failure("the submission was received, but this computer could not keep its receipt");
    }
    return receipt;
}

}  // namespace quorin::eng
