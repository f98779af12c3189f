/*
 * Registers six attempts through eng_fixtures::add_attempt, each as a pair: a detail object with
 * the fields its stage has reached, and a list summary. The two are built separately, so whatever
 * appears in both, such as the status or the start time, has to be given the same value in both.
 * The attempts still under way take their stage times from the clock at install, while the
 * submitted one uses fixed dates that stay in the past.
 */
#include "fake_platform/fixtures_tasks.hpp"

#include "fake_platform/fixtures_eng.hpp"
#include "sys/time.hpp"

#include <chrono>

namespace quorin::fake::task_fixtures {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Reads the clock on each call, so two calls with the same offset can differ; a time needed in two
// places is computed once and reused. Negative offsets lie in the past: at(-2h) is two hours ago.
std::string at(std::chrono::system_clock::duration from_now) { return sys::time::rfc3339(sys::time::now() + from_now); }

// Holds what the list entries have in common; dates that depend on the stage, such as startedAt,
// are added by the caller.
json summary(const char* id, const char* status, const char* role, const char* organization, int minutes) {
    return {{"id", id},
            {"kind", "standard"},
            {"status", status},
            {"roleTitle", role},
            {"organizationName", organization},
            {"allowedMinutes", minutes},
            {"createdAt", "2025-03-02T09:00:00+00:00"},
            {"reportReleased", false}};
}

}  // namespace

void install(FakePlatform& platform) {
    const auto consented = at(-2h);
    eng_fixtures::add_attempt(platform, SETUP_ID, {{"status", "accepted"}, {"consentedAt", consented}},
                              summary(SETUP_ID, "accepted", "Site reliability engineer", "Northwind", 60));

    // The times must run forwards: consent two hours ago, then the check one hour ago. The
    // organization is an empty string here, so this entry has no name to show.
    eng_fixtures::add_attempt(platform, READY_ID,
                              {{"status", "preflight_passed"},
                               {"consentedAt", consented},
                               {"preflightPassedAt", at(-1h)},
                               {"preflightRuntime", "python 3.12.2"},
                               {"extensionMinutes", 15}},
                              summary(READY_ID, "preflight_passed", "Data engineer", "", 90));

    // Ten minutes gone and 80 left make up the 90 allowed minutes passed to summary() below;
    // change the three together.
    const auto started = at(-10min);
    const auto due = at(80min);
    auto running = summary(WORKING_ID, "in_progress", "Backend engineer", "Globex", 90);
    running["startedAt"] = started;
    running["dueAt"] = due;
    eng_fixtures::add_attempt(
        platform, WORKING_ID,
        {{"status", "in_progress"},
         {"consentedAt", consented},
         {"preflightPassedAt", at(-1h)},
         {"preflightRuntime", "python 3.11"},
         {"startedAt", started},
         {"dueAt", due},
         // Out of order, as the platform may send them.
         {"messages",
          {{{"id", "k2"}, {"seq", 2}, {"sender", "teammate"}, {"teammate_id", "ana"}, {"client_msg_id", nullptr},
            {"body", "Ping me here if the invoice rules are unclear."}, {"created_at", at(-9min)}},
           {{"id", "k1"}, {"seq", 1}, {"sender", "teammate"}, {"teammate_id", "ana"}, {"client_msg_id", nullptr},
            {"body", "Welcome aboard!\nTotals drift on some orders; start with the rounding."},
            {"created_at", at(-10min)}}}},
         {"drafts", {{"risks", {{"body", "Refund rounding may differ."}, {"revision", 2}}}}}},
        running);

    // A start at 09:30 with 120 minutes gives the 11:30 deadline, and 11:40 is ten minutes past
    // it, which is why the window is late and the receipt says so. The submission time is repeated
    // in the summary, the detail and the receipt.
    auto submitted = summary(SUBMITTED_ID, "submitted", "Frontend engineer", "Initech", 120);
    submitted["submittedAt"] = "2025-03-05T11:40:00+00:00";
    eng_fixtures::add_attempt(platform, SUBMITTED_ID,
                              {{"status", "submitted"},
                               {"consentedAt", "2025-03-05T09:00:00+00:00"},
                               {"startedAt", "2025-03-05T09:30:00+00:00"},
                               {"dueAt", "2025-03-05T11:30:00+00:00"},
                               {"submittedAt", "2025-03-05T11:40:00+00:00"},
                               {"window", "late"},
                               {"receipt",
                                {{"attemptId", SUBMITTED_ID},
                                 {"submissionId", "6d1e4c2a-8b3f-4a5e-9c7d-0e2f4a6b8c1d"},
                                 {"archiveSha256", std::string(64, 'a')},
                                 {"archiveBytes", 48213},
                                 {"submittedAt", "2025-03-05T11:40:00+00:00"},
                                 {"late", true},
                                 {"processing", "human_review"},
                                 {"alreadySubmitted", false}}}},
                              submitted);

    eng_fixtures::add_attempt(platform, WITHDRAWN_ID, {{"status", "withdrawn"}},
                              summary(WITHDRAWN_ID, "withdrawn", "Mobile engineer", "Umbrella", 60));
    eng_fixtures::add_attempt(platform, EXPIRED_ID, {{"status", "expired"}},
                              summary(EXPIRED_ID, "expired", "QA engineer", "Hooli", 45));
}

}  // namespace quorin::fake::task_fixtures
