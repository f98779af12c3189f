#include "fake_platform/fixtures_handin.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "sys/digest.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"
#include "sys/zip.hpp"

#include <algorithm>
#include <vector>

namespace quorin::fake::handin_fixtures {

namespace {

using nlohmann::json;

constexpr const char* ID = "([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})";
constexpr const char* ANSWER_NAMES[] = {"ai_use", "next_steps", "risks", "testing", "what_changed"};

std::string attempt_route(const std::string& rest) { return std::string{"/api/eng/attempts/"} + ID + rest; }

// The uploads and submissions; the caller holds the state lock.
json& handin(FakePlatform& platform) {
    auto& s = platform.state()["handin"];
    if (s.is_null()) s = {{"uploads", json::object()}, {"submissions", json::object()}, {"next", 1}};
    return s;
}

// The files storage found in the package, or none when it is no readable ZIP.
std::optional<json> file_list(const std::string& archive) {
    try {
        sys::zip::Reader reader{archive};
        json files = json::array();
        while (auto e = reader.next()) files.push_back({{"path", e->name}, {"size", e->size}});
        return files;
    } catch (const sys::zip::Error&) {
        return std::nullopt;
    }
}

json upload_record(const std::string& id, const json& u) {
    const bool stored = u.contains("stored");
    json record = {
        {"id", id},
        {"status", stored ? u["stored"]["status"] : json("rejected")},
        {"original_filename", u["fileName"]},
        {"byte_size", stored ? u["stored"]["bytes"] : json(nullptr)},
        {"sha256", stored ? u["stored"]["sha256"] : json(nullptr)},
        {"file_list", stored ? u["stored"]["files"] : json::array()},
        {"rejection_code", stored ? u["stored"]["rejection_code"] : json("missing_object")},
        {"rejection_detail", stored ? u["stored"]["rejection_detail"] : json("Nothing arrived in storage.")},
        {"created_at", u["createdAt"]},
    };
    return record;
}

template <typename Answer>
Handler signed_in(FakePlatform& platform, Answer answer) {
    return [&platform, answer](const RecordedRequest& r, const std::smatch& m) {
        if (!auth_fixtures::is_authorized(platform, r)) return Reply::json(401, {{"error", "not signed in"}});
        std::lock_guard lock{platform.state_mutex()};
        return answer(r, m, handin(platform));
    };
}

}  // namespace

json uploads_of(const json& handin, const std::string& attempt) {
    std::vector<std::pair<long long, json>> found;
    if (handin.is_object() && handin.contains("uploads"))
        for (const auto& [id, u] : handin["uploads"].items())
            if (u["attempt"] == attempt) found.emplace_back(u.value("seq", 0LL), upload_record(id, u));
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    json records = json::array();
    for (auto& [seq, record] : found) records.push_back(std::move(record));
    return records;
}

json receipt_of(const json& handin, const std::string& attempt) {
    if (!handin.is_object() || !handin.contains("submissions") || !handin["submissions"].contains(attempt)) return nullptr;
    json receipt = handin["submissions"][attempt];
    receipt.erase("answers");
    receipt["alreadySubmitted"] = false;
    return receipt;
}

void install(FakePlatform& platform) {
    const std::string self = platform.url();

    platform.on("POST", attempt_route("/uploads"),
                signed_in(platform, [self](const RecordedRequest& r, const std::smatch& m, json& s) {
                    const auto body = json::parse(r.body, nullptr, false);
                    if (!body.is_object() || body.size() != 2 || !body.contains("byteSize") ||
                        !body["byteSize"].is_number_unsigned() || !body.contains("fileName") ||
                        !body["fileName"].is_string())
                        return Reply::json(400, {{"error", "byteSize and fileName are required"}});
                    const std::string attempt = m[1];
                    const auto upload_id = sys::random::uuid_v4();
                    const auto seq = s.value("next", 1LL);
                    s["next"] = seq + 1;
                    const auto token = "tok-" + sys::random::uuid_v4();
                    s["uploads"][upload_id] = {{"attempt", attempt},
                                               {"token", token},
                                               {"fileName", body["fileName"]},
                                               {"byteSize", body["byteSize"]},
                                               {"seq", seq},
                                               {"createdAt", sys::time::rfc3339(sys::time::now())}};
                    return Reply::json(200, {{"uploadId", upload_id},
                                             {"signedUrl", self + STORAGE_PREFIX + attempt + "/" + upload_id +
                                                               ".zip?token=" + token}});
                }));

    // Storage: signed by the token alone, with the public key; no sign-in travels here.
    platform.on("PUT", std::string{STORAGE_PREFIX} + ID + "/" + ID + "\\.zip",
                [&platform](const RecordedRequest& r, const std::smatch& m) {
                    if (r.header("apikey") != auth_fixtures::ANON_KEY)
                        return Reply::json(401, {{"error", "Invalid API key"}});
                    std::lock_guard lock{platform.state_mutex()};
                    auto& uploads = handin(platform)["uploads"];
                    const std::string upload_id = m[2];
                    if (!uploads.contains(upload_id) || uploads[upload_id]["attempt"] != m[1].str() ||
                        !r.params.count("token") || uploads[upload_id]["token"] != r.params.at("token"))
                        return Reply::json(403, {{"error", "invalid signature"}});
                    auto& upload = uploads[upload_id];
                    if (r.header("x-upsert") != "false" || r.header("Content-Type") != "application/zip")
                        return Reply::json(400, {{"error", "a package is sent once, as application/zip"}});
                    if (upload.contains("stored")) return Reply::json(409, {{"error", "Duplicate"}});
                    const auto files = file_list(r.body);
                    const bool fits = files && upload["byteSize"] == r.body.size();
                    upload["stored"] = {{"status", fits ? "accepted" : "rejected"},
                                        {"bytes", r.body.size()},
                                        {"sha256", sys::digest::sha256_hex(r.body)},
                                        {"files", files ? *files : json::array()},
                                        {"rejection_code", fits ? json(nullptr) : json("unreadable_package")},
                                        {"rejection_detail", fits ? json(nullptr) : json("The package is no readable ZIP of the announced size.")}};
                    return Reply::json(200, {{"Key", "eng-submissions/" + m[1].str() + "/" + upload_id + ".zip"}});
                });

    platform.on("POST", attempt_route("/uploads/" + std::string{ID} + "/finalize"),
                signed_in(platform, [](const RecordedRequest&, const std::smatch& m, json& s) {
                    const std::string upload_id = m[2];
                    if (!s["uploads"].contains(upload_id) || s["uploads"][upload_id]["attempt"] != m[1].str())
                        return Reply::json(404, {{"error", "Upload not found"}});
                    return Reply::json(200, {{"upload", upload_record(upload_id, s["uploads"][upload_id])}});
                }));

    platform.on("POST", attempt_route("/submit"),
                signed_in(platform, [](const RecordedRequest& r, const std::smatch& m, json& s) {
                    const std::string attempt = m[1];
                    const auto body = json::parse(r.body, nullptr, false);
                    if (!body.is_object() || !body.contains("uploadId") || !body["uploadId"].is_string())
                        return Reply::json(400, {{"error", "uploadId is required"}});
                    for (const auto& [key, value] : body.items()) {
                        const bool answer = std::find(std::begin(ANSWER_NAMES), std::end(ANSWER_NAMES), key) !=
                                            std::end(ANSWER_NAMES);
                        if ((key != "uploadId" && !answer) || !value.is_string())
                            return Reply::json(400, {{"error", "unknown field " + key}});
                    }
                    const auto upload_id = body["uploadId"].get<std::string>();
                    const auto& uploads = s["uploads"];
                    if (!uploads.contains(upload_id) || uploads[upload_id]["attempt"] != attempt ||
                        !uploads[upload_id].contains("stored") || uploads[upload_id]["stored"]["status"] != "accepted")
                        return Reply::json(409, {{"error", "that upload cannot be submitted"}});
                    auto& submissions = s["submissions"];
                    const bool again = submissions.contains(attempt);
                    if (!again) {
                        const auto& stored = uploads[upload_id]["stored"];
                        submissions[attempt] = {{"attemptId", attempt},
                                                {"submissionId", sys::random::uuid_v4()},
                                                {"archiveSha256", stored["sha256"]},
                                                {"archiveBytes", stored["bytes"]},
                                                {"submittedAt", sys::time::rfc3339(sys::time::now())},
                                                {"late", false},
                                                {"processing", "queued"},
                                                {"answers", body}};
                    }
                    json receipt = submissions[attempt];
                    receipt.erase("answers");
                    receipt["alreadySubmitted"] = again;
                    return Reply::json(200, {{"receipt", receipt}});
                }));
}

}  // namespace quorin::fake::handin_fixtures
