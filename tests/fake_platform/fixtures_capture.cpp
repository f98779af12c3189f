/*
 * Builds JSON replies for bug reports and for session cards, and install binds them to three
 * routes, each wrapped by auth_fixtures::authorized. The report handlers share one array in the
 * platform state: reports() creates it on first use, and both callers hold state_mutex while they
 * use the reference it returns. The cards come from constants, so their handler takes no lock.
 */
#include "fake_platform/fixtures_capture.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "sys/random.hpp"

#include <string>

namespace quorin::fake::capture_fixtures {

namespace {

using nlohmann::json;

// Filed earlier on the website, so the list is not empty before the first report.
json& reports(FakePlatform& platform) {
    // The returned reference points into the shared state, so it must not be used after the caller
    // releases state_mutex.
    auto& s = platform.state();
    if (!s.contains("bugReports"))
        s["bugReports"] = json::array({{{"id", "b7e0c3d1-2f4a-4b6c-8d9e-0a1b2c3d4e5f"},
                                        {"reference", "BUG-1001"},
                                        {"surface", "web"},
                                        {"severity", "annoying"},
                                        {"status", "triaged"},
                                        {"description", "The report page scrolls back to the top after a note."},
                                        {"hasScreenshot", false},
                                        {"createdAt", "2025-03-02T09:15:00Z"}}});
    return s["bugReports"];
}

Reply file_report(FakePlatform& platform, const RecordedRequest& r) {
    const auto body = json::parse(r.body, nullptr, false);
    // A body that fails to parse comes back as a discarded value, not an exception. The is_object
    // test has to run first because value() throws on a non-object; a missing field falls back to
    // null, which is not a string and so gives the 400.
    if (!body.is_object() || !body.value("description", json()).is_string() || !body.value("severity", json()).is_string())
        return Reply::json(400, {{"error", "description and severity are required"}});
    std::lock_guard lock{platform.state_mutex()};
    auto& list = reports(platform);
    // Counts the list before the insert: with the one seeded report in it, the first filed report
    // becomes BUG-1002 and the next BUG-1003. Count and insert happen under one lock, so two
    // requests cannot get the same number.
    const auto reference = "BUG-" + std::to_string(1001 + list.size());
    // The screenshot itself is not kept, just whether its key was sent.
    const json report{{"id", sys::random::uuid_v4()},
                      {"reference", reference},
                      {"surface", body.value("surface", "")},
                      {"severity", body["severity"]},
                      {"status", "new"},
                      {"description", body["description"]},
                      {"hasScreenshot", body.contains("screenshotBase64")},
                      {"createdAt", "2025-03-04T12:00:00Z"}};
    // createdAt is the same constant for filed reports, so their order comes from the position
    // alone.
    list.insert(list.begin(), report);
    return Reply::json(201, {{"id", report["id"]}, {"reference", reference}, {"createdAt", report["createdAt"]}});
}

}  // namespace

// One observed card with a cited claim, and one abstained card with no claims and an abstention
// text in place of a note.
json session_cards() {
    return {
        {"sessionCards",
         {{"cards",
           {{{"key", "tools_used"},
             {"title", "Tools the agent used"},
             {"status", "observed"},
             {"claims",
              {{{"text", "Ran `npm test` twice before editing `src/ledger.ts`."},
                {"citations",
                 {{{"eventId", "ev-0007"}, {"at", "2025-03-03T10:02:11Z"}, {"kind", "tool_call"}},
                  {{"eventId", "ev-0012"}, {"at", "2025-03-03T10:05:40Z"}, {"kind", "tool_call"}}}}}}},
             {"note", ""}},
            {{"key", "review"},
             {"title", "How the candidate reviewed the changes"},
             {"status", "abstained"},
             {"claims", json::array()},
             {"abstention", "No review events were recorded."}}}},
          {"abstainLead", "Not enough recorded evidence:"},
          {"narrative", {{"note", "Written from recorded events only."}}},
          {"doesNotEstablish", {"Whether work outside the recorded folder used AI."}},
          {"inputHash", "3f1e9c0a"}}},
        {"snapshot", {{"status", "stored"}, {"generatedAt", "2025-03-03T11:00:00Z"}, {"eventCount", 42}}},
        {"note", ""},
    };
}

void install(FakePlatform& platform) {
    platform.on("GET", "/api/bug-reports",
                auth_fixtures::authorized(platform, [&platform](const RecordedRequest&, const std::smatch&) {
                    std::lock_guard lock{platform.state_mutex()};
                    return Reply::json(200, {{"reports", reports(platform)}});
                }));
    platform.on("POST", "/api/bug-reports",
                auth_fixtures::authorized(platform, [&platform](const RecordedRequest& r, const std::smatch&) {
                    return file_report(platform, r);
                }));
    platform.on("GET", "/api/capture/sessions/([^/]+)/cards",
                auth_fixtures::authorized(platform, [](const RecordedRequest&, const std::smatch& m) {
                    if (m[1] != CARDS_SESSION_ID) return Reply::json(404, {{"error", "capture session not found"}});
                    return Reply::json(200, session_cards());
                }));
}

}  // namespace quorin::fake::capture_fixtures
