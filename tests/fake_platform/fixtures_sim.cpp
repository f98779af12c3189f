#include "fake_platform/fixtures_sim.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "sys/digest.hpp"

namespace quorin::fake::sim_fixtures {

namespace {

using nlohmann::ordered_json;

const char* const README = "# Checkout service\n\nRun the tests with `python3 -m unittest discover -s tests`.\n";
const char* const CHECKOUT = R"(def total_cents(items):
    """Sum of price * quantity for every line of the basket."""
    return sum(item["price_cents"] * item["quantity"] for item in items)
)";
const char* const TEST_CHECKOUT = R"(import sys
import unittest

sys.path.insert(0, "src")
from checkout import total_cents


class TotalTest(unittest.TestCase):
    def test_sums_lines(self):
        self.assertEqual(total_cents([{"price_cents": 250, "quantity": 2}]), 500)


if __name__ == "__main__":
    unittest.main()
)";

ordered_json package() {
    ordered_json files = ordered_json::object();
    files["README.md"] = README;
    files["src/checkout.py"] = CHECKOUT;
    files["tests/test_checkout.py"] = TEST_CHECKOUT;
    ordered_json manifest = ordered_json::object();
    for (const auto& [path, content] : files.items()) manifest[path] = sys::digest::sha256_hex(content.get<std::string>());
    ordered_json p;
    p["scenarioId"] = "checkout-latency";
    p["scenarioVersion"] = "3";
    p["label"] = "Checkout service";
    p["testCommand"] = {"python3", "-m", "unittest", "discover", "-s", "tests"};
    p["execution"] = "local";
    p["files"] = files;
    p["manifest"] = manifest;
    return p;
}

ordered_json message(const char* id, const char* thread, const char* stakeholder, const char* sender, const char* body,
                     const char* at) {
    ordered_json m;
    m["id"] = id;
    m["thread"] = thread;
    m["stakeholderId"] = stakeholder ? ordered_json(stakeholder) : ordered_json(nullptr);
    m["sender"] = sender;
    m["body"] = body;
    m["createdAt"] = at;
    return m;
}

// The saved state of one session (guarded by the platform's state mutex).
nlohmann::json& session_state(FakePlatform& platform, const std::string& id) {
    auto& sessions = platform.state()["sim"];
    if (!sessions.contains(id)) sessions[id] = {{"revision", 1}, {"fields", nlohmann::json::object()}, {"submissions", 0}};
    return sessions[id];
}

using Answer = Reply (*)(FakePlatform&, const RecordedRequest&, const std::smatch&);

Reply read_session(FakePlatform& platform, const RecordedRequest&, const std::smatch& m) {
    std::lock_guard lock{platform.state_mutex()};
    const auto& saved = session_state(platform, m[1]);
    auto session = full_session(m[1], saved["revision"].get<unsigned long long>());
    for (const auto& [key, value] : saved["fields"].items()) session["state"][key] = value;
    return Reply{200, session.dump(), "application/json", {}};
}

Reply save_state(FakePlatform& platform, const RecordedRequest& r, const std::smatch& m) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("baseRevision") || !body["baseRevision"].is_number_unsigned())
        return Reply::json(400, {{"error", "baseRevision is required"}});
    std::lock_guard lock{platform.state_mutex()};
    auto& saved = session_state(platform, m[1]);
    const auto current = saved["revision"].get<unsigned long long>();
    if (body["baseRevision"].get<unsigned long long>() != current)
        return Reply::json(409, {{"error", "stale revision"}, {"conflict", {{"revision", current}}}});
    for (const auto& [key, value] : body.items())
        if (key != "baseRevision") saved["fields"][key] = value;
    saved["revision"] = current + 1;
    return Reply::json(200, {{"revision", current + 1}});
}

Reply submit(FakePlatform& platform, const RecordedRequest& r, const std::smatch& m) {
    std::lock_guard lock{platform.state_mutex()};
    auto& saved = session_state(platform, m[1]);
    const int before = saved["submissions"].get<int>();
    saved["submissions"] = before + 1;
    return Reply::json(200, {{"submissionId", "sub-" + m[1].str()},
                             {"alreadySubmitted", before > 0},
                             {"receiptHash", sys::digest::sha256_hex(r.body)}});
}

}  // namespace

