#include "fake_platform/fixtures_projects.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_reports.hpp"
#include "sys/digest.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"
#include "sys/zip.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace quorin::fake::projects_fixtures {

namespace {

using nlohmann::json;

constexpr std::uint64_t FILE_LIMIT = 1 << 20;

std::string now() { return sys::time::rfc3339_millis_z(sys::time::now()); }

// The demo candidate's analysed repository: the project whose card and report the
// profile overview shows, so the Reports list holds the same report as the Passport.
// "ownerId" is the fake's own: only that candidate is given the project.
json demo_snapshot() {
    namespace rx = reports_fixtures;
    return {
        {"id", rx::PROJECT_ID},
        {"repoFullName", rx::IMPORTABLE},
        {"sourceKind", "github"},
        {"commitSha", rx::PREVIEW_COMMIT},
        {"revisionRef", "main"},
        {"analyzedAt", "2025-03-01T10:00:00Z"},
        {"status", "complete"},
        {"analysisStatus", "complete"},
        {"coverage", {{"analyzedFiles", 2}, {"totalFiles", 2}}},
        {"findings", 2},
        {"latestReport", {{"id", rx::PROJECT_ID}, {"version", 2}, {"createdAt", "2025-03-01T10:00:00Z"}}},
        {"ownerId", auth_fixtures::CANDIDATE.id},
    };
}

json demo_report_versions() {
    namespace rx = reports_fixtures;
    return json::array({
        {{"id", rx::PROJECT_ID}, {"version", 2}, {"createdAt", "2025-03-01T10:00:00Z"}, {"reason", "New commits analysed"}},
        {{"id", rx::OLDER_ID}, {"version", 1}, {"createdAt", "2025-02-01T10:00:00Z"}, {"reason", "First analysis"}},
    });
}

json& projects(FakePlatform& platform) {
    auto& s = platform.state();
    if (!s.contains("projects")) {
        s["projects"] = {
            {"snapshots", json::array({demo_snapshot()})},
            {"previews", json::array()},
            {"reports", {{reports_fixtures::PROJECT_ID, demo_report_versions()}}},
            {"contexts", json::object()},
            {"jobs", json::array()},
        };
    }
    return s["projects"];
}

// The upload's name as the platform keys uploaded projects: lower case, runs of other
// characters as one "-", no "-" or "." at either end.
std::string slug(const std::string& name) {
    std::string out;
    bool replaced = false;
    for (const unsigned char c : name) {
        const char lower = static_cast<char>(std::tolower(c));
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            out += lower;
            replaced = false;
        } else if (!replaced) {
            out += '-';
            replaced = true;
        }
    }
    const auto first = out.find_first_not_of("-.");
    if (first == std::string::npos) return "project";
    return out.substr(first, out.find_last_not_of("-.") - first + 1);
}

struct Received {
    std::string digest;        // the collection digest over the files in the archive
    std::string content_hash;  // names and contents of the same files
    std::size_t files = 0;
};

// The collection digest computed the platform's way: per file in path order its path,
// NUL, size, NUL, SHA-256 and a line feed, hashed once more.
Received read_archive(const std::string& archive) {
    std::vector<std::pair<std::string, std::string>> files;
    sys::zip::Reader reader{archive};
    while (const auto entry = reader.next()) {
        if (entry->type != sys::zip::Type::File) continue;
        files.emplace_back(entry->name, reader.read(FILE_LIMIT + 1));
    }
    std::sort(files.begin(), files.end());
    std::string lines;
    std::string contents;
    for (const auto& [path, data] : files) {
        const auto hash = sys::digest::sha256_hex(data);
        lines += path + '\0' + std::to_string(data.size()) + '\0' + hash + '\n';
        contents += path + '\0' + hash + '\n';
    }
    return {sys::digest::sha256_hex(lines), sys::digest::sha256_hex(contents), files.size()};
}

// A part of the form exactly as sent, or empty.
std::string part(const RecordedRequest& r, const char* name) {
    const auto* p = r.form_part(name);
    return p ? p->content : std::string{};
}

