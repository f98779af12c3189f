/*
 * Answers the simulation endpoints of the fake platform with canned JSON laid over a small saved
 * state for each session. install() registers the handlers, and requests other than the invitation
 * preview pass through the sign-in wrapper first. Handlers that keep something take the platform's
 * state mutex and then reach their session through session_state(), which creates it on first use.
 * What consent, start, save_state and post_message store there is merged by read_session() over
 * the fixed document from full_session(). The invitation answers and the file package are constant
 * and need no lock.
 */
#include "fake_platform/fixtures_sim.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "sys/digest.hpp"
#include "sys/time.hpp"

#include <chrono>

namespace quorin::fake::sim_fixtures {

namespace {

using nlohmann::ordered_json;

// The command quoted here is the one package() sends as testCommand, so change both together.
const char* const README = "# Checkout service\n\nRun the tests with `python3 -m unittest discover -s tests`.\n";
// The raw string is hashed byte for byte into the manifest, including the newline before the
// closing delimiter.
const char* const CHECKOUT = R"(def total_cents(items):
    """Sum of price * quantity for every line of the basket."""
    return sum(item["price_cents"] * item["quantity"] for item in items)
)";
// The relative "src" path resolves only when the tests run from the package root. The expected
// total follows from the single line: 250 cents times 2 is 500.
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

// Builds the file package that full_session() embeds. ordered_json keeps insertion order, so files
// and manifest list their paths in the same sequence.
ordered_json package() {
    ordered_json files = ordered_json::object();
    files["README.md"] = README;
    files["src/checkout.py"] = CHECKOUT;
    files["tests/test_checkout.py"] = TEST_CHECKOUT;
    ordered_json manifest = ordered_json::object();
    // Each hash is computed from the content just stored, so editing a file constant above cannot
    // leave the manifest out of step.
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

// Shapes one chat entry for both the seeded thread and the posted messages. A null stakeholder is
// sent as an explicit JSON null, so the key is present in every message; the other pointers must
// not be null. The text is copied into the JSON, so callers may pass c_str() of temporaries.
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
    // Callers must already hold the mutex and keep it while they use the returned reference, since
    // it points into the shared state. On the very first call "sim" is still null; contains() is
    // false on null, and the assignment below turns it into an object.
    auto& sessions = platform.state()["sim"];
    // The defaults are written once for each id. Handlers read these keys without checking for
    // them, so a key they rely on must be seeded here. "runs" and "startedAt" are left out, and
    // their readers allow for that.
    if (!sessions.contains(id))
        sessions[id] = {{"revision", 1},   {"fields", nlohmann::json::object()},
                        {"submissions", 0}, {"consented", false},
                        {"events", 0},      {"messages", nlohmann::json(messages()["messages"])}};
    return sessions[id];
}

// Unlike message(), a null candidate or token leaves the key out altogether, which lets inbox()
// show a client both the full and the sparse shape of an invitation.
ordered_json invitation(const char* id, const char* organization, const char* title, const char* candidate,
                        const char* expires, const char* token) {
    ordered_json i;
    i["id"] = id;
    i["organizationName"] = organization;
    i["simulationTitle"] = title;
    i["roleTitle"] = "Backend engineer";
    if (candidate) i["candidateName"] = candidate;
    i["status"] = "pending";
    i["expiresAt"] = expires;
    if (token) i["token"] = token;
    return i;
}

// An unknown code is an ordinary 200 answer with ok false and a reason, while accept_code()
// answers the same code with 404.
Reply preview(FakePlatform&, const RecordedRequest&, const std::smatch& m) {
    if (m[1] != INVITE_CODE) return Reply::json(200, {{"ok", false}, {"reason", "this invitation code is not known"}});
    ordered_json detail;
    detail["organizationName"] = "Acme Retail";
    detail["candidateEmail"] = "candidate@example.com";
    detail["candidateName"] = "Sam Candidate";
    detail["expiresAt"] = "2030-07-01T00:00:00+00:00";
    detail["status"] = "pending";
    detail["simulation"] = {{"title", "Checkout latency regression"},
                            {"roleTitle", "Backend engineer"},
                            {"scenarioSummary", "Checkout got slower after the last release."},
                            {"durationMinutes", 90},
                            {"toolsAvailable", {"python3", "editor", "team chat"}},
                            {"skillsEvaluated", {"debugging", "communication"}}};
    ordered_json answer;
    answer["ok"] = true;
    answer["invitation"] = detail;
    // Dumping the ordered_json directly sends the keys in the order they were set above.
    return Reply{200, answer.dump(), "application/json", {}};
}

Reply accept_code(FakePlatform&, const RecordedRequest&, const std::smatch& m) {
    if (m[1] != INVITE_CODE) return Reply::json(404, {{"error", "invitation not found"}});
    return Reply::json(200, {{"sessionId", SESSION_ID}});
}

// Accepts by invitation id from the body instead of by code from the path. Each of the two known
// ids leads to its own session, which lets a test hold two separate saved states.
Reply accept_id(FakePlatform&, const RecordedRequest& r, const std::smatch&) {
    // With exceptions turned off, malformed JSON yields a discarded value that fails is_object(),
    // so a bad body ends in an error reply instead of a throw. The other handlers that parse a
    // body rely on the same behaviour.
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    const auto id = body.is_object() && body.contains("invitationId") && body["invitationId"].is_string()
                        ? body["invitationId"].get<std::string>()
                        : std::string{};
    if (id == INVITATION_ID) return Reply::json(200, {{"sessionId", SESSION_ID}});
    if (id == SECOND_INVITATION_ID) return Reply::json(200, {{"sessionId", SECOND_SESSION_ID}});
    return Reply::json(404, {{"error", "invitation not found"}});
}

Reply consent(FakePlatform& platform, const RecordedRequest& r, const std::smatch& m) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    // Missing members take defaults that fail the test, so leaving out either one counts as a
    // refusal. The version must equal the consentPolicyVersion in full_session(). The check comes
    // before the lock, so a refused request neither creates nor changes a session.
    if (!body.is_object() || body.value("accepted", false) != true || body.value("policyVersion", "") != "2024-05")
        return Reply::json(409, {{"error", "consent policy changed"}});
    std::lock_guard lock{platform.state_mutex()};
    session_state(platform, m[1])["consented"] = true;
    return Reply::json(200, {{"consentId", "consent-" + m[1].str()}, {"policyVersion", "2024-05"}});
}

