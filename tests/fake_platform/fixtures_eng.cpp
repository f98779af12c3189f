/*
 * Serves the engineering-task endpoints from one JSON record per attempt. Attempt routes go
 * through for_attempt, which checks the sign-in, locks the state and passes the answer a reference
 * to the record, so what an answer writes is seen by later requests; the other routes go through
 * signed_in, which takes no lock. The handlers for consent, setup code and start mark progress by
 * adding keys to the record, and view() builds the client's picture from those keys and the
 * hand-in state. Reports, workrooms and the starter archive are constants.
 */
#include "fake_platform/fixtures_eng.hpp"

#include "fake_platform/fixtures_auth.hpp"
#include "fake_platform/fixtures_handin.hpp"
#include "support/zip_builder.hpp"
#include "sys/digest.hpp"
#include "sys/time.hpp"

namespace quorin::fake::eng_fixtures {

namespace {

using nlohmann::json;

// The parentheses make the id the first capture group, which for_attempt reads as m[1]. Just
// lower-case hex matches, so an attempt added under an id of another form cannot be reached by
// these routes.
constexpr const char* ID = "([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})";

std::string now() { return sys::time::rfc3339(sys::time::now()); }

std::string attempt_route(std::string_view rest = "") { return std::string{"/api/eng/attempts/"} + ID + std::string{rest}; }

// The same scenario is shown for each attempt. Some values are tied to code elsewhere: starterRoot
// is the folder the starter archive unpacks to, and teammate "ana" is the sender of the automatic
// reply in the messages handler.
json scenario() {
    return {
        {"title", "Order totals drift"},
        {"summary", "Totals on the order page disagree with the invoice."},
        {"candidateBrief", {"Find why totals drift and fix it.", "Keep the public API as it is."}},
        {"initialRequirements", {"Totals match invoices to the cent."}},
        {"resources", {{{"path", "docs/pricing.md"}, {"description", "How prices are rounded"}}}},
        {"testCommands", {{"windows", "py -m pytest"}, {"unix", "python3 -m pytest"}}},
        {"setupCommands", {{"windows", "py preflight.py"}, {"unix", "python3 preflight.py"}}},
        {"updateAfterMinutes", 30},
        {"kickoffFrom", "Ana, engineering lead"},
        {"stack", {"python", "pytest"}},
        {"targetMinutes", 90},
        {"submissionGraceMinutes", 15},
        {"teammates", {{{"id", "ana"}, {"name", "Ana"}, {"title", "Engineering lead"}, {"askAbout", "the invoice rules"}}}},
        {"handoffPrompts",
         {{{"field", "what_changed"}, {"label", "What did you change?"}, {"help", "A few sentences."}},
          {{"field", "risks"}, {"label", "What could go wrong?"}, {"help", "Name the risks you see."}}}},
        {"starterRoot", STARTER_ROOT},
    };
}

// The attempts' state; the caller holds the state lock.
json& attempts(FakePlatform& platform) {
    // operator[] creates a missing "eng" as null, and null is the sign that the demo attempts are
    // not seeded yet. Code that wrote to "eng" without going through this function would stop the
    // seeding.
    auto& s = platform.state()["eng"];
    if (s.is_null()) {
        s = json::object();
        for (const char* id : {ATTEMPT_ID, INVITED_ATTEMPT_ID})
            s[id] = {{"status", "accepted"}, {"messages", json::array()}, {"drafts", json::object()}, {"next_seq", 1}};
        s[REPORTED_ID] = {{"status", "submitted"}, {"submittedAt", "2025-02-01T10:45:00+00:00"}, {"messages", json::array()},
                          {"drafts", json::object()}, {"next_seq", 1}};
    }
    return s;
}

// Keys the record lacks are answered as null or with a default, so the client gets the same set of
// keys at each stage. "status" has no default and must be in the record. The update counts as
// released at the moment of the start, so updateReleasedAt repeats startedAt.
json attempt_state(const std::string& id, const json& a) {
    return {
        {"id", id},
        {"status", a["status"]},
        {"consentedAt", a.value("consentedAt", json(nullptr))},
        {"preflightPassedAt", a.value("preflightPassedAt", json(nullptr))},
        {"preflightRuntime", a.value("preflightRuntime", json(nullptr))},
        {"startedAt", a.value("startedAt", json(nullptr))},
        {"dueAt", a.value("dueAt", json(nullptr))},
        {"extensionMinutes", a.value("extensionMinutes", 0)},
        {"allowedMinutes", a.value("allowedMinutes", 90)},
        {"submittedAt", a.value("submittedAt", json(nullptr))},
        {"updateReleasedAt", a.value("startedAt", json(nullptr))},
        {"updateAcknowledgedAt", a.value("updateAcknowledgedAt", json(nullptr))},
        {"window", a.value("window", "open")},
    };
}

// `handin` is the hand-in fixtures' state (possibly null); the caller holds the state lock.
json view(const std::string& id, const json& a, const json& handin) {
    // A receipt from the hand-in state wins over one stored in the record. The status and time are
    // then changed in this local copy alone: a record still at "in_progress" is shown as
    // "submitted" while the record keeps its own status.
    auto attempt = attempt_state(id, a);
    auto receipt = handin_fixtures::receipt_of(handin, id);
    if (receipt.is_null()) {
        receipt = a.value("receipt", json(nullptr));
    } else {
        attempt["status"] = "submitted";
        attempt["submittedAt"] = receipt["submittedAt"];
    }
    json v = {
        {"serverNow", now()},
        {"attempt", attempt},
        {"role", {{"title", "Backend engineer"}, {"companyContext", "A small online shop."}, {"organizationName", "Acme Retail"}}},
        {"scenario", scenario()},
        {"messages", a["messages"]},
        {"drafts", a["drafts"]},
        {"uploads", handin_fixtures::uploads_of(handin, id)},
        {"receipt", receipt},
    };
    // Before the start the "update" key is absent from the view, not null.
    if (a.contains("startedAt"))
        v["update"] = {{"title", "Refunds too"}, {"body", "Refunds must round the same way."}, {"from", "Ana"}};
    return {{"view", v}};
}

// These entries are constants: consent, start or a hand-in changes the attempt's view but not its
// status in this list.
json demo_task_list() {
    return {
        {"attempts",
         {{{"id", ATTEMPT_ID}, {"kind", "standard"}, {"status", "accepted"}, {"roleTitle", "Backend engineer"},
           {"organizationName", "Acme Retail"}, {"allowedMinutes", 90}, {"createdAt", "2025-03-01T09:00:00+00:00"}},
          {{"id", REPORTED_ID}, {"kind", "standard"}, {"status", "submitted"}, {"roleTitle", "Platform engineer"},
           {"organizationName", "Acme Retail"}, {"allowedMinutes", 120}, {"startedAt", "2025-02-01T09:00:00+00:00"},
           {"submittedAt", "2025-02-01T10:45:00+00:00"}, {"createdAt", "2025-01-30T09:00:00+00:00"},
           {"reportReleased", true}}}},
        {"invitations",
         {{{"id", INVITATION_ID}, {"roleTitle", "Data engineer"}, {"organizationName", "Northwind"},
           {"allowedMinutes", 60}, {"expiresAt", "2030-01-01T00:00:00+00:00"}}}},
        {"inboxVerified", true},
    };
}

// The list of the signed-in candidate; the caller holds the state lock.
json task_list(FakePlatform& platform, const std::string& user) {
    // Three cases by user: OTHER has nothing, UNVERIFIED has the open attempt alone, and whoever
    // else is signed in gets the full demo list plus the attempts added by add_attempt.
    if (user == auth_fixtures::OTHER.id) return {{"attempts", json::array()}, {"invitations", json::array()}, {"inboxVerified", true}};
    auto list = demo_task_list();
    if (user == auth_fixtures::UNVERIFIED.id) {
        // Index 1 is the REPORTED_ID entry, so this depends on the order in demo_task_list.
        list["attempts"].erase(1);
        list["invitations"] = json::array();
        list["inboxVerified"] = false;
        return list;
    }
    // The early return above keeps added attempts out of the UNVERIFIED list. Before the first
    // add_attempt the key is missing and the empty default adds nothing.
    for (const auto& summary : platform.state().value("eng_listed", json::array())) list["attempts"].push_back(summary);
    return list;
}

// Looks the key up before reading it, because operator[] on a const object needs an existing key.
// The result is a copy, null when nothing was handed in yet; the caller holds the state lock.
json handin_state(FakePlatform& platform) {
    const auto& s = platform.state();
    return s.contains("handin") ? s["handin"] : json(nullptr);
}

// Parts of the report refer to each other and need to change together: finding f1 names the
// dimension by its label "Correctness", the improvement names criterion c1, and the top version 2
// and its releasedAt repeat the entry marked current.
json report() {
    return {
        {"version", 2},
        {"releasedAt", "2025-02-03T12:00:00+00:00"},
        {"rubricVersion", "backend-2025.1"},
        {"changeReason", "A reviewer added a finding."},
        {"summary", "Solid fix with clear tests; the rounding risk is named but not covered."},
        {"dimensions", {{{"label", "Correctness"}, {"level", "strong"}, {"rationale", "Totals match invoices."}}}},
        {"criteria",
         {{{"id", "c1"}, {"label", "Totals match"}, {"requirement", "To the cent"}, {"state", "Met"}, {"stateKey", "met"},
           {"observed", "All invoice tests pass."}, {"rationale", "Checked by the hidden suite."}}}},
        {"strengths", {"Small, focused change."}},
        {"gaps", {"No test for refunds."}},
        {"findings",
         {{{"id", "f1"}, {"dimension", "Correctness"}, {"kind", "strength"}, {"basis", "observed"},
           {"statement", "The rounding moved to one place."},
           {"citations", {{{"kind", "file"}, {"path", "src/totals.py"}, {"lineStart", 10}, {"lineEnd", 24}},
                          {{"kind", "handoff"}, {"field", "what_changed"}}}}}}},
        {"publicChecks", {{{"id", "p1"}, {"title", "unit tests"}, {"outcome", "passed"}}}},
        {"hiddenChecks", {{"passed", 7}, {"total", 8}}},
        {"improvements",
         {{{"criterionId", "c1"}, {"label", "Cover refunds"}, {"observation", "Refunds round separately."},
           {"whyItMatters", "Refund totals can drift."}, {"nextStep", "Add a refund test."}, {"recheck", nullptr},
           {"limit", "Based on the public tests only."}}}},
        {"versions", {{{"version", 1}, {"releasedAt", "2025-02-02T12:00:00+00:00"}, {"current", false}},
                      {{"version", 2}, {"releasedAt", "2025-02-03T12:00:00+00:00"}, {"current", true}}}},
    };
}

// Runs `answer` for a signed-in request about a known attempt; the state lock is held.
template <typename Answer>
Handler for_attempt(FakePlatform& platform, Answer answer) {
    // The handler keeps a reference to the platform, which therefore has to outlive it, and its
    // own copy of the answer.
    return [&platform, answer](const RecordedRequest& r, const std::smatch& m) {
        // The sign-in is checked before the lookup, so a request that is not signed in gets 401
        // even for an unknown id.
        if (!auth_fixtures::is_authorized(platform, r)) return Reply::json(401, {{"error", "not signed in"}});
        const std::string id = m[1];
        // Held until the answer has returned its reply, so an answer must not take state_mutex
        // again or call add_attempt.
        std::lock_guard lock{platform.state_mutex()};
        auto& all = attempts(platform);
        // This check has to come before all[id], which would otherwise insert a null record for
        // the unknown id.
        if (!all.contains(id)) return Reply::json(404, {{"error", "Attempt not found"}});
        return answer(r, id, all[id]);
    };
}

template <typename Answer>
Handler signed_in(FakePlatform& platform, Answer answer) {
    // No lock is held when the answer runs: one that touches the shared state locks it itself, as
    // the task list and redeem do, and those that answer constants need none.
    return [&platform, answer](const RecordedRequest& r, const std::smatch&) {
        if (!auth_fixtures::is_authorized(platform, r)) return Reply::json(401, {{"error", "not signed in"}});
        return answer(r);
    };
}

json body_of(const RecordedRequest& r) { return json::parse(r.body, nullptr, false); }

}  // namespace

const std::string& starter_archive() {
    // Built on the first call and then kept, so the returned reference stays valid and the
    // archive's bytes and its hash agree from one request to the next.
    static const std::string bytes = [] {
        const std::string root = STARTER_ROOT;
        // The preflight script prints "Setup code: QRN-READY", which begins with
        // SETUP_CODE_PREFIX, so its output is accepted by the preflight route. A change to either
        // text has to be made in both.
        return test::ZipBuilder{}
            .dir(root + "/")
            .file(root + "/README.md", "# Orders service\n\nRun the tests with `python3 -m pytest`.\n")
            .file(root + "/preflight.py", "print('Setup code: QRN-' + 'READY')\n")
            .dir(root + "/src/")
            .file(root + "/src/totals.py", "def total(items):\n    return sum(round(i, 2) for i in items)\n")
            .file(root + "/tests/test_totals.py",
                  "from src.totals import total\n\ndef test_total():\n    assert total([1.005, 2]) == 3.01\n",
                  test::ZipBuilder::Method::Stored)
            .build();
    }();
    return bytes;
}

std::string starter_sha256() { return sys::digest::sha256_hex(starter_archive()); }

void install(FakePlatform& platform) {
    platform.on("GET", "/api/eng/attempts", signed_in(platform, [&platform](const RecordedRequest& r) {
        // The user is looked up before the lock is taken; task_list then needs the lock because it
        // reads the added entries.
        const auto user = auth_fixtures::user_of(platform, r);
        std::lock_guard lock{platform.state_mutex()};
        return Reply::json(200, task_list(platform, user));
    }));
    // The record and the hand-in state are read under the same lock, so one view cannot mix two
    // moments.
    platform.on("GET", attempt_route(), for_attempt(platform, [&platform](const RecordedRequest&, const std::string& id, json& a) {
        return Reply::json(200, view(id, a, handin_state(platform)));
    }));
    platform.on("POST", attempt_route("/consent"),
                for_attempt(platform, [&platform](const RecordedRequest&, const std::string& id, json& a) {
                    // The first consent keeps its time, and a repeated request gets the view with
                    // that time unchanged. The status is not touched.
                    if (!a.contains("consentedAt")) a["consentedAt"] = now();
                    return Reply::json(200, view(id, a, handin_state(platform)));
                }));
    platform.on("POST", attempt_route("/preflight"),
                for_attempt(platform, [&platform](const RecordedRequest& r, const std::string& id, json& a) {
                    const auto code = body_of(r).value("code", "");
                    // rfind with position 0 can match at the start alone, so this is a prefix
                    // test: "Setup code: QRN-READY" passes, while "QRN-READY" or a missing code,
                    // read as an empty string, gets the 400. Consent is not asked for here; the
                    // start route checks for both.
                    if (code.rfind(SETUP_CODE_PREFIX, 0) != 0)
                        return Reply::json(400, {{"error", "that setup code does not match this task"}});
                    a["preflightPassedAt"] = now();
                    a["preflightRuntime"] = "python 3.11";
                    a["status"] = "preflight_passed";
                    return Reply::json(200, view(id, a, handin_state(platform)));
                }));
    platform.on("POST", attempt_route("/start"),
                for_attempt(platform, [&platform](const RecordedRequest&, const std::string& id, json& a) {
                    // Both steps are needed, in whichever order they were done. The test is for
                    // the key and not its value, so a step that is still open must be left out of
                    // the record; a null would count as done.
                    if (!a.contains("consentedAt") || !a.contains("preflightPassedAt"))
                        return Reply::json(409, {{"error", "confirm consent and the setup check first"}});
                    // Only the first start sets the clock, so starting again cannot extend the
                    // deadline.
                    if (!a.contains("startedAt")) {
                        a["startedAt"] = now();
                        // A start at 10:00 is due at 11:30. The 90 matches the default
                        // allowedMinutes in attempt_state and is not read from the record, so the
                        // two have to be changed together.
                        a["dueAt"] = sys::time::rfc3339(sys::time::now() + std::chrono::minutes{90});
                        a["status"] = "in_progress";
                    }
                    return Reply::json(200, view(id, a, handin_state(platform)));
                }));
    platform.on("POST", attempt_route("/acknowledge-update"),
                for_attempt(platform, [](const RecordedRequest&, const std::string&, json& a) {
                    // The view carries an update once the attempt has started, and the same key
                    // decides here whether there is one to acknowledge. As with consent, the first
                    // time is kept.
                    if (!a.contains("startedAt")) return Reply::json(409, {{"error", "there is no update yet"}});
                    if (!a.contains("updateAcknowledgedAt")) a["updateAcknowledgedAt"] = now();
                    return Reply::json(200, {{"acknowledgedAt", a["updateAcknowledgedAt"]}});
                }));
    platform.on("POST", attempt_route("/messages"),
                for_attempt(platform, [](const RecordedRequest& r, const std::string&, json& a) {
                    const auto body = body_of(r);
                    // Numbers a message and appends it. With next_seq at 1, the candidate's
                    // message becomes m1 with seq 1, the reply m2 with seq 2, and next_seq ends at
                    // 3. The state lock held by for_attempt keeps the pair together and the
                    // numbers unique.
                    const auto add = [&a](json message) {
                        const auto seq = a["next_seq"].get<long long>();
                        a["next_seq"] = seq + 1;
                        message["id"] = "m" + std::to_string(seq);
                        message["seq"] = seq;
                        message["created_at"] = now();
                        a["messages"].push_back(std::move(message));
                    };
                    add({{"sender", "candidate"}, {"teammate_id", nullptr}, {"body", body.value("body", "")},
                         {"client_msg_id", body.value("clientMsgId", "")}});
                    // The teammate answers in the same request with a fixed text, so each post
                    // adds two messages, and the reply below returns the whole thread with both. A
                    // null client_msg_id marks a message no client sent.
                    add({{"sender", "teammate"}, {"teammate_id", "ana"}, {"body", "Thanks, I'll look at it."},
                         {"client_msg_id", nullptr}});
                    return Reply::json(200, {{"messages", a["messages"]}});
                }));
    platform.on("PUT", attempt_route("/drafts"),
                for_attempt(platform, [](const RecordedRequest& r, const std::string&, json& a) {
                    const auto body = body_of(r);
                    const auto field = body.value("field", "");
                    auto& drafts = a["drafts"];
                    // A field that was never saved counts as an empty answer at revision 0, so its
                    // first save has to send baseRevision 0. This is a copy, so the conflict reply
                    // shows what was stored.
                    const json current = drafts.contains(field) ? drafts[field] : json{{"body", ""}, {"revision", 0}};
                    // Saving with base 0 stores revision 1; a second save with base 0 then gets
                    // the 409 and the current answer, and one with base 1 stores revision 2. A
                    // missing baseRevision is read as -1, which does not match a count that begins
                    // at 0.
                    if (body.value("baseRevision", -1LL) != current["revision"].get<long long>())
                        return Reply::json(409, {{"error", "this answer changed elsewhere"}, {"current", current}});
                    const auto revision = current["revision"].get<long long>() + 1;
                    drafts[field] = {{"body", body.value("body", "")}, {"revision", revision}};
                    return Reply::json(200, {{"revision", revision}});
                }));
    platform.on("GET", attempt_route("/report"),
                for_attempt(platform, [](const RecordedRequest&, const std::string& id, json&) {
                    // A known attempt without a report is answered with 200 and a null report; the
                    // 404 from for_attempt is for unknown ids.
                    return Reply::json(200, id == REPORTED_ID ? json{{"report", report()}} : json{{"report", nullptr}});
                }));
    platform.on("GET", attempt_route("/starter"), for_attempt(platform, [](const RecordedRequest&, const std::string&, json&) {
        // Each known attempt gets the same archive. The hash is taken from the same cached bytes
        // as the body, so a client can check its download against the header.
        Reply reply{200, starter_archive(), "application/zip", {}};
        reply.headers.emplace_back("x-content-sha256", starter_sha256());
        return reply;
    }));
    platform.on("POST", "/api/eng/assignments/redeem", signed_in(platform, [&platform](const RecordedRequest& r) {
        if (body_of(r).value("code", "") != ASSIGNMENT_CODE)
            return Reply::json(404, {{"error", "that code was not found"}});
        std::lock_guard lock{platform.state_mutex()};
        // The key is created as null on first use, which is not a boolean, so the first redeem
        // answers alreadyRedeemed false and later ones true. The flag belongs to the platform, not
        // to a user, and a wrong code returns before it is set.
        auto& redeemed = platform.state()["eng_redeemed"];
        const bool again = redeemed.is_boolean() && redeemed.get<bool>();
        redeemed = true;
        return Reply::json(200, {{"attemptId", ATTEMPT_ID}, {"invitationId", INVITATION_ID}, {"kind", "standard"},
                                 {"alreadyRedeemed", again}});
    }));
    // Nothing is recorded, so accepting again gives the same answer and the invitation stays in
    // the task list. INVITED_ATTEMPT_ID is one of the attempts seeded by attempts(), so the client
    // can open it straight away.
    platform.on("POST", "/api/eng/invitations/accept", signed_in(platform, [](const RecordedRequest& r) {
        if (body_of(r).value("invitationId", "") != INVITATION_ID)
            return Reply::json(404, {{"error", "that invitation is no longer open"}});
        return Reply::json(200, {{"attemptId", INVITED_ATTEMPT_ID}});
    }));
    platform.on("GET", "/api/desktop/workrooms", signed_in(platform, [](const RecordedRequest&) {
        // The attempt is passed as json so that it can be an id or null. With null, as for g2,
        // assignmentTitle and attemptStatus become null as well.
        const auto grant = [](const char* id, const char* title, const char* status, json attempt) {
            return json{{"grantId", id},
                        {"workroomId", std::string{"w-"} + id},
                        {"title", title},
                        {"organizationName", "Acme Retail"},
                        {"status", status},
                        {"expiresAt", "2030-01-01T00:00:00+00:00"},
                        {"assignmentTitle", attempt.is_null() ? json(nullptr) : json("Order totals drift")},
                        {"invitationId", INVITATION_ID},
                        {"attemptId", attempt},
                        {"attemptStatus", attempt.is_null() ? json(nullptr) : json("accepted")}};
        };
        // "accepted" appears twice, with an attempt in g1 and without one in g3, so a client has
        // to look at attemptId and not the status alone.
        return Reply::json(200, {{"workrooms",
                                  {grant("g1", "Acme hiring room", "accepted", ATTEMPT_ID),
                                   grant("g2", "Payments team room", "pending", nullptr),
                                   grant("g3", "Platform team room", "accepted", nullptr),
                                   grant("g4", "Last year's room", "completed", REPORTED_ID)}}});
    }));
    platform.on("POST", "/api/desktop/workrooms/open", signed_in(platform, [](const RecordedRequest& r) {
        if (body_of(r).value("code", "") != WORKROOM_CODE)
            return Reply::json(400, {{"error", "that open code has expired"}});
        return Reply::json(200, {{"attemptId", ATTEMPT_ID}, {"workroomId", "w1"}});
    }));
}

// Takes the state lock itself, so the caller must not hold it. The state needs a "status", since
// the view reads it without a default; missing messages and drafts are filled in because the
// handlers and the view use them directly.
void add_attempt(FakePlatform& platform, const std::string& id, json state, json summary) {
    std::lock_guard lock{platform.state_mutex()};
    if (!state.contains("messages")) state["messages"] = json::array();
    if (!state.contains("drafts")) state["drafts"] = json::object();
    // Replaces whatever next_seq the state brought. With three messages given, the next one is m4,
    // so the given ones should be numbered from 1 without gaps.
    state["next_seq"] = static_cast<long long>(state["messages"].size()) + 1;
    // Going through attempts() seeds the demo attempts first, so they exist next to the new one
    // even when nothing was requested before. An attempt already stored under this id is replaced.
    attempts(platform)[id] = std::move(state);
    // Kept apart from the attempt records because the task list shows the summary just as it was
    // given and does not derive it from the state.
    auto& listed = platform.state()["eng_listed"];
    if (!listed.is_array()) listed = json::array();
    listed.push_back(std::move(summary));
}

}  // namespace quorin::fake::eng_fixtures
