/*
 * Exercises bug reports at two levels. The first tests call the pure functions that build the
 * request body, read a draft and parse the list, without any network. The later ones submit and
 * list through a fake platform while signed in, then inspect the requests it logged or give it a
 * prepared reply. Failures are compared as error text, because that text says which action failed
 * and why.
 */
#include "capture/bug_report.hpp"

#include "core/error.hpp"
#include "service/auth.hpp"
#include "support/errors.hpp"
#include "support/signed_in_test.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorin;
using Json = nlohmann::json;
using test::error_of;

namespace {

// The fields are filled by position: description, steps, expected, severity, screen, then no
// screenshot. Reordering the struct would silently shift these strings, as five of them share a
// type.
bug_report::BugReportDraft draft(const std::string& screen) {
    return {"The list is empty", "", "", "annoying", screen, std::nullopt};
}

// The version is passed in, so the expected bodies stay fixed here.
std::string body_of(const bug_report::BugReportDraft& d) { return json::dump(bug_report::request_body(d, "0.2.3")); }

}  // namespace

// A screen name is used when it consists of lower-case letters, digits and hyphens and is 1 to 40
// characters long. Anything else falls back to "app": 40 letters pass, 41 do not, and "home/../x"
// cannot add segments to the path.
TEST(BugReport, PagePathTakesOnlySlugs) {
    const struct {
        std::string screen;
        const char* page_path;
    } cases[] = {
        {"agent-sessions", "/desktop/agent-sessions"},
        {"reports-2", "/desktop/reports-2"},
        {std::string(40, 'a'), "/desktop/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {std::string(41, 'a'), "/desktop/app"},
        {"Settings", "/desktop/app"},
        {"", "/desktop/app"},
        {"home/../x", "/desktop/app"},
        {"task_page", "/desktop/app"},
        {" home", "/desktop/app"},
        {"caf\xc3\xa9", "/desktop/app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(bug_report::request_body(draft(c.screen), "0.2.3").at("pagePath"), c.page_path);
    }
}

TEST(BugReport, RequestBodyKeepsTheTextsAndLeavesOutAnEmptyScreenshot) {
    auto d = draft("home");
    // The spaces and the line break at the ends must arrive unchanged, since the body does not
    // trim what the user typed.
    d.description = "  It froze \n";
    d.steps = "1. open";
    d.expected = " nothing ";
    EXPECT_EQ(body_of(d), R"({"surface":"desktop","appVersion":"0.2.3","pagePath":"/desktop/home",)"
                          R"("description":"  It froze \n","steps":"1. open","expected":" nothing ","severity":"annoying"})");
    // An empty string counts as no screenshot, so the key is left out instead of being sent empty.
    d.screenshot_base64 = "";
    EXPECT_EQ(body_of(d).find("screenshotBase64"), std::string::npos);
    d.screenshot_base64 = "iVBORw0KGgo=";
    // Cutting from "severity" to the end shows that the screenshot is the last key and that
    // nothing follows it.
    EXPECT_EQ(body_of(d).substr(body_of(d).find(R"("severity")")), R"("severity":"annoying","screenshotBase64":"iVBORw0KGgo="})");
}

TEST(BugReport, ReadsTheDraft) {
    // The parameter type turns the braced lists below into JSON objects before read_draft sees
    // them.
    const auto read = [](const Json& v) { return bug_report::read_draft(v); };
    // Gives just the three required members plus an unknown one. Missing texts become empty
    // strings, and the unknown member is ignored.
    const auto d = read({{"description", "d"}, {"severity", "cosmetic"}, {"screen", "home"}, {"other", 1}});
    EXPECT_EQ(d.steps, "");
    EXPECT_EQ(d.expected, "");
    EXPECT_FALSE(d.screenshot_base64);
    // Null is accepted for the screenshot and means none. The refused list below shows that steps
    // has no such allowance: it may be absent but not null.
    EXPECT_FALSE(read({{"description", "d"}, {"severity", "s"}, {"screen", "h"}, {"screenshotBase64", nullptr}})
                     .screenshot_base64);
    const Json refused[] = {
        {{"severity", "s"}, {"screen", "h"}},
        {{"description", "d"}, {"severity", "s"}, {"screen", 3}},
        {{"description", "d"}, {"severity", "s"}, {"screen", "h"}, {"steps", nullptr}},
        {{"description", "d"}, {"severity", "s"}, {"screen", "h"}, {"screenshotBase64", false}},
        Json::array(),
    };
    for (const auto& v : refused) {
        SCOPED_TRACE(v.dump());
        EXPECT_THROW(read(v), json::ReadError);
    }
}

TEST(BugReport, ParsesTheList) {
    // Each report is dumped and parsed again into a type that sorts its keys. The expected lists
    // are therefore alphabetical, whatever order to_json writes.
    const auto parsed = [](const char* text) {
        try {
            Json out = Json::array();
            for (const auto& r : bug_report::parse_list(json::parse_free(text))) out.push_back(Json::parse(json::dump(bug_report::to_json(r))));
            return out.dump();
        } catch (const error::AppError& e) {
            return e.to_string();
        }
    };
    // Two failures are told apart. An answer that is not an object, or has no "reports" key, "was
    // not a list", while a "reports" value of the wrong shape is an "unreadable response". One bad
    // report fails the whole answer, as the row with a 3 after a good report shows.
    const struct {
        const char* answer;
        const char* result;  // the list written, or the start of the error text
    } cases[] = {
        {R"({"reports":[]})", "[]"},
        {R"({"reports":[{"id":"r1","status":"fixed","hasScreenshot":true,"extra":{}}]})",
         R"([{"createdAt":"","description":"","hasScreenshot":true,"id":"r1","reference":"","severity":"","status":"fixed","surface":""}])"},
        {R"({"reports":[{"id":"r1"}]})",
         R"([{"createdAt":"","description":"","hasScreenshot":false,"id":"r1","reference":"","severity":"","status":"","surface":""}])"},
        {R"({"items":[]})", "platform error: load bug reports: the response was not a list"},
        {R"([])", "platform error: load bug reports: the response was not a list"},
        {R"("reports")", "platform error: load bug reports: the response was not a list"},
        {R"({"reports":null})", "platform error: load bug reports: unreadable response: "},
        {R"({"reports":{}})", "platform error: load bug reports: unreadable response: "},
        {R"({"reports":[{"id":"r1","status":null}]})", "platform error: load bug reports: unreadable response: "},
        {R"({"reports":[{"id":"r1","hasScreenshot":"yes"}]})", "platform error: load bug reports: unreadable response: "},
        {R"({"reports":[{"id":"r1"},3]})", "platform error: load bug reports: unreadable response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto result = parsed(c.answer);
        // A prefix test, because the end of an unreadable-response message is the JSON reader's
        // own detail. The full text is printed when it differs.
        EXPECT_EQ(result.rfind(c.result, 0), 0u) << result;
    }
    // The order of the answer is kept.
    const auto two = bug_report::parse_list(json::parse_free(R"({"reports":[{"id":"b"},{"id":"a"}]})"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, "b");
}

namespace {

using BugReportCalls = test::SignedInTest;

}  // namespace

TEST_F(BugReportCalls, SubmitSendsTheBodyAndAnswersTheReceipt) {
    auto d = draft("agent-sessions");
    d.screenshot_base64 = "aGk=";
    // The number follows BUG-1001, a report the fake platform already holds, which is listed below
    // as the second entry.
    const auto receipt = bug_report::bug_report_submit(d);
    EXPECT_EQ(receipt.reference, "BUG-1002");
    EXPECT_FALSE(receipt.id.empty());
    const auto posts = sent("POST", "/api/bug-reports");
    // Exactly one request may go out, since a repeated send would file the report twice.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, R"({"surface":"desktop","appVersion":"0.2.3","pagePath":"/desktop/agent-sessions",)"
                             R"("description":"The list is empty","steps":"","expected":"","severity":"annoying",)"
                             R"("screenshotBase64":"aGk="})");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");

    const auto mine = bug_report::bug_report_list();
    // The new report comes first, in the order the platform answered.
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].reference, "BUG-1002");
    EXPECT_TRUE(mine[0].has_screenshot);
    EXPECT_EQ(mine[0].status, "new");
    EXPECT_EQ(mine[1].reference, "BUG-1001");
}

TEST_F(BugReportCalls, ReceiptAnswers) {
    const struct {
        fake::Reply reply;
        // The first rows show how lenient a receipt is: missing, null or wrongly typed members
        // become empty strings, so {null, 7, "t"} gives "||t". An answer that is not an object is
        // still an error. For a failed status the platform's own error text is used when there is
        // one, otherwise the status line.
        const char* result;  // id|reference|createdAt, or the start of the error text
    } cases[] = {
        {fake::Reply::json(200, Json::object()), "||"},
        {fake::Reply::json(201, {{"id", "r9"}, {"reference", "BUG-9"}, {"createdAt", "2025-03-04T12:00:00Z"}, {"x", 1}}),
         "r9|BUG-9|2025-03-04T12:00:00Z"},
        // A stored report whose receipt had a null or odd member used to be answered as a
        // failure, inviting a second send.
        {fake::Reply::json(200, {{"id", nullptr}, {"reference", 7}, {"createdAt", "t"}}), "||t"},
        {fake::Reply::json(200, Json::array()), "platform error: send bug report: unreadable response: "},
        {fake::Reply::text(200, "<html>", "text/html"),
         "platform error: send bug report: unreadable response: error decoding response body"},
        {fake::Reply::json(422, {{"error", "description is too short"}}), "platform error: send bug report: description is too short"},
        {fake::Reply::text(502, "bad gateway", "text/plain"), "platform error: send bug report: HTTP 502 Bad Gateway"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        // Sets the reply for this row, replacing the one from the row before.
        platform.on("POST", "/api/bug-reports", c.reply);
        std::string result;
        try {
            const auto r = bug_report::bug_report_submit(draft("home"));
            result = r.id + "|" + r.reference + "|" + r.created_at;
        } catch (const error::AppError& e) {
            result = e.to_string();
        }
        EXPECT_EQ(result.rfind(c.result, 0), 0u) << result;
    }
    // A receipt without values still writes all three keys, as empty strings and not as null.
    EXPECT_EQ(json::dump(bug_report::to_json(bug_report::BugReportReceipt{})), R"({"id":"","reference":"","createdAt":""})");
}

// Covers the same kinds of failure through the real call, where a body that is not JSON and a
// failed status can also occur. The messages are short enough to compare in full.
TEST_F(BugReportCalls, ListAnswers) {
    const struct {
        fake::Reply reply;
        const char* text;
    } cases[] = {
        {fake::Reply::json(200, {{"items", Json::array()}}), "platform error: load bug reports: the response was not a list"},
        {fake::Reply::text(200, "nope", "text/plain"),
         "platform error: load bug reports: unreadable response: error decoding response body"},
        {fake::Reply::json(500, {{"error", "down"}}), "platform error: load bug reports: down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform.on("GET", "/api/bug-reports", c.reply);
        EXPECT_EQ(error_of([] { bug_report::bug_report_list(); }), c.text);
    }
    // An empty list is a valid answer and gives an empty result, unlike an answer without
    // "reports".
    platform.on("GET", "/api/bug-reports", fake::Reply::json(200, {{"reports", Json::array()}}));
    EXPECT_TRUE(bug_report::bug_report_list().empty());
}

TEST_F(BugReportCalls, SignedOutSendsNothing) {
    auth::auth_sign_out();
    // Cleared after signing out, so that any request made by the sign-out itself is not counted
    // below.
    platform.clear_log();
    EXPECT_EQ(error_of([] { bug_report::bug_report_submit(draft("home")); }),
              "authentication required: sign in first, then report the bug");
    EXPECT_EQ(error_of([] { bug_report::bug_report_list(); }),
              "authentication required: sign in first, then open your bug reports");
    // Both calls must refuse before they contact the platform, so the log has to be empty and not
    // merely free of bug-report requests.
    EXPECT_TRUE(platform.requests().empty());
}