Reply start(FakePlatform& platform, const RecordedRequest&, const std::smatch& m) {
    const auto now = sys::time::now();
    const auto started = sys::time::rfc3339(now);
    // The 90 minutes match the durationMinutes given by preview() and full_session().
    const auto ends = sys::time::rfc3339(now + std::chrono::minutes(90));
    std::lock_guard lock{platform.state_mutex()};
    auto& saved = session_state(platform, m[1]);
    // Only the first start fixes the times. A repeated call drops the ones just computed and
    // returns the stored pair, so retrying does not extend the session. Both keys are set together
    // because read_session() takes endsAt for granted once startedAt exists.
    if (!saved.contains("startedAt")) {
        saved["startedAt"] = started;
        saved["endsAt"] = ends;
    }
    return Reply::json(200, {{"startedAt", saved["startedAt"]}, {"endsAt", saved["endsAt"]}});
}

// Numbers events from the session's counter without looking at the body: the first is evt-1, the
// next evt-2. An event sent twice therefore gets a new id and is still reported as not duplicate.
Reply record_event(FakePlatform& platform, const RecordedRequest&, const std::smatch& m) {
    std::lock_guard lock{platform.state_mutex()};
    auto& saved = session_state(platform, m[1]);
    const int n = saved["events"].get<int>() + 1;
    saved["events"] = n;
    return Reply::json(200, {{"id", "evt-" + std::to_string(n)}, {"duplicate", false}});
}

// The platform's runner: passes whatever it is sent, with a hash of what it ran.
Reply run_tests(FakePlatform& platform, const RecordedRequest& r, const std::smatch& m) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    // clientRunId only has to be present. It is not remembered, so sending the same one again
    // counts as a new run and "reused" stays false.
    if (!body.is_object() || !body.contains("files") || !body["files"].is_object() || !body.contains("clientRunId"))
        return Reply::json(400, {{"error", "clientRunId and files are required"}});
    // The number is copied out of the locked block so that hashing and building the answer do not
    // hold the mutex.
    int n = 0;
    {
        std::lock_guard lock{platform.state_mutex()};
        auto& saved = session_state(platform, m[1]);
        // "runs" is not among the seeded keys, so the default of 0 makes the first run srv-run-1.
        n = saved.value("runs", 0) + 1;
        saved["runs"] = n;
    }
    ordered_json run;
    run["status"] = "passed";
    run["statusReason"] = nullptr;
    // nlohmann::json stores object keys sorted, so the hash depends on the paths and contents but
    // not on the order in which the client listed the files.
    run["candidateSnapshotHash"] = sys::digest::sha256_hex(body["files"].dump());
    run["suiteVersion"] = "suite-3";
    run["environmentVersion"] = "python-3.11";
    run["tests"] = {{{"id", "test_sums_lines"}, {"origin", "provided"}, {"outcome", "passed"}, {"message", nullptr}}};
    run["summary"] = {{"passed", 1}, {"failed", 0}, {"errors", 0}, {"skipped", 0}};
    run["restoredTrusted"] = {"tests/test_checkout.py"};
    run["ignored"] = ordered_json::array();
    run["output"] = "test_sums_lines ... ok\n\nRan 1 test\n\nOK\n";
    run["outputTruncated"] = false;
    ordered_json answer;
    answer["runId"] = "srv-run-" + std::to_string(n);
    answer["status"] = "completed";
    answer["reused"] = false;
    answer["run"] = run;
    return Reply{200, answer.dump(), "application/json", {}};
}

