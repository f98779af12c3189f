#include "fake_platform/fixtures_reports.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "sys/digest.hpp"
#include "sys/random.hpp"

#include <string>
#include <vector>

namespace quorin::fake::reports_fixtures {

namespace {

using nlohmann::json;

// The cited lines as the report hashed them: joined with "\n".
std::string cited_lines() {
    const std::string file = CITED_FILE;
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = file.find('\n', start);
        lines.push_back(file.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string out;
    for (unsigned line = CITED_START; line <= CITED_END; ++line) out += (line == CITED_START ? "" : "\n") + lines[line - 1];
    return out;
}

std::string blob_id(const std::string& bytes) {
    return sys::digest::sha1_hex("blob " + std::to_string(bytes.size()) + std::string(1, '\0') + bytes);
}

json& notes(FakePlatform& platform) {
    auto& s = platform.state();
    if (!s.contains("reportNotes")) s["reportNotes"] = json::array();
    return s["reportNotes"];
}

using Answer = Reply (*)(FakePlatform&, const RecordedRequest&, const std::smatch&);

bool is_report(const std::string& id) { return id == PROJECT_ID || id == OLDER_ID || id == FOREIGN_ID; }

Reply read_report(FakePlatform& platform, const RecordedRequest&, const std::smatch& m) {
    if (!is_report(m[1])) return Reply::json(404, {{"error", "report not found"}});
    auto body = report();
    std::lock_guard lock{platform.state_mutex()};
    body["notes"] = notes(platform);
    return Reply::json(200, {{"report", body}});
}

Reply ask(FakePlatform&, const RecordedRequest& r, const std::smatch& m) {
    if (!is_report(m[1])) return Reply::json(404, {{"error", "report not found"}});
    const auto body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.value("question", json()).is_string() || !body.value("history", json()).is_array())
        return Reply::json(400, {{"error", "question and history are required"}});
    return Reply::json(200, {{"answer", "The posting code moves money through transfer(), cited below."},
                             {"citations",
                              {{{"id", FINDING_ID}, {"kind", "finding"}},
                               {{"id", "c1"}, {"kind", "file"}, {"path", CITED_PATH}, {"startLine", CITED_START},
                                {"endLine", CITED_END}}}},
                             {"insufficientEvidence", false},
                             {"refused", false},
                             {"droppedCitations", 0}});
}

Reply add_note(FakePlatform& platform, const RecordedRequest& r, const std::smatch&) {
    const auto body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || body.value("findingId", "") != FINDING_ID) return Reply::json(422, {{"error", "unknown finding"}});
    const json note{{"id", sys::random::uuid_v4()},
                    {"findingId", body["findingId"]},
                    {"kind", body.value("kind", "")},
                    {"reason", body.value("reason", "")},
                    {"proposedInterpretation", body.value("proposedInterpretation", "")},
                    {"createdAt", "2025-03-05T09:00:00Z"},
                    {"withdrawnAt", nullptr}};
    std::lock_guard lock{platform.state_mutex()};
    notes(platform).push_back(note);
    return Reply::json(201, {{"note", note}});
}

Reply withdraw_note(FakePlatform& platform, const RecordedRequest& r, const std::smatch&) {
    const auto body = json::parse(r.body, nullptr, false);
    const auto id = body.is_object() ? body.value("id", "") : "";
    std::lock_guard lock{platform.state_mutex()};
    for (auto& note : notes(platform)) {
        if (note["id"] == id) {
            note["withdrawnAt"] = "2025-03-05T10:00:00Z";
            return Reply::json(200, {{"ok", true}});
        }
    }
    return Reply::json(404, {{"error", "note not found"}});
}

Reply compare(FakePlatform&, const RecordedRequest& r, const std::smatch& m) {
    if (!is_report(m[1])) return Reply::json(404, {{"error", "report not found"}});
    const auto other = r.params.count("with") ? r.params.at("with") : std::string{};
    if (other == FOREIGN_ID || m[1] == FOREIGN_ID) return Reply::json(200, {{"compare", nullptr}});
    if (!is_report(other)) return Reply::json(404, {{"error", "report not found"}});
    return Reply::json(200, {{"compare",
                              {{"base", {{"id", other}, {"commitSha", "1111111"}, {"analyzedAt", "2025-02-01T10:00:00Z"}}},
                               {"target", {{"id", std::string{m[1]}}, {"commitSha", PREVIEW_COMMIT}, {"analyzedAt", "2025-03-01T10:00:00Z"}}},
                               {"added", json::array()},
                               {"removed", json::array()},
                               {"changed", json::array()},
                               {"unchanged", 1}}}});
}

Reply preview(FakePlatform&, const RecordedRequest& r, const std::smatch&) {
    const auto body = json::parse(r.body, nullptr, false);
    const auto input = body.is_object() ? body.value("input", "") : "";
    if (input != IMPORTABLE) return Reply::json(404, {{"error", "GitHub has no repository " + input + " you can read."}});
    return Reply::json(200, {{"preview",
                              {{"repository", IMPORTABLE}, {"commitSha", PREVIEW_COMMIT}, {"revisionRef", "main"},
                               {"defaultBranch", "main"}}}});
}

Reply start_import(FakePlatform&, const RecordedRequest& r, const std::smatch&) {
    const auto body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || body.value("commitSha", "") != PREVIEW_COMMIT)
        return Reply::json(422, {{"error", "the preview is out of date; add the repository again"}});
    return Reply::json(202, {{"import", {{"id", sys::random::uuid_v4()}, {"repository", body["repository"]}, {"state", "queued"}}}});
}

}  // namespace

