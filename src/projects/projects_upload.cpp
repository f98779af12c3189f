// The reviewed-file upload of a linked project: the manifest, the archive, the
// multipart body, the request and what its answer leaves on the link.
#include "projects/projects.hpp"

#include "core/durable_file.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "projects/collect.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"
#include "sys/digest.hpp"
#include "sys/http.hpp"
#include "sys/random.hpp"
#include "sys/zip.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

namespace quorin::projects {

namespace {

using error::AppError;
using error::Kind;

constexpr int COMPRESSION_LEVEL = 6;
// Counts the newest record too: the 51st save drops the oldest one.
constexpr std::size_t HISTORY_KEPT = 50;
constexpr const char* CRLF = "\r\n";
constexpr const char* NAME_REFUSED = "give the project a name of at least two letters or numbers";
constexpr const char* TOO_LARGE =
    "even without dependency and build folders this project is over 5 MB once packed; remove large files from the "
    "upload or connect a smaller folder";
constexpr const char* INCOMPLETE_MARK = "The server's save response was incomplete. Saving again is safe.";

// 2000-01-01 00:00:00: the one time every entry carries, so the same files pack alike.
std::chrono::system_clock::time_point entry_time() {
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 mean January 2000. timegm reads the
    // fields as UTC; mktime would make the result depend on the machine's time zone.
    std::tm t{};
    t.tm_year = 100;
    t.tm_mon = 0;
    t.tm_mday = 1;
    return std::chrono::system_clock::from_time_t(::timegm(&t));
}

ManifestFile read_manifest_file(const json::Object& o) {
    ManifestFile f;
    f.path = o.text("path");
    f.size = o.u64("size");
    f.sha256 = o.text("sha256");
    return f;
}

// The body as JSON, or null when it is empty or no JSON.
json::Value body_json(const std::string& body) {
    // An HTML error page, for instance, becomes null, and string_member then finds nothing in it,
    // so callers need no separate check.
    try {
        return json::parse_free(body);
    } catch (const json::ReadError&) {
        return nullptr;
    }
}

// A member of another type counts as absent: {"error": 5} gives no value, and the caller falls
// back to its own text.
std::optional<std::string> string_member(const json::Value& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The time is taken at each call, so every change of stage or error also renews started_at.
PendingUpload mark(const ManifestHead& manifest, std::string stage, std::optional<std::string> error) {
    return PendingUpload{manifest.digest.value, now(), std::move(stage), std::move(error)};
}

// The baseline that later change checks compare with: compact, keys in byte order.
std::string baseline_of(const ManifestHead& manifest) {
    // The files keep the manifest's order; only the keys inside each object are sorted. The digest
    // is stored as a plain string, though the manifest nests it under "value", and skippedTotal is
    // written as null when absent, so the set of keys is constant.
    json::Value files = json::Value::array();
    for (const auto& f : manifest.files) files.push_back(json::Value{{"path", f.path}, {"sha256", f.sha256}, {"size", f.size}});
    json::Value baseline = json::Value::object();
    baseline["digest"] = manifest.digest.value;
    baseline["files"] = std::move(files);
    baseline["git"] = manifest.git;
    baseline["skipped"] = manifest.skipped;
    baseline["skippedTotal"] = manifest.skipped_total ? json::Value(*manifest.skipped_total) : json::Value(nullptr);
    return json::dump(baseline);
}

// Records a save that the server has accepted. The link passed in is a copy from before the
// upload, so only its id is used.
UploadOutcome save_answer(const ProjectLink& link, const ManifestHead& manifest, const std::string& slug,
                          const std::optional<std::string>& content_hash, const sys::http::Response& response,
                          json::Value body, const std::string& project_id) {
    UploadRecord record;
    record.digest = manifest.digest.value;
    record.content_hash = content_hash.value_or("");
    record.project_id = project_id;
    record.receipt_id = string_member(body, "receiptId");
    // Only a real boolean counts; anything else leaves the default false.
    if (body.is_object() && body.contains("reusedExistingVersion") && body["reusedExistingVersion"].is_boolean())
        record.reused_existing_version = body["reusedExistingVersion"].get<bool>();
    record.at = now();
    record.file_count = manifest.files.size();
    record.git = manifest.git;

    // The baseline is written before the store. If this write throws, the link keeps its "save"
    // mark and its earlier upload record, so it does not claim an upload whose baseline was not
    // written.
    durable_file::write(baseline_path(link.id), baseline_of(manifest));
    // The store is loaded again under the lock, so changes made to the link during the upload,
    // such as a new name, survive. If the link was removed meanwhile, no entry matches and the
    // outcome is still a success.
    with_store([&](LinkStore& store) {
        for (auto& l : store.links) {
            if (l.id != link.id) continue;
            // The slug of "My App" is "my-app", which makes the key "upload/my-app".
            l.project_key = "upload/" + slug;
            l.pending = std::nullopt;
            // What was just uploaded is the new baseline, so the check starts with no differences.
            l.last_check = CheckRecord{record.at, record.digest, 0, 0, 0};
            // Newest first, so the resize cuts off the oldest records.
            l.history.insert(l.history.begin(), record);
            if (l.history.size() > HISTORY_KEPT) l.history.resize(HISTORY_KEPT);
            l.last_upload = record;
            return;
        }
    });
    return UploadOutcome{true, static_cast<std::uint16_t>(response.status), std::nullopt, std::nullopt, std::nullopt,
                         std::move(body)};
}

}  // namespace

// "files" and "digest" are required. Keys not read here still reach the platform, because the
// upload sends the manifest text itself and not this struct.
ManifestHead read_manifest(std::string_view text) {
    const json::Document document{text};
    const json::Object o{document.root(), "struct ManifestHead", document};
    ManifestHead m;
    for (const auto& element : o.array("files"))
        m.files.push_back(read_manifest_file(o.nested(element, "struct ManifestFile")));
    m.digest.value = o.nested(o.any("digest"), "struct ManifestDigest").text("value");
    m.git = o.find("git") ? *o.find("git") : json::Value(nullptr);
    m.skipped = o.find("skipped") ? *o.find("skipped") : json::Value(nullptr);
    m.skipped_total = o.opt_u64("skippedTotal");
    return m;
}

// One failing file ends the whole upload instead of being left out, since the archive has to match
// the manifest sent with it.
std::string pack_reviewed(const std::filesystem::path& folder, const std::vector<ManifestFile>& files) {
    sys::zip::Writer writer{COMPRESSION_LEVEL};
    const auto when = entry_time();
    for (const auto& f : files) {
        // Both path rules come before the disk is read and apply even to files the user reviewed.
        if (collect::is_ai_transcript_path(f.path))
            throw AppError{Kind::Integrity,
                           fmt::format("{} is an AI tool transcript or chat history file; these are never uploaded "
                                       "with project files",
                                       f.path)};
        if (collect::is_git_metadata_path(f.path))
            throw AppError{Kind::Integrity,
                           fmt::format("{} is git metadata; it is never uploaded with project files", f.path)};
        std::string bytes;
        try {
            bytes = collect::read(folder, f.path);
        } catch (const collect::ReadRefusal& refusal) {
            throw AppError{Kind::Integrity, fmt::format("{} could not be read again ({})", f.path, refusal.message())};
        }
        // The size is compared first, which saves hashing when it already differs. The hash is
        // compared as text, so the manifest must use the same letter case as sha256_hex. The bytes
        // checked here are the ones packed below, with no second read in between.
        if (bytes.size() != f.size || sys::digest::sha256_hex(bytes) != f.sha256)
            throw AppError{Kind::Integrity, fmt::format("{} changed after you reviewed it; review the project again", f.path)};
        try {
            writer.add(f.path, std::move(bytes), when, 0644);
        } catch (const sys::zip::Error& e) {
            throw AppError{Kind::Io, e.what()};
        }
        // Each file is compressed as it is added, so a long list stops here, early.
        if (writer.size() > MAX_UPLOAD_ARCHIVE) throw AppError{Kind::Execution, TOO_LARGE};
    }
    try {
        return writer.finish();
    } catch (const sys::zip::Error& e) {
        throw AppError{Kind::Io, e.what()};
    }
}

std::string multipart_body(std::string_view boundary, std::string_view archive,
                           const std::vector<std::pair<std::string, std::string>>& text_parts,
                           std::string_view file_name) {
    std::string body;
    // The extra 4096 bytes are room for headers and short values; a longer manifest just makes the
    // string grow.
    body.reserve(archive.size() + 4096);
    // With the boundary "quorin-ab" each part opens with "--quorin-ab" and the body ends with
    // "--quorin-ab--". The doubled CRLF after a part's headers is the blank line that separates
    // them from its content.
    body.append("--").append(boundary).append(CRLF);
    body.append("Content-Disposition: form-data; name=\"file\"; filename=\"").append(file_name).append("\"").append(CRLF);
    body.append("Content-Type: application/zip").append(CRLF).append(CRLF);
    body.append(archive).append(CRLF);
    for (const auto& [name, value] : text_parts) {
        body.append("--").append(boundary).append(CRLF);
        body.append("Content-Disposition: form-data; name=\"").append(name).append("\"").append(CRLF);
        body.append("Content-Type: text/plain; charset=utf-8").append(CRLF).append(CRLF);
        body.append(value).append(CRLF);
    }
    body.append("--").append(boundary).append("--").append(CRLF);
    return body;
}

// All six keys are written every time, with null for a missing value.
json::Ordered to_json(const UploadOutcome& o) {
    json::Ordered out = json::Ordered::object();
    out["ok"] = o.ok;
    out["status"] = o.status;
    out["code"] = json::or_null(o.code);
    out["error"] = json::or_null(o.error);
    out["path"] = json::or_null(o.path);
    out["body"] = json::Ordered(o.body);
    return out;
}

// Everything that can be refused locally is checked before the pending mark is touched, so a bad
// name, manifest or file leaves an earlier mark as it was. After that, each way out sets or clears
// the mark.
UploadOutcome projects_upload(std::string_view link_id, const std::string& name, const std::string& manifest_text,
                              const std::string& intent_text, const std::optional<std::string>& content_hash,
                              std::chrono::milliseconds limit) {
    try {
        // The token is not used here; the call only finds out early whether there is one. Only the
        // Auth kind is reworded, other errors pass unchanged.
        auth::access_token();
    } catch (const AppError& e) {
        if (e.kind() == Kind::Auth) throw AppError{Kind::Auth, "sign in first, then analyze a project"};
        throw;
    }
    const auto found = link(link_id);
    const std::string intent = intent_text == "save" ? "save" : "preview";
    // The slug names the archive and the project key, while the platform receives the trimmed name
    // as typed.
    const auto slug = upload_slug(name);
    if (!slug) throw AppError{Kind::Execution, NAME_REFUSED};
    ManifestHead manifest;
    try {
        manifest = read_manifest(manifest_text);
    } catch (const json::ReadError& e) {
        throw AppError{Kind::Execution, fmt::format("the collection manifest is not valid: {}", e.what())};
    }
    const auto folder = link_root(found);
    const auto archive = pack_reviewed(folder, manifest.files);

    // Set after packing and before sending, so if the program ends during the request, the link
    // still shows which digest and stage were under way.
    set_pending(found.id, mark(manifest, intent, std::nullopt));

    // The 36-character UUID loses its four dashes, so the boundary is 7 + 32 = 39 characters,
    // within the 70 that multipart allows.
    auto uuid = sys::random::uuid_v4();
    std::erase(uuid, '-');
    const auto boundary = "quorin-" + uuid;
    std::vector<std::pair<std::string, std::string>> parts{
        {"name", std::string{text::trim(name)}}, {"intent", intent}, {"manifest", manifest_text}};
    // Without a hash the part is left out entirely, not sent empty.
    if (content_hash) parts.emplace_back("contentHash", *content_hash);
    const platform::Platform client;
    auto request = client.authed(platform::Method::Post, "/api/passport/uploads");
    request.headers.push_back({"Content-Type", fmt::format("multipart/form-data; boundary={}", boundary)});
    request.timeout = limit;
    request.body = multipart_body(boundary, archive, parts, fmt::format("{}.zip", *slug));

    sys::http::Response response;
    try {
        // Sent directly instead of through client.send, because a transport failure has to be
        // written to the pending mark before it is reported.
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        const auto text = fmt::format("the upload was interrupted before Quorin answered: {}",
                                      e.timed_out() ? "timed out" : "no connection");
        // The server may or may not have received the upload, so the mark stays, now with the
        // error text.
        set_pending(found.id, mark(manifest, intent, text));
        throw AppError{Kind::Platform, text};
    }

    // A rejected sign-in leaves nothing pending. The throw after check makes sure this branch ends
    // here even if check returns.
    if (response.status == 401) {
        set_pending(found.id, std::nullopt);
        client.check(std::move(response), "upload project");
        throw AppError{Kind::Auth, "sign in again, then analyze the project"};
    }
    auto body = body_json(response.body);
    const auto status = static_cast<std::uint16_t>(response.status);
    if (!response.ok()) {
        const auto refusal = string_member(body, "error").value_or(fmt::format("Quorin answered HTTP {}", status));
        // After a 503 it is open whether the upload took effect, so the mark stays with the error.
        // A 422 is a clear refusal, so the mark is removed.
        if (status >= 500 && status <= 599)
            set_pending(found.id, mark(manifest, intent, refusal));
        else
            set_pending(found.id, std::nullopt);
        // Braced initializers are evaluated left to right, so code and path are read from body
        // before it is moved into the last field.
        return UploadOutcome{false, status, string_member(body, "code"), refusal, string_member(body, "path"),
                             std::move(body)};
    }
    // A preview leaves the baseline, history and last upload alone; only the stage moves on to
    // "previewed".
    if (intent == "preview") {
        set_pending(found.id, mark(manifest, "previewed", std::nullopt));
        return UploadOutcome{true, status, std::nullopt, std::nullopt, std::nullopt, std::move(body)};
    }
    // A save counts only with a projectId. Without one no record or baseline is written, and the
    // "save" mark stays with an explanation.
    const auto project_id = string_member(body, "projectId");
    if (!project_id) {
        set_pending(found.id, mark(manifest, "save", INCOMPLETE_MARK));
        throw AppError{Kind::Platform, "the server's save response was incomplete; saving again is safe"};
    }
    return save_answer(found, manifest, *slug, content_hash, response, std::move(body), *project_id);
}

}  // namespace quorin::projects
