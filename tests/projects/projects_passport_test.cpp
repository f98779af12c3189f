// The passport's project calls against the fake platform.
#include "projects/projects.hpp"

#include "support/project_routes.hpp"
#include "service/auth.hpp"
#include "support/errors.hpp"
#include "support/signed_in_test.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorin;
namespace px = quorin::test::project_routes;
using Json = nlohmann::json;

namespace {

// The project id in upper case with blanks around it, as a pasted id may come.
std::string sloppy(const char* id) {
    // Gives "  AB-1\t" for "ab-1". The cast to unsigned char is needed because std::toupper has
    // undefined behaviour for a negative char.
    std::string out = id;
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "  " + out + "\t";
}

class PassportProjects : public test::SignedInTest {
protected:
    // googletest constructs a new fixture for each test, so the routes are in place before a test
    // body runs and a body can then replace single ones with platform.on.
    PassportProjects() { px::install_project_routes(platform); }
};

}  // namespace

TEST_F(PassportProjects, LoadsProjectsImportsContextsAndReportVersions) {
    EXPECT_EQ(projects::projects_server_list()["projects"][0]["id"], px::PROJECT_ID);
    EXPECT_EQ(projects::projects_imports()["imports"][0]["id"], px::JOB_ID);
    // The sloppy id must be accepted here, and the query checks below show that it reaches the
    // platform trimmed and in its normal case.
    EXPECT_EQ(projects::projects_context(sloppy(px::PROJECT_ID))["contribution"]["version"], 3);
    EXPECT_EQ(projects::projects_report_versions(sloppy(px::PROJECT_ID))["versions"].size(), 2u);
    const auto context = sent("GET", "/api/passport/context");
    // ASSERT stops the test when the count is wrong, so the index below never reads an empty list.
    ASSERT_EQ(context.size(), 1u);
    EXPECT_EQ(context[0].query, std::string{"projectId="} + px::PROJECT_ID);
    EXPECT_EQ(sent("GET", "/api/passport/capability-reports").at(0).query, std::string{"projectId="} + px::PROJECT_ID);
}

// The steps depend on each other: the first save expects version 3 and moves it to 4, so the same
// save with 3 is then refused with 409. Refusals of this kind come back as a value with ok false
// instead of an error being thrown.
TEST_F(PassportProjects, AnswersOutcomesForChangesTheyRefuse) {
    const Json contribution{{"statement", "Led the migration."}};
    const auto saved = projects::projects_save_contribution(sloppy(px::PROJECT_ID), 3, contribution);
    EXPECT_EQ(saved["ok"], true);
    EXPECT_EQ(saved["status"], 200);
    EXPECT_EQ(saved["body"]["contribution"]["version"], 4);
    const auto put = sent("PUT", "/api/passport/context");
    ASSERT_EQ(put.size(), 1u);
    // The body is compared as text, so key order counts: nlohmann::json sorts object keys by name.
    // Doubled braces are fmt's escape for a single one.
    EXPECT_EQ(put[0].body, fmt::format(R"({{"contribution":{{"statement":"Led the migration."}},"expectedVersion":3,)"
                                       R"("projectId":"{}"}})",
                                       px::PROJECT_ID));
    EXPECT_EQ(put[0].header("Content-Type"), "application/json");

    // The version moved on: the platform's refusal and its current value come back.
    const auto stale = projects::projects_save_contribution(px::PROJECT_ID, 3, contribution);
    EXPECT_EQ(json::dump(stale), R"({"ok":false,"status":409,"error":"the contribution changed meanwhile","current":)"
                                 R"({"statement":"Led the migration.","version":4}})");

    // This reply takes over from the fixture's PUT route. Its body is not JSON, so error and
    // current both come back null while the status is kept.
    platform.on("PUT", "/api/passport/context", fake::Reply::text(422, "no", "text/plain"));
    EXPECT_EQ(json::dump(projects::projects_save_contribution(px::PROJECT_ID, 4, contribution)),
              R"({"ok":false,"status":422,"error":null,"current":null})");

    // A 204 carries no content, which shows up as a null body on a successful outcome.
    EXPECT_EQ(json::dump(projects::projects_import_action(sloppy(px::JOB_ID), "cancel")),
              R"({"ok":true,"status":204,"body":null})");
    EXPECT_EQ(projects::projects_import_action(px::JOB_ID, "retry")["body"]["status"], "queued");
    // Two POSTs went to this path; at(0) is the earlier one, the cancel.
    EXPECT_EQ(sent("POST", std::string{"/api/passport/imports/"} + px::JOB_ID).at(0).body, R"({"action":"cancel"})");
}

