/*
 * Sends a candidate's bug report to the platform and reads back the reports they have filed. A
 * draft comes in as JSON through read_draft, request_body turns it into the body of the POST, and
 * the answer becomes a receipt. The list goes the other way, from a GET through parse_list. Both
 * calls require a signed-in candidate before any request is made. A stored report's receipt is
 * read leniently, while a list with one unreadable entry fails as a whole.
 */
#include "capture/bug_report.hpp"

#include "core/build_info.hpp"
#include "core/error.hpp"
#include "service/auth.hpp"
#include "service/platform.hpp"

#include <fmt/format.h>

namespace quorin::bug_report {

namespace {

using error::AppError;
using error::Kind;

// Counted in bytes, which equal characters here because is_slug lets only ASCII through.
constexpr std::size_t MAX_SLUG = 40;

// Accepts 1 to 40 lower-case letters, digits and dashes. "my-reports2" passes, while "Reports",
// "a/b" and "" do not, so an accepted name cannot add a second path segment.
bool is_slug(std::string_view screen) {
    if (screen.empty() || screen.size() > MAX_SLUG) return false;
    for (const char c : screen)
        if (c != '-' && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z')) return false;
    return true;
}

// A text member the draft may leave out, read as "" then; null is not a text.
std::string text_or_empty(const json::Object& o, std::string_view key) {
    return o.contains(key) ? o.text(key) : std::string{};
}

// A receipt member as text. The report is stored once the platform said so, so a member
// of another kind reads as "" rather than failing a send the candidate would repeat.
std::string receipt_text(const json::Value& answer, const char* key) {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// The values fill the struct by position, and nearly all are strings, so changing the field order
// in the header without changing it here would swap them with no compile error.
MyBugReport read_report(const json::Object& o) {
    return {text_or_empty(o, "id"),          text_or_empty(o, "reference"),   text_or_empty(o, "surface"),
            text_or_empty(o, "severity"),    text_or_empty(o, "status"),      text_or_empty(o, "description"),
            o.contains("hasScreenshot") ? o.boolean("hasScreenshot") : false, text_or_empty(o, "createdAt")};
}

}  // namespace

// Description, severity and screen must be present; steps and expected may be left out. The screen
// is taken as it stands, because request_body decides whether it can be used in a path.
BugReportDraft read_draft(const json::Value& value) {
    const json::Object o{value, "struct BugReportDraft"};
    BugReportDraft draft;
    draft.description = o.text("description");
    draft.steps = text_or_empty(o, "steps");
    draft.expected = text_or_empty(o, "expected");
    draft.severity = o.text("severity");
    draft.screen = o.text("screen");
    draft.screenshot_base64 = o.opt_text("screenshotBase64");
    return draft;
}

json::Ordered to_json(const BugReportReceipt& receipt) {
    json::Ordered out = json::Ordered::object();
    out["id"] = receipt.id;
    out["reference"] = receipt.reference;
    out["createdAt"] = receipt.created_at;
    return out;
}

json::Ordered to_json(const MyBugReport& report) {
    json::Ordered out = json::Ordered::object();
    out["id"] = report.id;
    out["reference"] = report.reference;
    out["surface"] = report.surface;
    out["severity"] = report.severity;
    out["status"] = report.status;
    out["description"] = report.description;
    out["hasScreenshot"] = report.has_screenshot;
    out["createdAt"] = report.created_at;
    return out;
}

// An unusable screen name does not stop the report: "settings" gives "/desktop/settings", but "My
// Settings" gives "/desktop/app". That is how the promise never to fail holds for any draft.
json::Ordered request_body(const BugReportDraft& draft, std::string_view app_version) {
    json::Ordered body = json::Ordered::object();
    body["surface"] = "desktop";
    body["appVersion"] = app_version;
    body["pagePath"] = fmt::format("/desktop/{}", is_slug(draft.screen) ? draft.screen : "app");
    body["description"] = draft.description;
    body["steps"] = draft.steps;
    body["expected"] = draft.expected;
    body["severity"] = draft.severity;
    // An absent screenshot and an empty one are treated alike, and the member is left out rather
    // than sent as "".
    if (draft.screenshot_base64 && !draft.screenshot_base64->empty()) body["screenshotBase64"] = *draft.screenshot_base64;
    return body;
}

// An answer without "reports" gets its own message here; a "reports" member or an entry of the
// wrong shape is caught further down. Callers see a Platform error in both cases.
std::vector<MyBugReport> parse_list(const json::Value& answer) {
    if (!answer.is_object() || !answer.contains("reports"))
        throw AppError{Kind::Platform, "load bug reports: the response was not a list"};
    try {
        const json::Object o{answer, "the bug report list"};
        std::vector<MyBugReport> reports;
        // An entry that cannot be read throws out of the loop, so the reports collected before it
        // are dropped and no partial list is returned.
        for (const auto& element : o.array("reports")) reports.push_back(read_report(o.nested(element, "struct MyBugReport")));
        return reports;
    } catch (const json::ReadError& e) {
        throw AppError{Kind::Platform, fmt::format("load bug reports: unreadable response: {}", e.what())};
    }
}

// The sign-in check comes before the client is made, so a signed-out candidate gets the message
// given here and nothing is sent.
BugReportReceipt bug_report_submit(const BugReportDraft& draft) {
    auth::require_signed_in("sign in first, then report the bug");
    const platform::Platform client;
    auto request = client.authed(platform::Method::Post, "/api/bug-reports");
    platform::attach_json(request, request_body(draft, build_info::APP_VERSION));
    const auto answer = platform::read_free_json(client.check(client.send(request), "send bug report"),
                                                 "send bug report: unreadable response");
    try {
        // The object is built only for its check and then thrown away: an answer that is not a
        // JSON object ends here as a Platform error.
        json::Object{answer, "struct BugReportReceipt"};
    } catch (const json::ReadError& e) {
        throw AppError{Kind::Platform, fmt::format("send bug report: unreadable response: {}", e.what())};
    }
    // Members are read one by one, so an answer of {"id": "7"} gives a receipt with id "7" and two
    // empty strings.
    return {receipt_text(answer, "id"), receipt_text(answer, "reference"), receipt_text(answer, "createdAt")};
}

std::vector<MyBugReport> bug_report_list() {
    auth::require_signed_in("sign in first, then open your bug reports");
    const platform::Platform client;
    const auto response = client.check(client.send(client.authed(platform::Method::Get, "/api/bug-reports")),
                                       "load bug reports");
    return parse_list(platform::read_free_json(response, "load bug reports: unreadable response"));
}

}  // namespace quorin::bug_report