json snapshot_for(json& state, const std::string& id) {
    for (const auto& s : state["snapshots"])
        if (s.value("id", std::string{}) == id) return s;
    return nullptr;
}

// POST /api/passport/uploads (multipart: name, intent, manifest, contentHash, file).
Reply upload(FakePlatform& platform, const RecordedRequest& r) {
    if (!r.form_part("file")) return Reply::json(400, {{"code", "bad_upload"}, {"error", "the upload has no archive"}});
    Received received;
    try {
        received = read_archive(part(r, "file"));
    } catch (const sys::zip::Error&) {
        return Reply::json(400, {{"code", "bad_archive"}, {"error", "the archive could not be read"}});
    }
    const auto manifest = json::parse(part(r, "manifest"), nullptr, false);
    if (!manifest.is_object()) return Reply::json(400, {{"code", "manifest_mismatch"}, {"error", "the manifest is not JSON"}});
    const auto intent = part(r, "intent");

    std::lock_guard lock{platform.state_mutex()};
    auto& state = projects(platform);
    if (intent != "save") {
        state["previews"].push_back(received.content_hash);
        return Reply::json(200, {{"collect", {{"digest", received.digest}, {"files", received.files}}},
                                 {"preview", {{"contentHash", received.content_hash}}}});
    }
    const auto& previews = state["previews"];
    const auto content_hash = part(r, "contentHash");
    if (content_hash != received.content_hash ||
        std::find(previews.begin(), previews.end(), json(content_hash)) == previews.end())
        return Reply::json(409, {{"code", "preview_mismatch"}, {"error", "These files are not the ones that were previewed."}});

    for (const auto& s : state["snapshots"]) {
        if (s.value("commitSha", std::string{}) == content_hash)
            return Reply::json(200, {{"projectId", s["id"]}, {"reusedExistingVersion", true},
                                     {"collect", {{"digest", received.digest}}}});
    }
    const auto id = sys::random::uuid_v4();
    const auto report_id = sys::random::uuid_v4();
    const auto at = now();
    state["snapshots"].push_back({
        {"id", id},
        {"repoFullName", "upload/" + slug(part(r, "name"))},
        {"sourceKind", "upload"},
        {"commitSha", content_hash},
        {"revisionRef", nullptr},
        {"analyzedAt", at},
        {"status", "complete"},
        {"analysisStatus", "complete"},
        {"coverage", {{"analyzedFiles", received.files}, {"totalFiles", received.files}}},
        {"findings", 0},
        {"latestReport", {{"id", report_id}, {"version", 1}, {"createdAt", at}}},
    });
    state["reports"][id] = json::array({{{"id", report_id}, {"version", 1}, {"createdAt", at}, {"reason", "First analysis"}}});
    return Reply::json(200, {{"projectId", id}, {"reusedExistingVersion", false}, {"collect", {{"digest", received.digest}}}});
}

Reply report_versions(FakePlatform& platform, const RecordedRequest& r) {
    const auto id = r.params.count("projectId") ? r.params.at("projectId") : std::string{};
    std::lock_guard lock{platform.state_mutex()};
    auto& state = projects(platform);
    const auto versions = state["reports"].contains(id) ? state["reports"][id] : json::array();
    json answer = {{"versions", versions}, {"stale", false}};
    if (!versions.empty()) answer["latest"] = {{"id", versions.front()["id"]}};
    return Reply::json(200, answer);
}

json& context(json& state, const std::string& id) {
    auto& contexts = state["contexts"];
    if (!contexts.contains(id)) {
        contexts[id] = {
            {"version", 1},         {"relationship", "unspecified"}, {"problem", ""},        {"workedOn", ""},
            {"inherited", ""},      {"collaboration", "solo"},       {"collaborationNote", ""}, {"constraintsFaced", ""},
            {"checkedHow", ""},     {"results", ""},                 {"improvements", ""},   {"evidenceRefs", json::array()},
        };
    }
    return contexts[id];
}