TEST_F(PassportProjects, RefusesArgumentsBeforeSendingAnything) {
    // Ids are forgiven case and blanks, but actions must match exactly, so "Retry" and " retry"
    // both fail. Each call is wrapped in a function so that it runs only inside error_of.
    const struct {
        std::function<void()> call;
        const char* error;
    } cases[] = {
        {[] { projects::projects_import_action(px::JOB_ID, "Retry"); }, "execution error: choose retry, resume or cancel"},
        {[] { projects::projects_import_action(px::JOB_ID, " retry"); }, "execution error: choose retry, resume or cancel"},
        {[] { projects::projects_import_action("job-1", "retry"); }, "file not found: import"},
        {[] { projects::projects_context("p"); }, "file not found: project"},
        {[] { projects::projects_report_versions(""); }, "file not found: project"},
        {[] { projects::projects_save_contribution("x", 1, nullptr); }, "file not found: project"},
    };
    for (const auto& c : cases) EXPECT_EQ(test::error_of(c.call), c.error);
    // Proves the checks run locally; it also relies on the fixture's set-up leaving the request
    // log empty.
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(PassportProjects, FailsOnWhatTheClientRefuses) {
    platform.on("GET", "/api/passport/projects", fake::Reply::json(500, {{"error", "database down"}}));
    // The pattern covers whichever job id follows. The platform's own "expired" text does not
    // reach the caller, unlike the 500's "database down".
    platform.on("POST", "/api/passport/imports/.*", fake::Reply::json(401, {{"error", "expired"}}));
    platform.on("GET", "/api/passport/context", fake::Reply::text(200, "<html>", "text/html"));
    EXPECT_EQ(test::error_of([] { projects::projects_server_list(); }), "platform error: load projects: database down");
    EXPECT_EQ(test::error_of([] { projects::projects_import_action(px::JOB_ID, "resume"); }),
              "platform error: update import: Quorin did not accept the request; try again");
    // rfind with position 0 tests for a prefix, leaving the parser's own wording after it
    // unchecked.
    EXPECT_EQ(test::error_of([] { projects::projects_context(px::PROJECT_ID); }).rfind(
                  "platform error: load contribution: unreadable response: ", 0),
              0u);
    // A save answers 409 and 422 with an outcome, but a 503 is thrown as an error.
    platform.on("PUT", "/api/passport/context", fake::Reply::json(503, {{"error", "busy"}}));
    EXPECT_EQ(test::error_of([] { projects::projects_save_contribution(px::PROJECT_ID, 1, Json::object()); }),
              "platform error: save contribution: busy");
}

TEST_F(PassportProjects, ListsNothingSignedOut) {
    auth::auth_sign_out();
    // Clearing after the sign-out keeps anything sent before this point out of the final check.
    platform.clear_log();
    EXPECT_EQ(test::error_of([] { projects::projects_imports(); }),
              "authentication required: sign in first, then open your projects");
    EXPECT_EQ(test::error_of([] { projects::projects_server_list(); }),
              "authentication required: sign in first, then open your projects");
    // The id is valid, so the missing sign-in is what fails, with a different message from the two
    // lists.
    EXPECT_EQ(test::error_of([] { projects::projects_context(px::PROJECT_ID); }), "authentication required: not signed in");
    EXPECT_TRUE(platform.requests().empty());
}
