#pragma once

#include "core/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bug reports the candidate sends to the platform, and the list of those they filed.
namespace quorin::bug_report {

// The report as the interface's form passes it; the form does the checking.
struct BugReportDraft {
    std::string description;
    std::string steps;
    std::string expected;
    std::string severity;
    std::string screen;
    std::optional<std::string> screenshot_base64;
};

struct BugReportReceipt {
    std::string id;
    std::string reference;
    std::string created_at;
};

struct MyBugReport {
    std::string id;
    std::string reference;
    std::string surface;
    std::string severity;
    std::string status;
    std::string description;
    bool has_screenshot = false;
    std::string created_at;
};

// Throws json::ReadError for a value that is not a draft.
BugReportDraft read_draft(const json::Value& value);

json::Ordered to_json(const BugReportReceipt& receipt);
json::Ordered to_json(const MyBugReport& report);

// The body of POST /api/bug-reports. Never fails.
json::Ordered request_body(const BugReportDraft& draft, std::string_view app_version);

// The reports of a list answer in its order; throws AppError Platform for any other answer.
std::vector<MyBugReport> parse_list(const json::Value& answer);

// Both call the platform as the signed-in candidate; they block and throw AppError.
BugReportReceipt bug_report_submit(const BugReportDraft& draft);
std::vector<MyBugReport> bug_report_list();

}  // namespace quorin::bug_report