json profile_overview() {
    return {
        {"schema", "quorin.desktop-profile.v1"},
        {"identity",
         {{"displayName", "Ana Lee"},
          {"handle", "analee"},
          {"headline", "Backend engineer"},
          {"chips", {{{"kind", "specialty"}, {"label", "Payments"}}}},
          {"focusChosen", true},
          {"focusBasis", "self"},
          {"focusBasisLabel", "chosen by you"},
          {"bio", "I build ledgers."},
          {"location", "Lisbon"},
          {"links", {{{"label", "Site"}, {"url", "https://example.invalid/ana"}}}},
          {"accounts", {{{"label", "GitHub analee"}}}}}},
        {"visibility", {{"publicAddress", nullptr}, {"liveShares", 1}}},
        {"stats", {{"projects", 1}, {"findings", 2}, {"languages", {"Go"}}, {"evaluations", 0}}},
        {"technologyNote", "From analysed projects."},
        {"strengths", {{{"label", "Transactional storage"}, {"findings", 2}}}},
        {"capabilities",
         {{{"id", "cap-storage"},
           {"label", "Designs transactional storage"},
           {"coverage", "supports"},
           {"coverageLabel", "Supported"},
           {"linked", 2},
           {"examples", {{{"title", "Double-entry posting"}, {"project", "ledger"}, {"findingId", FINDING_ID},
                          {"method", "static"}, {"methodLabel", "Read from code"}}}}}}},
        {"projects",
         {{{"key", "analee/ledger"},
           {"snapshotId", PROJECT_ID},
           {"title", "ledger"},
           {"repository", IMPORTABLE},
           {"language", "Go"},
           {"summary", "A double-entry ledger."},
           {"findings", 2},
           {"top", {{{"title", "Double-entry posting"}, {"findingId", FINDING_ID}, {"method", "static"},
                     {"methodLabel", "Read from code"}}}},
           {"status", {{"label", "Analysed"}, {"tone", "success"}}},
           {"revision", {{"snapshotId", PROJECT_ID}, {"commitSha", PREVIEW_COMMIT}, {"shortSha", "4b825dc"},
                         {"revisionRef", "main"}, {"current", true}}},
           {"latestReport", {{"id", PROJECT_ID}, {"version", 2}, {"createdAt", "2025-03-01T10:00:00Z"}}}}}},
        {"workSamples", json::array()},
        {"evaluations", {{"items", json::array()}, {"released", 0}, {"unreleased", 0}}},
        {"activity", {{{"id", "act-1"}, {"kind", "analysis"}, {"title", "ledger analysed"},
                       {"occurredAt", "2025-03-01T10:00:00Z"}}}},
    };
}

json report() {
    return {
        {"project", {{"id", PROJECT_ID}, {"repoFullName", IMPORTABLE}, {"commitSha", PREVIEW_COMMIT}}},
        {"overview", {{"summary", "A double-entry ledger with tests."}}},
        {"findings",
         {{{"id", FINDING_ID},
           {"claim", "Posts both sides of every transfer."},
           {"evidence",
            {{{"path", CITED_PATH},
              {"startLine", CITED_START},
              {"endLine", CITED_END},
              {"sha256", sys::digest::sha256_hex(cited_lines())},
              {"fileBlobSha", blob_id(CITED_FILE)}}}}}}},
        {"notes", json::array()},
        {"versions", {{{"id", PROJECT_ID}, {"version", 2}}, {{"id", OLDER_ID}, {"version", 1}}}},
    };
}

void install(FakePlatform& platform) {
    const auto route = [&platform](const char* method, const char* pattern, Answer answer) {
        platform.on(method, pattern,
                    auth_fixtures::authorized(platform, [&platform, answer](const RecordedRequest& r, const std::smatch& m) {
                        return answer(platform, r, m);
                    }));
    };
    route("GET", "/api/profile/overview",
          [](FakePlatform&, const RecordedRequest&, const std::smatch&) { return Reply::json(200, profile_overview()); });
    route("POST", "/api/passport/github", preview);
    route("POST", "/api/passport/imports", start_import);
    route("GET", "/api/passport/projects/([^/]+)/report", read_report);
    route("POST", "/api/passport/projects/([^/]+)/ask", ask);
    route("GET", "/api/passport/projects/([^/]+)/compare", compare);
    route("POST", "/api/passport/corrections", add_note);
    route("PATCH", "/api/passport/corrections", withdraw_note);
}

}  // namespace quorin::fake::reports_fixtures