Reply list_chat(FakePlatform& platform, const RecordedRequest&, const std::smatch& m) {
    std::lock_guard lock{platform.state_mutex()};
    return Reply::json(200, {{"messages", session_state(platform, m[1])["messages"]}});
}

// Each post adds two entries, the candidate's text and a fixed reply from the addressed
// stakeholder, so a client sees an answer on its next read. The stakeholder id also serves as the
// thread name and is not compared with the known stakeholders.
Reply post_message(FakePlatform& platform, const RecordedRequest& r, const std::smatch& m) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("text") || !body["text"].is_string() || !body.contains("stakeholderId") ||
        !body["stakeholderId"].is_string())
        return Reply::json(400, {{"error", "text and stakeholderId are required"}});
    const auto to = body["stakeholderId"].get<std::string>();
    const auto at = sys::time::rfc3339(sys::time::now());
    std::lock_guard lock{platform.state_mutex()};
    auto& list = session_state(platform, m[1])["messages"];
    // Taken before either push so both ids count from the same base. With the three seeded
    // messages n is 3, giving msg-4 for the candidate and msg-5 for the reply.
    const auto n = list.size();
    list.push_back(nlohmann::json(message(("msg-" + std::to_string(n + 1)).c_str(), to.c_str(), to.c_str(), "candidate",
                                          body["text"].get<std::string>().c_str(), at.c_str())));
    list.push_back(nlohmann::json(message(("msg-" + std::to_string(n + 2)).c_str(), to.c_str(), to.c_str(),
                                          "stakeholder", "Thanks, noted. Keep me posted.", at.c_str())));
    return Reply::json(200, {{"ok", true}});
}

using Answer = Reply (*)(FakePlatform&, const RecordedRequest&, const std::smatch&);

// Starts from the untouched session document and lays the saved state over it, so anything a
// handler stores must be copied here to become visible to a client.
Reply read_session(FakePlatform& platform, const RecordedRequest&, const std::smatch& m) {
    std::lock_guard lock{platform.state_mutex()};
    // Indexing a const json does not create missing keys, and reading an absent one is undefined.
    // That holds here because session_state() seeds the keys used and startedAt is tested first.
    const auto& saved = session_state(platform, m[1]);
    auto session = full_session(m[1], saved["revision"].get<unsigned long long>());
    // Each saved field replaces the whole default under its key. A saved "workspace", for
    // instance, is returned exactly as sent and not merged with the default one.
    for (const auto& [key, value] : saved["fields"].items()) session["state"][key] = value;
    if (saved["consented"].get<bool>()) session["gate"]["consentAccepted"] = true;
    if (saved.contains("startedAt")) {
        session["session"]["status"] = "in_progress";
        session["session"]["startedAt"] = saved["startedAt"];
        session["session"]["endsAt"] = saved["endsAt"];
    }
    // Replaces the single opening message from full_session() with the session's own list, the
    // same one list_chat() returns.
    session["messages"] = saved["messages"];
    return Reply{200, session.dump(), "application/json", {}};
}