Reply read_context(FakePlatform& platform, const RecordedRequest& r) {
    const auto id = r.params.count("projectId") ? r.params.at("projectId") : std::string{};
    std::lock_guard lock{platform.state_mutex()};
    auto& state = projects(platform);
    if (snapshot_for(state, id).is_null()) return Reply::json(404, {{"error", "project not found"}});
    return Reply::json(200, {{"contribution", context(state, id)}});
}

// PUT /api/passport/context: saved only against the version it was read at.
Reply save_context(FakePlatform& platform, const RecordedRequest& r) {
    const auto body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.value("projectId", json()).is_string() || !body.value("expectedVersion", json()).is_number_unsigned() ||
        !body.value("contribution", json()).is_object())
        return Reply::json(400, {{"error", "projectId, expectedVersion and contribution are required"}});
    std::lock_guard lock{platform.state_mutex()};
    auto& state = projects(platform);
    const auto id = body["projectId"].get<std::string>();
    if (snapshot_for(state, id).is_null()) return Reply::json(404, {{"error", "project not found"}});
    auto& stored = context(state, id);
    if (body["expectedVersion"] != stored["version"])
        return Reply::json(409, {{"error", "This description was changed elsewhere."}, {"current", stored}});
    for (const auto& [key, value] : body["contribution"].items())
        if (key != "version") stored[key] = value;
    stored["version"] = stored["version"].get<std::uint64_t>() + 1;
    return Reply::json(200, {{"ok", true}, {"contribution", stored}});
}

Reply import_action(FakePlatform& platform, const RecordedRequest& r, const std::smatch& m) {
    const auto body = json::parse(r.body, nullptr, false);
    const auto action = body.is_object() ? body.value("action", std::string{}) : std::string{};
    std::lock_guard lock{platform.state_mutex()};
    for (auto& job : projects(platform)["jobs"]) {
        if (job.value("id", std::string{}) != m[1].str()) continue;
        job["state"] = "queued";
        job["error"] = nullptr;
        job["needsWorker"] = false;
        return Reply::json(200, {{"ok", true}, {"job", job}, {"action", action}});
    }
    return Reply::json(404, {{"error", "import not found"}});
}

}  // namespace

void install(FakePlatform& platform) {
    const auto route = [&platform](const char* method, const char* pattern, auto answer) {
        platform.on(method, pattern,
                    auth_fixtures::authorized(platform, [&platform, answer](const RecordedRequest& r, const std::smatch& m) {
                        return answer(platform, r, m);
                    }));
    };
    route("GET", "/api/passport/projects", [](FakePlatform& p, const RecordedRequest& r, const std::smatch&) {
        const auto user = auth_fixtures::user_of(p, r);
        std::lock_guard lock{p.state_mutex()};
        json listed = json::array();
        for (auto s : projects(p)["snapshots"]) {
            if (s.contains("ownerId") && s["ownerId"] != user) continue;
            s.erase("ownerId");
            listed.push_back(std::move(s));
        }
        return Reply::json(200, {{"projects", listed}});
    });
    route("POST", "/api/passport/uploads",
          [](FakePlatform& p, const RecordedRequest& r, const std::smatch&) { return upload(p, r); });
    route("GET", "/api/passport/capability-reports",
          [](FakePlatform& p, const RecordedRequest& r, const std::smatch&) { return report_versions(p, r); });
    route("GET", "/api/passport/context",
          [](FakePlatform& p, const RecordedRequest& r, const std::smatch&) { return read_context(p, r); });
    route("PUT", "/api/passport/context",
          [](FakePlatform& p, const RecordedRequest& r, const std::smatch&) { return save_context(p, r); });
    route("GET", "/api/passport/imports", [](FakePlatform& p, const RecordedRequest&, const std::smatch&) {
        std::lock_guard lock{p.state_mutex()};
        return Reply::json(200, {{"jobs", projects(p)["jobs"]}});
    });
    route("POST", "/api/passport/imports/([^/]+)", import_action);
    route("GET", "/api/integrations/github/status", [](FakePlatform&, const RecordedRequest&, const std::smatch&) {
        return Reply::json(200, {{"connected", true}, {"accountLogin", "analee"}, {"repositoriesConnected", 2}});
    });
}

}  // namespace quorin::fake::projects_fixtures