void install(FakePlatform& platform) {
    const auto route = [&platform](const char* method, const char* pattern, Answer answer) {
        platform.on(method, pattern,
                    auth_fixtures::authorized(platform, [&platform, answer](const RecordedRequest& r, const std::smatch& m) {
                        return answer(platform, r, m);
                    }));
    };
    route("GET", "/api/sim/sessions/([^/]+)", read_session);
    route("PATCH", "/api/sim/sessions/([^/]+)/state", save_state);
    route("GET", "/api/sim/sessions/([^/]+)/messages",
          [](FakePlatform&, const RecordedRequest&, const std::smatch&) { return Reply{200, messages().dump(), "application/json", {}}; });
    route("POST", "/api/sim/sessions/([^/]+)/submit", submit);
}

ordered_json full_session(const std::string& id, unsigned long long revision) {
    ordered_json s;
    s["session"] = {{"id", id},
                    {"status", "invited"},
                    {"durationMinutes", 90},
                    {"startedAt", nullptr},
                    {"endsAt", nullptr},
                    {"submittedAt", nullptr},
                    {"curveballPresentedAt", nullptr},
                    {"curveballAcknowledgedAt", nullptr}};
    s["content"] = {
        {"title", "Checkout latency regression"},
        {"scenarioSummary", "Checkout got slower after the last release; find out why and fix it."},
        {"mission", "Restore checkout totals to their previous speed without changing results."},
        {"tasks",
         {{{"id", "task-1"}, {"title", "Reproduce"}, {"detail", "Run the tests and time total_cents on a large basket."}},
          {{"id", "task-2"}, {"title", "Fix"}, {"detail", "Make the fix and keep every test green."}}}},
        {"deliverableFields",
         {{{"key", "rootCause"}, {"label", "Root cause"}, {"required", true}},
          {{"key", "followUp"}, {"label", "Follow-up"}, {"required", false}}}},
        {"stakeholders",
         {{{"id", "sh-maya"}, {"name", "Maya Chen"}, {"role", "Engineering manager"}, {"simulated", true}},
          {{"id", "sh-omar"}, {"name", "Omar Haddad"}, {"role", "Site reliability"}, {"simulated", true}}}}};
    s["workbench"] = {{"layout", "split"}, {"panels", {"brief", "editor", "chat"}}};
    s["gate"] = {{"consentPolicyVersion", "2024-05"},
                 {"consentAccepted", false},
                 {"preflightOk", false},
                 {"preflightLimitations", ordered_json::array()},
                 {"desktopRequired", true}};
    s["state"] = {{"revision", revision},
                  {"currentTaskId", nullptr},
                  {"notes", ""},
                  {"deliverable", ordered_json::object()},
                  {"workspace", {{"files", ordered_json::object()}}},
                  {"completedTaskIds", ordered_json::array()}};
    s["messages"] = {message("msg-1", "sh-maya", "sh-maya", "stakeholder",
                             "Hi! Checkout p95 doubled since Tuesday. Can you take a look?", "2024-06-03T09:00:00+00:00")};
    s["file_package"] = package();
    return s;
}

ordered_json messages() {
    ordered_json list = ordered_json::array();
    list.push_back(message("msg-1", "sh-maya", "sh-maya", "stakeholder",
                           "Hi! Checkout p95 doubled since Tuesday. Can you take a look?", "2024-06-03T09:00:00+00:00"));
    list.push_back(message("msg-2", "sh-maya", "sh-maya", "candidate", "On it, running the tests first.",
                           "2024-06-03T09:02:00+00:00"));
    list.push_back(message("msg-3", "team", nullptr, "system", "Omar joined the thread.", "2024-06-03T09:05:00+00:00"));
    return {{"messages", list}};
}

}  // namespace quorin::fake::sim_fixtures