// Saves under optimistic locking. A new session is at revision 1: a save based on 1 stores its
// fields and returns 2, and a second save still based on 1 gets 409 with conflict revision 2 and
// changes nothing.
Reply save_state(FakePlatform& platform, const RecordedRequest& r, const std::smatch& m) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    // The parser stores non-negative whole numbers as unsigned, so -1, 1.0 and "1" are turned away
    // here before the typed read below.
    if (!body.is_object() || !body.contains("baseRevision") || !body["baseRevision"].is_number_unsigned())
        return Reply::json(400, {{"error", "baseRevision is required"}});
    std::lock_guard lock{platform.state_mutex()};
    auto& saved = session_state(platform, m[1]);
    const auto current = saved["revision"].get<unsigned long long>();
    if (body["baseRevision"].get<unsigned long long>() != current)
        return Reply::json(409, {{"error", "stale revision"}, {"conflict", {{"revision", current}}}});
    // Keys absent from the patch keep their earlier saved value. baseRevision is skipped because
    // read_session() would otherwise return it as part of the state.
    for (const auto& [key, value] : body.items())
        if (key != "baseRevision") saved["fields"][key] = value;
    saved["revision"] = current + 1;
    return Reply::json(200, {{"revision", current + 1}});
}

// Repeated submits succeed with the same submissionId, and alreadySubmitted turns true from the
// second one on. The receipt hashes the raw body, so even a change of whitespace gives a different
// receiptHash.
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
    // Wraps a plain handler with the sign-in check and hands it the platform. The handler pointer
    // is captured by value because the stored lambda outlives this call; platform is captured by
    // reference and must outlive its handlers.
    const auto route = [&platform](const char* method, const char* pattern, Answer answer) {
        platform.on(method, pattern,
                    auth_fixtures::authorized(platform, [&platform, answer](const RecordedRequest& r, const std::smatch& m) {
                        return answer(platform, r, m);
                    }));
    };
    // The preview is the one invitation route answered without sign-in.
    platform.on("GET", "/api/sim/invitations/([^/]+)",
                [&platform](const RecordedRequest& r, const std::smatch& m) { return preview(platform, r, m); });
    // This path also fits the preview pattern above, just as "accept" fits the code pattern below.
    // Keep the order of registration unless you have checked how the platform chooses between
    // overlapping routes.
    route("GET", "/api/sim/invitations/mine",
          [](FakePlatform&, const RecordedRequest&, const std::smatch&) { return Reply{200, inbox().dump(), "application/json", {}}; });
    route("POST", "/api/sim/invitations/([^/]+)", accept_code);
    route("POST", "/api/sim/invitations/accept", accept_id);
    route("GET", "/api/sim/sessions/([^/]+)", read_session);
    route("POST", "/api/sim/sessions/([^/]+)/consent", consent);
    // Preflight passes for any session id and stores nothing, so repeating it gives the same
    // answer.
    route("POST", "/api/sim/sessions/([^/]+)/preflight",
          [](FakePlatform&, const RecordedRequest&, const std::smatch& m) {
              return Reply::json(200, {{"preflightId", "pf-" + m[1].str()}, {"ok", true}, {"canStart", true}});
          });
    route("POST", "/api/sim/sessions/([^/]+)/start", start);
    route("PATCH", "/api/sim/sessions/([^/]+)/state", save_state);
    route("POST", "/api/sim/sessions/([^/]+)/events", record_event);
    route("GET", "/api/sim/sessions/([^/]+)/messages", list_chat);
    route("POST", "/api/sim/sessions/([^/]+)/messages", post_message);
    route("POST", "/api/sim/sessions/([^/]+)/runs", run_tests);
    route("POST", "/api/sim/sessions/([^/]+)/submit", submit);
}

// Builds the document of a session nobody has touched: invited, no times, no consent, empty work.
// It reads no shared state, so it can be called with or without the mutex, and only the id and
// revision vary.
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
    // Same text and id as the first entry of messages(); keep the two alike.
    s["messages"] = {message("msg-1", "sh-maya", "sh-maya", "stakeholder",
                             "Hi! Checkout p95 doubled since Tuesday. Can you take a look?", "2024-06-03T09:00:00+00:00")};
    s["file_package"] = package();
    return s;
}

// Lists one invitation without candidate name or token, acceptable by id, and one with both, whose
// token is the code preview() and accept_code() recognise.
ordered_json inbox() {
    ordered_json list = ordered_json::array();
    list.push_back(invitation(SECOND_INVITATION_ID, "Northwind", "Inventory sync outage", nullptr,
                              "2030-07-02T00:00:00+00:00", nullptr));
    list.push_back(invitation(INVITATION_ID, "Acme Retail", "Checkout latency regression", "Sam Candidate",
                              "2030-07-01T00:00:00+00:00", INVITE_CODE));
    return {{"invitations", list}};
}

// Covers the three kinds of sender; the system line belongs to the "team" thread and has no
// stakeholder. session_state() seeds new sessions from this list, so adding an entry shifts the
// ids post_message() gives out.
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
