#include "fake_platform/fixtures_reports.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_eng.hpp"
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

std::vector<std::string> cited_excerpt() {
    std::vector<std::string> lines;
    const auto text = cited_lines();
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// The analysed versions of the ledger project, newest first.
struct Version {
    const char* id;
    const char* commit;
    const char* analyzed_at;
};
constexpr Version VERSIONS[] = {
    {PROJECT_ID, PREVIEW_COMMIT, "2025-03-01T10:00:00Z"},
    {OLDER_ID, "1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d", "2025-02-01T10:00:00Z"},
    {OLDEST_ID, "9f8e7d6c5b4a39281706f5e4d3c2b1a098f7e6d5", "2025-01-10T10:00:00Z"},
};

const Version* version_of(const std::string& id) {
    for (const auto& v : VERSIONS)
        if (id == v.id) return &v;
    return nullptr;
}

// Only the latest version found the narrowed test finding.
bool has_newer_finding(const std::string& id) { return id == PROJECT_ID || id == FOREIGN_ID; }

json posting_finding() {
    return {{"id", FINDING_ID},
            {"claim", "Posts both sides of every transfer."},
            {"path", CITED_PATH},
            {"startLine", CITED_START},
            {"endLine", CITED_END},
            {"methodLabel", "Read from code"},
            {"areaLabel", "Storage"},
            {"status", "inspected"},
            {"narrowedBecause", json::array()},
            {"excerpt", cited_excerpt()},
            {"limitations", {"Reading the code does not show how it behaves under load."}},
            {"citedSha256", sys::digest::sha256_hex(cited_lines())},
            {"fileBlobSha", blob_id(CITED_FILE)},
            {"evidence",
             {{{"path", CITED_PATH},
               {"startLine", CITED_START},
               {"endLine", CITED_END},
               {"sha256", sys::digest::sha256_hex(cited_lines())},
               {"fileBlobSha", blob_id(CITED_FILE)}}}}};
}

json test_finding() {
    const std::vector<std::string> excerpt{"func TestPost(t *testing.T) {", "", "\tif err := Post(a, b, 100); err != nil {"};
    return {{"id", NEWER_FINDING_ID},
            {"claim", "Tests the posting of a transfer."},
            {"path", "ledger/post_test.go"},
            {"startLine", 5},
            {"endLine", 7},
            {"methodLabel", "Read from tests"},
            {"areaLabel", "Testing"},
            {"status", "narrowed"},
            {"narrowedBecause", {"Only the success path is tested."}},
            {"excerpt", excerpt},
            {"limitations", json::array()},
            {"citedSha256", std::string(64, '0')},
            {"fileBlobSha", nullptr}};
}

// A finding as a comparison shows it.
json compared(const json& finding) {
    json out;
    for (const char* key : {"id", "claim", "areaLabel", "path", "startLine", "endLine"}) out[key] = finding[key];
    return out;
}

const char* kind_label(const std::string& kind) {
    if (kind == "inaccurate") return "Marked inaccurate by the engineer";
    if (kind == "correction") return "Correction proposed by the engineer";
    return "Engineer context";
}

json& notes(FakePlatform& platform) {
    auto& s = platform.state();
    if (!s.contains("reportNotes")) s["reportNotes"] = json::array();
    return s["reportNotes"];
}

using Answer = Reply (*)(FakePlatform&, const RecordedRequest&, const std::smatch&);

bool is_report(const std::string& id) { return version_of(id) != nullptr || id == FOREIGN_ID; }

Reply read_report(FakePlatform& platform, const RecordedRequest&, const std::smatch& m) {
    if (!is_report(m[1])) return Reply::json(404, {{"error", "report not found"}});
    auto body = report(m[1]);
    std::lock_guard lock{platform.state_mutex()};
    body["notes"] = notes(platform);
    return Reply::json(200, {{"report", body}});
}

Reply ask(FakePlatform&, const RecordedRequest& r, const std::smatch& m) {
    if (!is_report(m[1])) return Reply::json(404, {{"error", "report not found"}});
    const auto body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.value("question", json()).is_string() || !body.value("history", json()).is_array())
        return Reply::json(400, {{"error", "question and history are required"}});
    return Reply::json(200, {{"answer", "The posting code moves money through transfer() [1], in the lines of post.go [2]."},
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
    const auto finding = body.is_object() ? body.value("findingId", "") : "";
    if (finding != FINDING_ID && finding != NEWER_FINDING_ID) return Reply::json(422, {{"error", "unknown finding"}});
    const auto kind = body.value("kind", "");
    const json note{{"id", sys::random::uuid_v4()},
                    {"findingId", finding},
                    {"kind", kind},
                    {"kindLabel", kind_label(kind)},
                    {"reason", body.value("reason", "")},
                    {"text", body.value("reason", "")},
                    {"proposedInterpretation", body.value("proposedInterpretation", "")},
                    {"status", "open"},
                    {"resolutionNote", ""},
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

// The earlier version is the base and the later one the target, whichever is asked from.
Reply compare(FakePlatform&, const RecordedRequest& r, const std::smatch& m) {
    if (!is_report(m[1])) return Reply::json(404, {{"error", "report not found"}});
    const auto other = r.params.count("with") ? r.params.at("with") : std::string{};
    if (other == FOREIGN_ID || m[1] == FOREIGN_ID) return Reply::json(200, {{"compare", nullptr}});
    if (!is_report(other)) return Reply::json(404, {{"error", "report not found"}});
    const auto* asked = version_of(m[1]);
    const auto* with = version_of(other);
    const bool asked_later = std::string{asked->analyzed_at} > with->analyzed_at;
    const auto* base = asked_later ? with : asked;
    const auto* target = asked_later ? asked : with;
    const auto side = [](const Version* v) { return json{{"id", v->id}, {"commitSha", v->commit}, {"analyzedAt", v->analyzed_at}}; };
    json added = json::array();
    json removed = json::array();
    if (has_newer_finding(target->id) && !has_newer_finding(base->id)) added.push_back(compared(test_finding()));
    if (has_newer_finding(base->id) && !has_newer_finding(target->id)) removed.push_back(compared(test_finding()));
    return Reply::json(200, {{"compare",
                              {{"base", side(base)},
                               {"target", side(target)},
                               {"added", added},
                               {"removed", removed},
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
          // The second link is no web address, so the interface shows it as text.
          {"links", {{{"label", "Site"}, {"url", "https://example.invalid/ana"}}, {{"label", "Notes"}, {"url", "javascript:alert(1)"}}}},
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
                         {"revisionRef", "main"}, {"analyzedAt", "2025-03-01T10:00:00Z"}, {"current", true}}},
           {"revisions",
            {{{"snapshotId", PROJECT_ID}, {"commitSha", PREVIEW_COMMIT}, {"shortSha", "4b825dc"}, {"current", true}},
             {{"snapshotId", OLDER_ID}, {"commitSha", "1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d"}, {"shortSha", "1a2b3c4"},
              {"current", false}}}},
           {"url", "https://example.invalid/analee/ledger"},
           {"latestReport", {{"id", PROJECT_ID}, {"version", 2}, {"createdAt", "2025-03-01T10:00:00Z"}}}}}},
        {"workSamples",
         {{{"id", "ws-1"},
           {"attemptId", eng_fixtures::REPORTED_ID},
           {"title", "Orders service refunds"},
           {"summary", "Refunds for partly shipped orders."},
           {"checks", {"Public tests pass", "Handles partial refunds", "Keeps the ledger balanced", "Explains the retry", "Logs refunds"}},
           {"releasedAt", "2025-02-03T10:00:00Z"},
           {"status", "Released"},
           {"tone", "success"}}}},
        {"evaluations",
         {{"items",
           {{{"id", "ev-1"}, {"title", "Orders service refunds"}, {"status", "Submitted"}, {"tone", "pending"},
             {"organization", "Acme Retail"}, {"kind", "Simulation"}, {"receipt", "R-2041"}, {"completedAt", "2025-02-01T10:45:00Z"}}}},
          {"released", 0},
          {"unreleased", 1}}},
        {"activity", {{{"id", "act-1"}, {"kind", "analysis"}, {"title", "ledger analysed"},
                       {"occurredAt", "2025-03-01T10:00:00Z"}}}},
    };
}

json report() { return report(PROJECT_ID); }

json report(const std::string& version_id) {
    const auto* version = version_of(version_id);
    json findings = json::array({posting_finding()});
    json group_ids = json::array({FINDING_ID});
    if (has_newer_finding(version_id)) {
        findings.push_back(test_finding());
        group_ids.push_back(NEWER_FINDING_ID);
    }
    json versions = json::array();
    if (version) {
        for (const auto& v : VERSIONS)
            versions.push_back({{"id", v.id},
                                {"commitSha", v.commit},
                                {"analyzedAt", v.analyzed_at},
                                {"findings", has_newer_finding(v.id) ? 2 : 1},
                                {"version", 3 - (&v - VERSIONS)}});
    } else {
        versions.push_back({{"id", version_id}, {"commitSha", PREVIEW_COMMIT}, {"analyzedAt", "2025-03-01T10:00:00Z"}, {"findings", 2}});
    }
    return {
        {"project",
         {{"id", version_id},
          {"repoFullName", version ? IMPORTABLE : "analee/wallet"},
          {"commitSha", version ? version->commit : PREVIEW_COMMIT},
          {"revisionRef", "main"},
          {"analyzedAt", version ? version->analyzed_at : "2025-03-01T10:00:00Z"},
          {"sourceKind", "github"},
          {"isLatest", !version || version_id == PROJECT_ID},
          {"latestId", version ? PROJECT_ID : version_id.c_str()},
          {"coverageLine", "Read 14 Go files at this revision; tests were read, not run."}}},
        {"overview", {"A double-entry ledger whose postings keep both sides of every transfer."}},
        {"findings", findings},
        {"groups", {{{"key", "storage"}, {"label", "Transactional storage"}, {"findingIds", group_ids}}}},
        {"notes", json::array()},
        {"notEvaluated", {"How the ledger behaves under concurrent postings."}},
        {"limitations", {"Only the default branch was read."}},
        {"execution",
         {{"notes", {"No tests were run by Quorin."}},
          {"reported", {{{"id", "rr-1"}, {"summary", "go test ./... passed"}, {"via", "the command line"}, {"at", "2025-03-01T09:30:00Z"}}}}}},
        {"contribution", {{"stated", false}, {"relationship", ""}, {"collaboration", ""}, {"lines", json::array()}}},
        {"decisions", {{{"id", "d-1"}, {"title", "Money as integer cents."}, {"choice", "Avoids rounding in sums."}}}},
        {"requirements",
         {{{"id", "req-1"}, {"role", "Backend engineer"}, {"label", "Designs transactional storage"}, {"coverage", "supports"},
           {"coverageLabel", "Supported"}, {"why", "The posting code keeps both sides together."}, {"whatWouldCount", ""}},
          {{"id", "req-2"}, {"role", "Backend engineer"}, {"label", "concurrency control"}, {"coverage", "insufficient_evidence"},
           {"coverageLabel", "Not enough evidence"}, {"why", ""}, {"whatWouldCount", "A test that posts from two goroutines."}},
          {{"id", "req-3"}, {"role", "Backend engineer"}, {"label", "On-call experience"}, {"coverage", "not_assessed"},
           {"coverageLabel", "Not assessed"}, {"why", ""}, {"whatWouldCount", ""}}}},
        {"nextSteps",
         {{{"id", "ns-1"},
           {"title", "Test the failure path"},
           {"observation", "Only a successful posting is tested."},
           {"nextStep", "Add a test where the second side fails."},
           {"limit", "A test shows behaviour in the test, not in production."},
           {"evidenceIds", {FINDING_ID}},
           {"action", {{"kind", "open_finding"}, {"findingId", FINDING_ID}, {"label", "Show the posting code"}}}},
          {{"id", "ns-2"},
           {"title", "Say what you wrote"},
           {"observation", "The report cannot tell which parts are yours."},
           {"nextStep", "Add a statement of your contribution."},
           {"limit", ""},
           {"evidenceIds", json::array()},
           {"action", {{"kind", "add_statement"}, {"label", "Add a statement"}}}},
          {{"id", "ns-3"},
           {"title", "Measure a posting"},
           {"observation", "No timing was recorded."},
           {"nextStep", "Time a thousand postings."},
           {"limit", ""},
           {"evidenceIds", json::array()},
           {"action", {{"kind", "measure"}, {"label", "How to measure"}, {"detail", "Run go test -bench=Post ./ledger."}}}}}},
        {"versions", versions},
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
